#include "DefaultLogger.h"

#include "LogText.h"

#include "AppFoundation.h"
#include "Dispatch.h"
#include "FoundationInterfaces.h"
#include "UUID.h"

#include <fmt/format.h>

#include <mutex>

namespace tolvane {

// The open log file and the lines waiting for it. Lines are appended here and
// one drain job at a time, queued on the logger's task queue, writes all that
// has gathered, so lines keep their order and never interleave. A line waits
// at most `drainDelay` for its drain, or less once `drainAt` bytes gather:
// lines come in bursts, and a write for each line would cost a system call
// per line. A drain job (and the timer that queues it) holds the sink and the
// queue, so lines handed over before the logger went away are still written;
// the file closes with the last holder.
struct DefaultLogger::FileSink {
    static constexpr std::chrono::milliseconds drainDelay{1};
    static constexpr std::size_t drainAt = 64 * 1024;

    enum class Drain { none, now, soon };

    FileSink(std::shared_ptr<FileHandle> handle, std::filesystem::path path, LogChannel log)
        : handle(std::move(handle)), path(std::move(path)), log(std::move(log)) {}

    // Adds one line, formatted in place, and says when the caller must have
    // a drain job queued: now, after `drainDelay`, or not at all (one is on
    // its way).
    Drain append(std::string_view origin, std::string_view text) {
        const auto now = std::chrono::system_clock::now();
        const auto second = std::chrono::floor<std::chrono::seconds>(now);
        std::lock_guard lock(mutex);
        // Lines come many to the second: the time text is made once for each.
        if (second != timeTextSecond) {
            timeText = iso8601UTC(now);
            timeTextSecond = second;
        }
        pending.append(timeText);
        pending.push_back(' ');
        pending.append(origin);
        pending.push_back(' ');
        appendRepairingUTF8(pending, text);
        pending.push_back('\n');
        if (drainQueued) return Drain::none;
        if (pending.size() >= drainAt) {
            drainQueued = true;
            return Drain::now;
        }
        return std::exchange(drainScheduled, true) ? Drain::none : Drain::soon;
    }

    // Writes what has gathered. Runs as a job of the file-write queue.
    void drain() {
        std::string bytes = std::move(spare);
        bytes.clear();
        {
            std::lock_guard lock(mutex);
            bytes.swap(pending);
            drainQueued = false;
            drainScheduled = false;
        }
        try {
            handle->write(bytes);
        } catch (...) {
            // A full disk or a closed file costs these lines, nothing more;
            // said once so that a failing disk does not flood the system log.
            if (!std::exchange(failureReported, true))
                log.write(LogEntryType::error,
                          fmt::format("Could not write to the log file {}, its lines are dropped (later failures are "
                                      "not logged): {}",
                                      path.string(), AnyError::current().localizedDescription()));
        }
        // Keep one buffer for the next drain unless a burst made it huge.
        if (bytes.capacity() <= (1u << 20)) spare = std::move(bytes);
    }

    const std::shared_ptr<FileHandle> handle;
    const std::filesystem::path path;
    const LogChannel log;
    std::mutex mutex;
    std::string pending;
    bool drainQueued = false;     // a drain job is queued
    bool drainScheduled = false;  // a timer will queue one
    std::chrono::sys_seconds timeTextSecond{};
    std::string timeText;
    // Used by drain jobs only, which the queue runs one after another.
    std::string spare;
    bool failureReported = false;
};

std::shared_ptr<DefaultLogger> DefaultLogger::create(std::string subsystem, std::string category,
                                                     std::shared_ptr<FileManagerI> fileManager,
                                                     std::shared_ptr<UserDefaultsI> userDefaults,
                                                     ExternalReporting reporting) {
    auto logger = std::make_shared<DefaultLogger>(Token{}, std::move(subsystem), std::move(category),
                                                  std::move(fileManager), std::move(userDefaults),
                                                  std::move(reporting));
    logger->setUpDeviceId();
    logger->openLogFile();
    return logger;
}

DefaultLogger::DefaultLogger(Token, std::string subsystem, std::string category,
                             std::shared_ptr<FileManagerI> fileManager, std::shared_ptr<UserDefaultsI> userDefaults,
                             ExternalReporting reporting)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)),
      fileOrigin_(fmt::format("{}.{}", subsystem_, category_)),
      fileWriteQueue_(TaskQueue<std::monostate>::create()),
      fileManager_(std::move(fileManager)),
      userDefaults_(std::move(userDefaults)),
      logger_(subsystem_, category_),
      reporting_(std::move(reporting)) {}

