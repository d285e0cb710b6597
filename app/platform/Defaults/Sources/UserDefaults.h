#pragma once
// Stand-in for the platform's user-defaults store: named suites of
// preference values shared by every process of the user.
//
// Each suite is one XML property-list file, `<folder()>/<suite>.plist` (mode
// 0600, folder 0700: suites hold tokens). Every change is a read-modify-write
// of that one key under an exclusive `flock` on the suite's lock file, written
// to a temporary file and renamed over the suite, so processes writing
// different keys lose nothing and readers never see half a file. Reads come
// from the process's copy of the suite, which its own writes and an inotify
// watch of the folder keep current.
//
// Change handlers (`addChangeObserver`) are per store object:
//   - a change made through this object runs its handlers: inline when made on
//     the main thread, posted to the main queue otherwise;
//   - a change made by another process runs the handlers of every object of
//     that suite, posted to the main queue;
//   - a change made through another object of the same suite in this process
//     does not reach this object's handlers;
//   - a write that leaves the stored value as it was announces nothing.
// Handlers are called with no lock held.
//
// All operations are safe to call from any thread; none throws: a suite that
// cannot be read reads as empty, a write that cannot be stored is logged (and
// `set` says so). A suite file that is not a regular file, is larger than 32
// MiB or is not a property list is set aside (logged) before it is replaced.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystem.h"
#include "PropertyList.h"

namespace tolvane {

class SuiteFile;

// One value of `UserDefaults::setValues`; none removes the entry.
struct KeyedValue {
    std::string_view key;
    std::optional<PropertyListValue> value;
};

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
    struct Token {};

public:
    using ObserverId = std::uint64_t;

    // A new store object for the suite, or none when the name cannot name a
    // suite file (empty, longer than 200 bytes, starting with ".", or holding
    // "/" or a NUL). Every call makes a new object; objects of one suite in
    // one process share one copy of it.
    static std::shared_ptr<UserDefaults> create(std::string_view suiteName);

    // The process's standard store: the suite named by the main bundle's
    // identifier, else by the executable's file name. The same object on
    // every call while the configuration folder stays the same.
    static std::shared_ptr<UserDefaults> standard();

    // `$XDG_CONFIG_HOME/defaults`, with `~/.config` when XDG_CONFIG_HOME is
    // unset or not absolute. Read anew on every call.
    static std::filesystem::path folder();

    UserDefaults(Token, std::string suiteName, std::shared_ptr<SuiteFile> file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& suiteName() const { return suiteName_; }

    std::optional<PropertyListValue> object(std::string_view key) const;
    // Grows with every change of the suite's values seen by this process (any
    // store object's writes, and other processes' once read): while it stays
    // the same, so does every value.
    std::uint64_t changeCount() const;
    // Stores the value; none removes the entry. False when the suite file
    // could not be written (logged); the value is then not stored.
    bool set(std::optional<PropertyListValue> value, std::string_view key);
    void removeObject(std::string_view key);
    // Stores `value` unless the suite holds a value under `key`, in one step
    // under the suite's lock, so that processes racing to create a value store
    // one. Returns the value the suite holds under `key` afterwards.
    PropertyListValue setIfAbsent(PropertyListValue value, std::string_view key);
    // Stores every value (none removes the entry) in one write of the suite,
    // with `alongside` replaced in the same step and ahead of it, so the files
    // share the suite's waits for the disk; they are replaced on their own
    // when the suite is not written. Throws the PosixError of a file that
    // could not be replaced (no value stored then); false when the suite
    // could not be written (logged).
    bool setValues(std::span<const KeyedValue> values, std::span<const FileReplacement> alongside = {});

    // Typed reads: none, 0 or false when the entry is missing or of another
    // kind. Numbers (integer, real, Boolean) read as any numeric kind.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<PropertyListValue::Array> array(std::string_view key) const;
    std::optional<PropertyListValue::Dictionary> dictionary(std::string_view key) const;
    std::optional<PropertyListValue::Data> data(std::string_view key) const;
    // An array whose every item is text.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    // Reals are truncated toward zero and clamped to the 64-bit range.
    std::int64_t integer(std::string_view key) const;
    float floatValue(std::string_view key) const;
    double doubleValue(std::string_view key) const;
    bool boolValue(std::string_view key) const;

    // File URLs, kept as their path text. A stored text that is an absolute
    // path, starts with "~/" or is a "file://" URL reads as a path (a file
    // URL whose escapes hold a NUL reads as none).
    std::optional<std::filesystem::path> url(std::string_view key) const;
    // Stores the path in absolute form; none removes the entry.
    void setURL(const std::optional<std::filesystem::path>& url, std::string_view key);

    // Registers a handler for this object's change announcements (see above).
    ObserverId addChangeObserver(std::function<void()> handler);
    // Once it returns the handler is not started again; a call already
    // running on another thread may finish.
    void removeChangeObserver(ObserverId id);

private:
    friend class SuiteFile;

    // Runs this object's handlers now, on the calling thread.
    void announceChange();
    // A change made through this object: inline on the main thread, else posted.
    void announceOwnChange();

    struct Observers;

    std::string suiteName_;
    std::shared_ptr<SuiteFile> file_;
    std::shared_ptr<Observers> observers_;
    std::uint64_t id_ = 0;
};

}  // namespace tolvane
