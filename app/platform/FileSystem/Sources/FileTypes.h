#pragma once
// Value types of the platform's file manager: where the well-known folders
// are, what an item's attributes are, and the options of listing, writing and
// reading text.
#include <chrono>
#include <concepts>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvane {

// The well-known folders of a user. On Linux they follow the XDG base
// directories: application support is $XDG_DATA_HOME (~/.local/share), caches
// are $XDG_CACHE_HOME (~/.cache).
enum class SearchPathDirectory { applicationSupportDirectory, cachesDirectory };

// Whose folders to look up. Linux has only the user's own.
enum class SearchPathDomainMask : unsigned { userDomainMask = 1 };

// Attributes of a file-system item that can be set. An empty field is left as
// it is.
struct FileAttributes {
    std::optional<std::filesystem::perms> posixPermissions;
    std::optional<std::filesystem::file_time_type> modificationDate;

    friend bool operator==(const FileAttributes&, const FileAttributes&) = default;
};

// Properties a listing may fetch ahead. The POSIX implementation reads them
// when asked, so they are a hint only.
enum class URLResourceKey { isDirectoryKey, fileSizeKey, contentModificationDateKey };

enum class DirectoryEnumerationOptions : unsigned {
    none = 0,
    // List a folder's own entries only.
    skipsSubdirectoryDescendants = 1u << 0,
    // Leave out entries whose name starts with ".".
    skipsHiddenFiles = 1u << 2,
};

enum class WritingOptions : unsigned {
    none = 0,
    // Write a temporary file beside the target and rename it over the target,
    // so readers see the old bytes or the new ones, never a part.
    atomic = 1u << 0,
    // Fail when the target exists.
    withoutOverwriting = 1u << 1,
};

enum class TextEncoding { utf8, ascii, isoLatin1 };

// The encoding's name as error texts show it ("Unicode (UTF-8)").
constexpr std::string_view displayName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8: return "Unicode (UTF-8)";
        case TextEncoding::ascii: return "Western (ASCII)";
        case TextEncoding::isoLatin1: return "Western (ISO Latin 1)";
    }
    return "unknown";
}

template <typename Options>
concept FileOptionSet =
    std::same_as<Options, DirectoryEnumerationOptions> || std::same_as<Options, WritingOptions>;

template <FileOptionSet Options>
constexpr Options operator|(Options a, Options b) {
    return static_cast<Options>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// True when every option of `wanted` is in `options`.
template <FileOptionSet Options>
constexpr bool contains(Options options, Options wanted) {
    return (static_cast<unsigned>(options) & static_cast<unsigned>(wanted)) == static_cast<unsigned>(wanted);
}

}  // namespace tolvane
