#pragma once
// Stand-in for the unified system log.
//
// A `LogChannel` names a (subsystem, category) pair; each entry it writes has
// a type and one public text. Entries go to the process-wide sink: journald
// when its socket exists at start-up, else standard error (always standard
// error when the environment sets KIV_SYSTEM_LOG=stderr, so that tests can
// read a program's lines). Tests swap in a `MemoryLogSink` with
// `ScopedLogCapture`.
//
// Everything here is safe to call from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The unified log's entry types, from least to most severe.
enum class LogEntryType { debug, info, defaultType, error, fault };

std::string_view toString(LogEntryType type);

// One entry as a channel hands it to a sink: views that live for the call
// only, so that a line costs no copies on its way.
struct LogEntryView {
    std::string_view subsystem;
    std::string_view category;
    LogEntryType type = LogEntryType::defaultType;
    std::string_view text;
};

// An entry kept beyond the call, as `MemoryLogSink` keeps them.
struct LogEntry {
    std::string subsystem;
    std::string category;
    LogEntryType type = LogEntryType::defaultType;
    std::string text;

    static LogEntry copyOf(const LogEntryView& entry) {
        return {std::string(entry.subsystem), std::string(entry.category), entry.type, std::string(entry.text)};
    }

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// Where entries end up. Implementations are safe for concurrent use.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogEntryView& entry) = 0;
};

// The sink chosen for this machine: journald when its socket exists, else
// standard error (also used whenever journald refuses an entry, and whenever
// KIV_SYSTEM_LOG is "stderr").
std::shared_ptr<LogSink> makeSystemLogSink();

// The sink every channel writes to now. Starts as `makeSystemLogSink()`.
std::shared_ptr<LogSink> currentLogSink();
// Replaces the process-wide sink and returns the previous one. An entry
// written after this returns goes to the new sink; a thread that wrote to the
// old one keeps a hold on it until its next entry, or its end.
std::shared_ptr<LogSink> exchangeLogSink(std::shared_ptr<LogSink> sink);

// Standard error only, whatever the machine has: for a program whose log
// belongs with its parent's output (the extension, under the editor host).
std::shared_ptr<LogSink> makeStandardErrorLogSink();

// A channel of the unified log. Cheap to copy.
class LogChannel {
public:
    LogChannel(std::string subsystem, std::string category);

    void write(LogEntryType type, std::string_view text) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

// Keeps every entry in memory, for tests.
class MemoryLogSink final : public LogSink {
public:
    void write(const LogEntryView& entry) override;

    std::vector<LogEntry> entries() const;
    // The texts of the entries of one category (all when empty), in order.
    std::vector<std::string> texts(std::string_view category = {}) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

// Installs a memory sink for its lifetime and restores the previous sink.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    MemoryLogSink& sink() { return *sink_; }
    std::vector<LogEntry> entries() const { return sink_->entries(); }
    std::vector<std::string> texts(std::string_view category = {}) const { return sink_->texts(category); }

private:
    std::shared_ptr<MemoryLogSink> sink_;
    std::shared_ptr<LogSink> previous_;
};

}  // namespace tolvane
