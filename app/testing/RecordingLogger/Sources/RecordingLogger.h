#pragma once
// `RecordingLogger`: a logger for tests that keeps every entry it is asked to
// log, in order, and writes nothing anywhere. Its sub-loggers add to the same
// list. Safe to call from any thread.
//
//   auto logger = std::make_shared<RecordingLogger>();
//   runLoggingErrorWith("Loading", logger, work);
//   EXPECT_EQ(logger->entries().at(0).message, "Loading");
#include "LoggingServiceInterface.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class RecordingLogger final : public Logger {
    struct Token {};
    struct Entries;

public:
    // One logged entry, copied out of the call.
    struct Recorded {
        Entry::Kind kind;
        std::optional<std::string> message;
        std::optional<AnyError> error;
        // Events only: name, value and metadata.
        std::optional<std::string> event;
        std::string value;
        std::optional<LogMetadata> metadata;
        // What a logger writes for the entry (`Entry::text`).
        std::string text;
    };

    explicit RecordingLogger(std::string subsystem = "recording", std::string category = "recording");
    RecordingLogger(Token, std::string subsystem, std::string category, std::shared_ptr<Entries> entries);

    // Every entry logged here and through the sub-loggers so far.
    std::vector<Recorded> entries() const;

    // Subsystem "<this subsystem>.<subsystem>", same category, same list.
    std::shared_ptr<Logger> subLogger(std::string_view subsystem) const override;
    const std::string& subsystem() const override { return subsystem_; }
    const std::string& category() const override { return category_; }

protected:
    void write(const Entry& entry) override;

private:
    struct Entries {
        mutable std::mutex mutex;
        std::vector<Recorded> list;
    };

    std::string subsystem_;
    std::string category_;
    std::shared_ptr<Entries> entries_;
};

}  // namespace tolvane
