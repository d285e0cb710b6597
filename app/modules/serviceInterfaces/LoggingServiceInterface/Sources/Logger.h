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
    // What one call of the members below asks a logger to keep.
    struct Entry {
        enum class Kind { trace, debug, info, log, notice, error, event };

        Kind kind;
        // The message; none for an error logged without one, and for an event.
        std::optional<std::string_view> message;
        // The error an error entry was logged with, if any.
        const AnyError* error = nullptr;
        // An event: its name, its value ("NA" when it has none) and its
        // metadata (null when it has none).
        std::optional<StaticString> event;
        std::string_view value;
        const LogMetadata* metadata = nullptr;

        // The text every logger writes for the entry: "[Trace] <message>",
        // "[Debug] ...", "[Info] ...", "[Log] ...", "[Notice] ...",
        // "[Error] <message>"; for an entry with an error "[Error] " +
        // (message + ": ") + its localized description + ("\n\ndebugDescription: "
        // + its debug description, when it has one); for an event
        // "[Event] <name>" (value and metadata are not part of the text).
        std::string text() const;
        // The same text, appended to `out`.
        void appendText(std::string& out) const;
    };

    virtual ~Logger() = default;

    // A new logger for a part of this one's subsystem.
    virtual std::shared_ptr<Logger> subLogger(std::string_view subsystem) const = 0;

    virtual const std::string& subsystem() const = 0;
    virtual const std::string& category() const = 0;

    // Waits (briefly, bounded) until the entries handed on so far have been
    // written, for a process about to end without running its destructors.
    // The one member that waits; loggers that queue nothing return at once.
    virtual void flush() {}

    // Each member makes its entry and hands it to `write`.
    void trace(std::string_view message) { write({.kind = Entry::Kind::trace, .message = message}); }
    void debug(std::string_view message) { write({.kind = Entry::Kind::debug, .message = message}); }
    void info(std::string_view message) { write({.kind = Entry::Kind::info, .message = message}); }
    void log(std::string_view message) { write({.kind = Entry::Kind::log, .message = message}); }
    void notice(std::string_view message) { write({.kind = Entry::Kind::notice, .message = message}); }
    void error(std::string_view message) { write({.kind = Entry::Kind::error, .message = message}); }
    void error(const AnyError& error) { this->error(std::nullopt, error); }
    void error(std::optional<std::string_view> message, const AnyError& error) {
        write({.kind = Entry::Kind::error, .message = message, .error = &error});
    }
    void record(StaticString event, std::string_view value, const std::optional<LogMetadata>& metadata) {
        write({.kind = Entry::Kind::event,
               .event = event,
               .value = value,
               .metadata = metadata ? &*metadata : nullptr});
    }

    // An event without a value of its own: records the value "NA".
    void record(StaticString event, const std::optional<LogMetadata>& metadata) { record(event, "NA", metadata); }
    // An event with a value and no metadata.
    void record(StaticString event, std::string_view value) { record(event, value, std::nullopt); }

protected:
    // Keeps one entry. Called on the logging thread; must not block on input
    // or output. The entry's views live for the call only.
    virtual void write(const Entry& entry) = 0;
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
