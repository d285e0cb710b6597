#include "SystemLog.h"

#include "SharedLibrary.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tolvane {

std::string_view toString(LogEntryType type) {
    switch (type) {
    case LogEntryType::debug: return "debug";
    case LogEntryType::info: return "info";
    case LogEntryType::defaultType: return "default";
    case LogEntryType::error: return "error";
    case LogEntryType::fault: return "fault";
    }
    return "default";
}

namespace {

class StandardErrorSink final : public LogSink {
public:
    // "<subsystem> [<category>] <<type>> <text>", each text up to its first
    // NUL. The line is made in a buffer of the thread's own and goes out in
    // one write, under standard error's stdio lock, so lines from different
    // threads, and what others print through stdio, stay whole and in order.
    void write(const LogEntryView& entry) override {
        thread_local std::string line;
        line.clear();
        line += untilNul(entry.subsystem);
        line += " [";
        line += untilNul(entry.category);
        line += "] <";
        line += toString(entry.type);
        line += "> ";
        line += untilNul(entry.text);
        line += '\n';
        ::flockfile(stderr);
        std::fflush(stderr);
        writeAll(::fileno(stderr), line);
        ::funlockfile(stderr);
        // A rare long line does not keep its memory for the thread's life.
        if (line.capacity() > keptCapacity) std::string().swap(line);
    }

private:
    static constexpr std::size_t keptCapacity = 64 * 1024;

    static std::string_view untilNul(std::string_view text) { return text.substr(0, text.find('\0')); }

    // As stdio does: failures are dropped, a write cut short goes on.
    static void writeAll(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t written = ::write(fd, data.data(), data.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            data.remove_prefix(static_cast<std::size_t>(written));
        }
    }
};

int syslogPriority(LogEntryType type) {
    switch (type) {
    case LogEntryType::debug: return LOG_DEBUG;
    case LogEntryType::info: return LOG_INFO;
    case LogEntryType::defaultType: return LOG_NOTICE;
    case LogEntryType::error: return LOG_ERR;
    case LogEntryType::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// journald's client, loaded at the first entry: a program that writes its
// log elsewhere (kiv, to standard error) never maps libsystemd and the
// libraries it pulls in. None when it cannot be loaded.
using JournalSend = int (*)(const char* format, ...);

JournalSend journalSend() {
    static const JournalSend send = [] {
        JournalSend found = nullptr;
        SharedLibrary("libsystemd.so.0").bind(found, "sd_journal_send");
        return found;
    }();
    return send;
}

class JournalSink final : public LogSink {
public:
    void write(const LogEntryView& entry) override {
        const JournalSend send = journalSend();
        // The client takes C strings; a send is a system call, so the
        // copies do not count.
        const std::string text(entry.text), subsystem(entry.subsystem), category(entry.category);
        const int result =
            send ? send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", syslogPriority(entry.type), "TOLVANE_SUBSYSTEM=%s",
                        subsystem.c_str(), "TOLVANE_CATEGORY=%s", category.c_str(), "TOLVANE_TYPE=%s",
                        std::string(toString(entry.type)).c_str(), nullptr)
                 : -1;
        if (result < 0) fallback_.write(entry);
    }

private:
    StandardErrorSink fallback_;
};

// The process-wide sink. A plain mutex guards the pointer only while it is
// copied or swapped; entries are written outside it. (libstdc++ 12's
// std::atomic<std::shared_ptr> is not clean under ThreadSanitizer.) Each swap
// counts a generation, so that a thread can keep its copy of the pointer and
// take the lock (and touch the shared count) only when the sink has changed,
// not for every entry.
struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<LogSink> sink = makeSystemLogSink();
    std::atomic<std::uint64_t> generation{1};
};

SinkSlot& sinkSlot() {
    static SinkSlot slot;
    return slot;
}

LogSink& sinkForThisThread() {
    thread_local std::uint64_t generation = 0;
    thread_local std::shared_ptr<LogSink> sink;
    auto& slot = sinkSlot();
    if (slot.generation.load(std::memory_order_acquire) != generation) {
        std::lock_guard lock(slot.mutex);
        sink = slot.sink;
        generation = slot.generation.load(std::memory_order_relaxed);
    }
    return *sink;
}

}  // namespace

std::shared_ptr<LogSink> makeSystemLogSink() {
    // Tests that read a program's lines from its standard error ask for it.
    if (const char* choice = std::getenv("KIV_SYSTEM_LOG"); choice && std::string_view(choice) == "stderr") {
        return std::make_shared<StandardErrorSink>();
    }
    // sd_journal_send reports success even when nobody listens, so decide by
    // the socket's presence.
    struct stat info {};
    if (::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode)) {
        return std::make_shared<JournalSink>();
    }
    return std::make_shared<StandardErrorSink>();
}

std::shared_ptr<LogSink> currentLogSink() {
    auto& slot = sinkSlot();
    std::lock_guard lock(slot.mutex);
    return slot.sink;
}

std::shared_ptr<LogSink> exchangeLogSink(std::shared_ptr<LogSink> sink) {
    auto& slot = sinkSlot();
    std::lock_guard lock(slot.mutex);
    slot.sink.swap(sink);
    slot.generation.fetch_add(1, std::memory_order_release);
    return sink;
}

std::shared_ptr<LogSink> makeStandardErrorLogSink() { return std::make_shared<StandardErrorSink>(); }

LogChannel::LogChannel(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void LogChannel::write(LogEntryType type, std::string_view text) const {
    sinkForThisThread().write({subsystem_, category_, type, text});
}

void MemoryLogSink::write(const LogEntryView& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(LogEntry::copyOf(entry));
}

std::vector<LogEntry> MemoryLogSink::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> MemoryLogSink::texts(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& entry : entries_) {
        if (category.empty() || entry.category == category) result.push_back(entry.text);
    }
    return result;
}

void MemoryLogSink::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

ScopedLogCapture::ScopedLogCapture()
    : sink_(std::make_shared<MemoryLogSink>()), previous_(exchangeLogSink(sink_)) {}

ScopedLogCapture::~ScopedLogCapture() { exchangeLogSink(previous_); }

}  // namespace tolvane