DefaultLogger::~DefaultLogger() = default;

void DefaultLogger::setUpDeviceId() {
    if (auto stored = userDefaults_->string(deviceIdKey)) {
        deviceId_ = std::move(*stored);
        return;
    }
    // Set-if-absent: of two loggers racing on a fresh store, both end up
    // with the identifier that was stored first.
    std::string fresh = UUID().uuidString();
    const PropertyListValue held = userDefaults_->setIfAbsent(PropertyListValue(fresh), deviceIdKey);
    if (const std::string* stored = held.string()) {
        deviceId_ = *stored;
        return;
    }
    // Something that is not text is no identifier; kept, it would make every
    // launch report a new device.
    userDefaults_->set(fresh, deviceIdKey);
    deviceId_ = std::move(fresh);
}

void DefaultLogger::openLogFile() {
    const Bundle bundle = Bundle::main();
    if (!isHostApp(bundle) || !userDefaults_->boolValue(SettingsKeys::enableDiskLogging)) return;
    const std::string stamp = logFileTimestamp(std::chrono::system_clock::now());
    const auto folders =
        fileManager_->urls(SearchPathDirectory::applicationSupportDirectory, SearchPathDomainMask::userDomainMask);
    if (folders.empty()) return;
    const auto folder = folders.front() / hostAppBundleId(bundle) / "logs";
    try {
        fileManager_->createDirectory(folder, true);
    } catch (...) {
        // Usually it exists; when it really is missing, the write below says so.
    }
    // Made exclusively: a logger started in the same millisecond (another
    // process, or a second logger here) has the file of that name, so this
    // one takes the next free name rather than truncate and share it.
    std::filesystem::path path;
    std::shared_ptr<FileHandle> handle;
    try {
        for (int attempt = 1;; ++attempt) {
            path = folder / (attempt == 1 ? stamp + ".txt" : fmt::format("{}-{}.txt", stamp, attempt));
            try {
                fileManager_->write("", path, WritingOptions::withoutOverwriting);
                break;
            } catch (const PosixError& failure) {
                if (failure.code() != EEXIST || attempt >= 100) throw;
            }
        }
        handle = fileManager_->fileHandleForWriting(path);
    } catch (...) {
        error("Error creating log file", AnyError::current());
        return;
    }
    auto sink = std::make_shared<FileSink>(handle, path, logger_);
    fileSink_ = sink;
    // Held by this logger (and reached by its sub-loggers only while it
    // lives); a drain job holds the queue too, so that it still runs after
    // the logger is gone.
    writeToFile_ = std::make_shared<const WriteToFile>(
        [sink, queue = fileWriteQueue_](std::string_view origin, std::string_view text) {
            const auto drain = sink->append(origin, text);
            if (drain == FileSink::Drain::none) return;
            // Made only when a drain is due: most lines need none.
            auto queueDrain = [sink, queue] {
                queue->queue([sink, queue] {
                    sink->drain();
                    return std::monostate{};
                });
            };
            if (drain == FileSink::Drain::now)
                queueDrain();
            else
                after(FileSink::drainDelay, std::move(queueDrain));
        });
    internalState_.mutate([&](InternalState& state) { state.logFile = std::move(handle); });
}

void DefaultLogger::flush() {
    if (!writeToFile_) return;
    // A drain queued now runs after every drain queued before it, and writes
    // what lines still wait for their timer.
    std::stop_source giveUp;
    TimerHandle timer = after(std::chrono::seconds(2), [giveUp]() mutable { giveUp.request_stop(); });
    try {
        fileWriteQueue_
            ->queue([sink = fileSink_] {
                if (sink) sink->drain();
                return std::monostate{};
            })
            .value(giveUp.get_token());
    } catch (...) {
        // Given up: the process ends without the rest.
    }
    timer.cancel();
}

