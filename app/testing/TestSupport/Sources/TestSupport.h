#pragma once
// Helpers shared by the test suites of every module.
#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

// A fresh temporary folder, removed with everything in it when destroyed.
class TemporaryFolder {
public:
    // Made in the system's temporary folder, or in `parent` when given.
    explicit TemporaryFolder(const std::filesystem::path& parent = {});
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points HOME and the XDG_* folders at a fresh temporary folder for its
// lifetime, so tests that touch storage never see the user's files.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Sets one environment variable (or removes it, given none) for its lifetime,
// then puts back what was there. Not for use while other threads read the
// environment.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// True in the ThreadSanitizer build. Tests of JavaScriptCore skip themselves
// there: it suspends threads with signals, which ThreadSanitizer holds back
// until the thread makes a call it watches, so the two deadlock. So do long
// tests that run on one thread only, where it has no race to find and runs
// them many times slower; the AddressSanitizer build still runs them.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool threadSanitized = true;
#else
inline constexpr bool threadSanitized = false;
#endif
inline constexpr std::string_view singleThreadedSkipReason =
    "one thread only: nothing for ThreadSanitizer to find; the AddressSanitizer build runs it";

// Writes the bytes to the file, replacing what it held; makes missing folders.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Polls the condition until it holds or the (generous) bound passes. Tests use
// it to wait for work on other threads; it never decides a test by speed.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds bound = std::chrono::seconds(20));

// Subscribes to a publisher and collects every value it receives, from any
// thread. The subscription ends with the collector.
template <typename T>
class ReceivedValues {
public:
    template <typename Publisher>
    explicit ReceivedValues(const Publisher& publisher)
        : subscription_(publisher.sink([this](const T& value) {
              std::lock_guard lock(mutex_);
              values_.push_back(value);
          })) {}
    ReceivedValues(const ReceivedValues&) = delete;
    ReceivedValues& operator=(const ReceivedValues&) = delete;

    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
    std::any subscription_;  // the publisher's cancellable; declared last so it ends first
};

}  // namespace tolvane::testing
