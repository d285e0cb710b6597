#pragma once
// The logging interface every part of the system logs through, and the
// process-wide logger `defaultLogger()`.
//
// Loggers are shared (`std::shared_ptr<Logger>`); every implementation is safe
// to call from any thread, and no member blocks on input or output: each hands
// its text on and returns.
#include "Errors.h"
#include "StaticString.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvane {

using LogMetadata = std::unordered_map<StaticString, std::string>;

class Logger {
public:
    virtual ~Logger() = default;

    // A new logger for a part of this one's subsystem.
    virtual std::shared_ptr<Logger> subLogger(std::string_view subsystem) const = 0;

    virtual void trace(std::string_view message) = 0;
    virtual void debug(std::string_view message) = 0;
    virtual void info(std::string_view message) = 0;
    virtual void log(std::string_view message) = 0;
    virtual void notice(std::string_view message) = 0;
    virtual void error(std::string_view message) = 0;
    virtual void error(const AnyError& error) = 0;
    virtual void error(std::optional<std::string_view> message, const AnyError& error) = 0;
    virtual void record(StaticString event, std::string_view value, const std::optional<LogMetadata>& metadata) = 0;

    virtual const std::string& subsystem() const = 0;
    virtual const std::string& category() const = 0;

    // Waits (briefly, bounded) until the entries handed on so far have been
    // written, for a process about to end without running its destructors.
    // The one member that waits; loggers that queue nothing return at once.
    virtual void flush() {}

    // Conveniences over the requirement above; implementations add
    // `using Logger::record;` so that overriding it does not hide them.
    // An event without a value of its own: records the value "NA".
    void record(StaticString event, const std::optional<LogMetadata>& metadata);
    // An event with a value and no metadata.
    void record(StaticString event, std::string_view value);
};

// The process-wide logger. Its first value is made on first use, once: a
// `TransientLogger` with the main bundle's identifier as subsystem ("UnknownApp"
// when it has none) and the category "tolvane". Safe to call from any thread.
std::shared_ptr<Logger> defaultLogger();

// Replaces the process-wide logger; readers see either the old or the new one,
// whole, and take no lock. Programs do this once at start-up; a replaced
// logger stays alive until the process ends. Safe to call from any thread.
void setDefaultLogger(std::shared_ptr<Logger> logger);

}  // namespace tolvane
