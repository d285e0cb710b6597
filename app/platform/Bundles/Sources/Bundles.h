#pragma once
// Stand-in for the platform's application bundles and their Info.plist.
//
// A program lives in `<Name>.<ext>/Contents/MacOS/<exe>` with its XML or
// binary property list at `<Name>.<ext>/Contents/Info.plist`. A `Bundle` is
// that folder with its Info.plist dictionary read once, when the bundle is
// made. A folder without a readable Info.plist is still a bundle, with an
// empty dictionary and so no identifier.
//
// `Bundle` is an immutable value, cheap to copy; everything here is safe to
// call from any thread.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PropertyList.h"

namespace tolvane {

// The Info.plist dictionary.
using InfoDictionary = PropertyListValue::Dictionary;

class Bundle {
public:
    // The bundle around the running executable (/proc/self/exe). A program
    // outside a bundle gets a bundle at its executable's folder with an empty
    // dictionary, so no identifier: the case of test executables.
    static Bundle main();

    // The bundle at a folder, or none when the folder does not exist.
    static std::optional<Bundle> atPath(const std::filesystem::path& folder);

    // The bundle whose `Contents/MacOS` holds the executable, or none when
    // the executable does not sit in a bundle's layout.
    static std::optional<Bundle> containingExecutable(const std::filesystem::path& executable);

    // For tests: a bundle at `folder` (which need not exist) whose dictionary
    // is read from a property-list file. Throws std::runtime_error when the
    // file cannot be read or is not a property list with a dictionary.
    static Bundle withInfoPlist(const std::filesystem::path& plistFile, std::filesystem::path folder = {});
    // For tests: a bundle with the given dictionary.
    static Bundle withInfoDictionary(InfoDictionary dictionary, std::filesystem::path folder = {});

    // The bundle folder.
    const std::filesystem::path& path() const;
    // "CFBundleIdentifier" when it is a string.
    std::optional<std::string> bundleIdentifier() const;
    // `Contents/MacOS/<CFBundleExecutable>`; for the main bundle the running
    // executable itself. None when neither is known.
    std::optional<std::filesystem::path> executablePath() const;

    // The value under `key` in the Info.plist dictionary; none when absent.
    std::optional<PropertyListValue> object(std::string_view forInfoDictionaryKey) const;
    // The text under `key`; none when absent or of another kind.
    std::optional<std::string> string(std::string_view forInfoDictionaryKey) const;
    const InfoDictionary& infoDictionary() const;

    // Opaque; shared by copies of one bundle.
    struct Contents;

private:
    explicit Bundle(std::shared_ptr<const Contents> contents) : contents_(std::move(contents)) {}
    std::shared_ptr<const Contents> contents_;

    friend class ScopedMainBundle;
};

// For tests: makes `Bundle::main()` return the given bundle for its lifetime,
// then restores the previous one. Values taken from the main bundle once and
// kept (the first default logger, for instance) are not affected.
class ScopedMainBundle {
public:
    explicit ScopedMainBundle(Bundle bundle);
    ~ScopedMainBundle();
    ScopedMainBundle(const ScopedMainBundle&) = delete;
    ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;

private:
    std::shared_ptr<const Bundle::Contents> previous_;
};

// The program file a running process was started from (`/proc/<pid>/exe`; a
// program replaced on disk while it runs gives the path it was started from).
// None when the process is gone, a kernel thread or not ours to inspect.
std::optional<std::filesystem::path> executableOfProcess(pid_t pid);

// Reads a property-list file (XML or binary) whose root is a dictionary, or
// none when it cannot be read or parsed. Only a regular file of at most
// 4 MiB is read: an application folder is outside input, and a FIFO or a
// link to a device there must not hang or exhaust the reader.
std::optional<InfoDictionary> readInfoPlist(const std::filesystem::path& plistFile);

}  // namespace tolvane
