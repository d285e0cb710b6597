#pragma once
// DefaultLogger: the logger each program installs as `defaultLogger()` at
// start-up. Every entry goes to three outlets:
//   - the system log, always, under (subsystem, category);
//   - the log file, only in the host app, only when "enableDiskLogging" was
//     set when the logger was made, and only for entries at or above the
//     level stored under "defaultLogLevel" (kept in memory and read again
//     once the store's values change; missing or not a level name means
//     `info`). The file is
//     `<application support>/<host app bundle identifier>/logs/
//      <yyyy-MM-dd__HH-mm-ss.SSS>.txt` (UTC), made exclusively: a logger
//     started in the same millisecond takes "<time>-2.txt" and so on. One
//     line per entry: "<UTC time>Z <subsystem>.<category> <entry text>\n";
//   - external reporting (`startExternalLogging`): breadcrumbs, errors and
//     events go to the reporting clients while it is on.
// It also owns the installation's anonymous device identifier ("deviceId",
// made once per store; a stored value that is not text is replaced).
//
// Safe to call from any thread. No entry waits for the file: lines are
// handed to a serial task queue that writes them in the order given. A line
// that cannot be written is dropped (the first failure is logged to the
// system log) and later lines are still tried. When the logger goes away,
// the lines it already queued are still written, then the file is closed.
#include "ExternalReporting.h"

#include "ConcurrencyFoundation.h"
#include "FoundationInterfaces.h"
#include "LoggingServiceInterface.h"
#include "SystemLog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

class DefaultLogger final : public Logger, public std::enable_shared_from_this<DefaultLogger> {
    struct Token {};

public:
    // Formats one file line ("<time> <origin> <entry text>") straight into
    // the lines waiting for the file; safe to call from any thread.
    using WriteToFile = std::function<void(std::string_view origin, std::string_view entryText)>;

    // Programs pass the subsystem and category of the logger they replace,
    // their scope's file manager and user defaults. The reporting clients
    // default to the build's configured ones.
    static std::shared_ptr<DefaultLogger> create(std::string subsystem, std::string category,
                                                 std::shared_ptr<FileManagerI> fileManager,
                                                 std::shared_ptr<UserDefaultsI> userDefaults,
                                                 ExternalReporting reporting = ExternalReporting::fromBundle(
                                                     Bundle::main()));

    DefaultLogger(Token, std::string subsystem, std::string category, std::shared_ptr<FileManagerI> fileManager,
                  std::shared_ptr<UserDefaultsI> userDefaults, ExternalReporting reporting);
    ~DefaultLogger() override;
    DefaultLogger(const DefaultLogger&) = delete;
    DefaultLogger& operator=(const DefaultLogger&) = delete;

    // A logger for "<subsystem>.<name>" that shares this one's file (through
    // this one's queue, while this one lives), store and clients, and takes a
    // copy of whether reporting is on now: starting or stopping reporting
    // here later does not reach it.
    std::shared_ptr<Logger> subLogger(std::string_view subsystem) const override;

    // Waits up to two seconds for the lines queued for the log file.
    void flush() override;

    const std::string& subsystem() const override { return subsystem_; }
    const std::string& category() const override { return category_; }
    const std::string& deviceId() const { return deviceId_; }

    // The user-defaults key of the device identifier.
    static constexpr std::string_view deviceIdKey = "deviceId";

    // Turn external reporting on and off; any thread, any number of times.
    // Starts and stops never overlap: while one runs, later calls only
    // record the wish, and the running one then brings the clients to the
    // last wish before it returns. So of two concurrent starts one starts
    // the clients, and a stop acts once per start.
    void startExternalLogging();
    void stopExternalLogging();

protected:
    void write(const Entry& entry) override;

private:
    struct FileSink;
    struct InternalState {
        bool is3rdPartyLoggingEnabled = false;
        std::shared_ptr<FileHandle> logFile;
        // External reporting switches one way at a time; see startExternalLogging.
        bool wantsExternalLogging = false;
        bool isSwitchingExternalLogging = false;
    };
    void setUpDeviceId();
    void openLogFile();
    void requestExternalLogging(bool on);
    void startClients();
    void stopClients();
    // Writes the entry's text to the system log and, when `fileLevel` reaches
    // the threshold (`stored`, else info), to the file.
    void writeLine(LogEntryType type, LogLevel fileLevel, std::optional<LogLevel> stored, std::string_view entryText);
    // Hands the entry to the reporting clients while reporting is on.
    void report(const Entry& entry, const std::string& entryText);
    // The level stored under "defaultLogLevel", when it names one.
    std::optional<LogLevel> storedLevel() const;
    bool isReportingOn() const;

    std::string subsystem_;
    std::string category_;
    std::string fileOrigin_;  // "<subsystem>.<category>"
    std::string deviceId_;
    std::shared_ptr<TaskQueue<std::monostate>> fileWriteQueue_;
    std::shared_ptr<FileManagerI> fileManager_;
    std::shared_ptr<UserDefaultsI> userDefaults_;
    LogChannel logger_;
    Atomic<InternalState> internalState_;
    // Set before the logger is handed out, never changed after: read with no lock.
    std::shared_ptr<const WriteToFile> writeToFile_;
    // The file this logger writes itself (none for a sub-logger), for flush.
    std::shared_ptr<FileSink> fileSink_;
    // The stored level as last read: the store's change count then (plus one,
    // so that zero means never read) above 8 bits, the level (or 0xFF for
    // none) in them.
    mutable std::atomic<std::uint64_t> storedLevelCache_{0};
    ExternalReporting reporting_;
};

}  // namespace tolvane