std::shared_ptr<Logger> DefaultLogger::subLogger(std::string_view subsystem) const {
    auto child = std::make_shared<DefaultLogger>(Token{}, fmt::format("{}.{}", subsystem_, subsystem), category_,
                                                 fileManager_, userDefaults_, reporting_);
    child->setUpDeviceId();
    const bool reporting = isReportingOn();
    // Lines go to this logger's file through whatever writes it at the time.
    child->writeToFile_ = std::make_shared<const WriteToFile>(
        bindWeak(this, [](const DefaultLogger& parent, std::string_view origin, std::string_view text) {
            if (parent.writeToFile_) (*parent.writeToFile_)(origin, text);
        }));
    child->internalState_.mutate([&](InternalState& state) {
        state.is3rdPartyLoggingEnabled = reporting;
        state.wantsExternalLogging = reporting;
    });
    return child;
}

std::optional<LogLevel> DefaultLogger::storedLevel() const {
    constexpr std::uint64_t noLevel = 0xFF;
    // The count is taken before the read, so what is kept is never older
    // than the count it is kept under.
    const std::uint64_t stamp = userDefaults_->changeCount() + 1;
    const std::uint64_t cached = storedLevelCache_.load(std::memory_order_acquire);
    if (cached >> 8 == stamp) {
        const std::uint64_t code = cached & 0xFF;
        return code == noLevel ? std::nullopt : std::optional(static_cast<LogLevel>(code));
    }
    auto name = userDefaults_->string(SettingsKeys::defaultLogLevel);
    const auto level = name ? logLevel(*name) : std::nullopt;
    storedLevelCache_.store(stamp << 8 | (level ? static_cast<std::uint64_t>(*level) : noLevel),
                            std::memory_order_release);
    return level;
}

bool DefaultLogger::isReportingOn() const { return internalState_.get(&InternalState::is3rdPartyLoggingEnabled); }

void DefaultLogger::writeLine(LogEntryType type, LogLevel fileLevel, std::optional<LogLevel> stored,
                              std::string_view entryText) {
    logger_.write(type, entryText);
    if (fileLevel < stored.value_or(LogLevel::info) || !writeToFile_) return;
    (*writeToFile_)(fileOrigin_, entryText);
}

namespace {

// The text of the line being logged, made in a buffer of the thread's own so
// that a line costs no allocation. A line logged while the thread's buffer is
// in use (by a reporting client that logs, say) gets one of its own.
class LineText {
public:
    explicit LineText(const Logger::Entry& entry) : text_(borrowed() ? owned_ : threadBuffer()) {
        text_.clear();
        entry.appendText(text_);
    }
    ~LineText() {
        if (&text_ == &owned_) return;
        borrowed() = false;
        // A rare long line does not keep its memory for the thread's life.
        if (text_.capacity() > keptCapacity) std::string().swap(text_);
    }
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    const std::string& text() const { return text_; }

private:
    static constexpr std::size_t keptCapacity = 16 * 1024;

    static bool& borrowed() {
        thread_local bool inUse = false;
        return inUse;
    }
    static std::string& threadBuffer() {
        thread_local std::string buffer;
        borrowed() = true;
        return buffer;
    }

    std::string owned_;
    std::string& text_;
};

}  // namespace

void DefaultLogger::write(const Entry& entry) {
    using Kind = Entry::Kind;
    const auto stored = storedLevel();
    const LineText line(entry);
    const std::string& text = line.text();
    switch (entry.kind) {
    case Kind::trace:
        // Shown as a default entry only when the stored level asks for traces.
        writeLine(stored == LogLevel::trace ? LogEntryType::defaultType : LogEntryType::debug, LogLevel::trace, stored,
                  text);
        break;
    case Kind::debug:
        writeLine(stored && *stored <= LogLevel::debug ? LogEntryType::defaultType : LogEntryType::debug,
                  LogLevel::debug, stored, text);
        break;
    case Kind::info: writeLine(LogEntryType::info, LogLevel::info, stored, text); break;
    case Kind::log: writeLine(LogEntryType::defaultType, LogLevel::info, stored, text); break;
    case Kind::notice: writeLine(LogEntryType::defaultType, LogLevel::warn, stored, text); break;
    case Kind::error: writeLine(LogEntryType::error, LogLevel::error, stored, text); break;
    case Kind::event: writeLine(LogEntryType::defaultType, LogLevel::info, stored, text); break;
    }
    report(entry, text);
}

