#pragma once
// A logger that writes every entry, unfiltered, to the system log under its
// (subsystem, category) channel and keeps nothing else: the process-wide
// logger until a program installs its full one. Safe to call from any thread.
#include "Logger.h"
#include "SystemLog.h"

namespace tolvane {

class TransientLogger final : public Logger {
public:
    TransientLogger(std::string subsystem, std::string category);

    // Subsystem "<this subsystem>.<subsystem>", same category.
    std::shared_ptr<Logger> subLogger(std::string_view subsystem) const override;

    void trace(std::string_view message) override;
    void debug(std::string_view message) override;
    void info(std::string_view message) override;
    void log(std::string_view message) override;
    void notice(std::string_view message) override;
    void error(std::string_view message) override;
    void error(const AnyError& error) override;
    void error(std::optional<std::string_view> message, const AnyError& error) override;
    void record(StaticString event, std::string_view value, const std::optional<LogMetadata>& metadata) override;
    using Logger::record;

    const std::string& subsystem() const override { return subsystem_; }
    const std::string& category() const override { return category_; }

private:
    std::string subsystem_;
    std::string category_;
    LogChannel channel_;
};

// The text every logger writes for an error:
// "[Error] " + (message + ": ") + localized description
//   + ("\n\ndebugDescription: " + debug description, when there is one).
std::string errorLogText(std::optional<std::string_view> message, const AnyError& error);

}  // namespace tolvane
