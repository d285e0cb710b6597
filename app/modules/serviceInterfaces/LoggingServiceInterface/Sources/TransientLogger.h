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

    const std::string& subsystem() const override { return subsystem_; }
    const std::string& category() const override { return category_; }

protected:
    void write(const Entry& entry) override;

private:
    std::string subsystem_;
    std::string category_;
    LogChannel channel_;
};

}  // namespace tolvane