void DefaultLogger::report(const Entry& entry, const std::string& entryText) {
    using Kind = Entry::Kind;
    // Only these kinds reach the clients; the others skip the state's lock.
    if (entry.kind != Kind::log && entry.kind != Kind::error && entry.kind != Kind::event) return;
    if (!isReportingOn()) return;
    const std::string message(entry.message.value_or(""));
    switch (entry.kind) {
    case Kind::log:
        if (reporting_.crashReporting)
            reporting_.crashReporting->addBreadcrumb(
                {BreadcrumbLevel::info, fmt::format("{}:{}", subsystem_, category_), message});
        return;
    case Kind::error:
        if (entry.error) {
            if (reporting_.crashReporting) reporting_.crashReporting->captureError(*entry.error);
            if (reporting_.errorReporting) reporting_.errorReporting->report(*entry.error);
        } else {
            if (reporting_.crashReporting) reporting_.crashReporting->captureMessage(entryText);
            if (reporting_.errorReporting) reporting_.errorReporting->report(AppError(message));
        }
        return;
    case Kind::event: {
        if (!reporting_.analytics) return;
        std::optional<AnalyticsMetadata> texts;
        if (entry.metadata) {
            texts.emplace();
            for (const auto& [key, text] : *entry.metadata) texts->emplace(key.string(), text);
        }
        reporting_.analytics->logEvent(entry.event->string(), entry.value, texts);
        return;
    }
    case Kind::trace:
    case Kind::debug:
    case Kind::info:
    case Kind::notice: return;
    }
}

void DefaultLogger::startExternalLogging() { requestExternalLogging(true); }

void DefaultLogger::stopExternalLogging() { requestExternalLogging(false); }

void DefaultLogger::requestExternalLogging(bool on) {
    // The caller that finds no switch under way does the switching, and
    // keeps at it until the clients match the last wish; the clients are
    // called with no lock held.
    const bool drives = internalState_.mutate([&](InternalState& state) {
        state.wantsExternalLogging = on;
        if (state.isSwitchingExternalLogging || state.is3rdPartyLoggingEnabled == on) return false;
        state.isSwitchingExternalLogging = true;
        return true;
    });
    if (!drives) return;
    while (true) {
        const auto next = internalState_.mutate([](InternalState& state) -> std::optional<bool> {
            if (state.is3rdPartyLoggingEnabled == state.wantsExternalLogging) {
                state.isSwitchingExternalLogging = false;
                return std::nullopt;
            }
            state.is3rdPartyLoggingEnabled = state.wantsExternalLogging;
            return state.is3rdPartyLoggingEnabled;
        });
        if (!next) return;
        *next ? startClients() : stopClients();
    }
}

void DefaultLogger::startClients() {
    if (reporting_.crashReporting)
        reporting_.crashReporting->start({.endpoint = reporting_.crashReportingEndpoint,
                                          .attachStacktrace = true,
                                          .enableWatchdogTerminationTracking = true,
                                          .sendDefaultPii = false});
    if (reporting_.errorReporting) reporting_.errorReporting->start();
    if (reporting_.analytics)
        reporting_.analytics->initialize(reporting_.analyticsClientKey, AnalyticsUser{deviceId_},
                                         {.initializationTimeout = 3.0, .shutdownWhenBackgrounded = true}, [] {});
}

void DefaultLogger::stopClients() {
    if (reporting_.crashReporting) reporting_.crashReporting->close();
    if (reporting_.errorReporting) reporting_.errorReporting->pause();
    if (reporting_.analytics) reporting_.analytics->shutdown();
}

}  // namespace tolvane
