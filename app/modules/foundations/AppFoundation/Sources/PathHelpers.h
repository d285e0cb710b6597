#pragma once
// File-path arithmetic on the paths of file URLs. Lexical only: nothing here
// reads the file system (links are not followed). A relative path is taken
// from the process's current folder. Safe to call from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The path with "." and ".." removed as far as they can be ("/.." is "/").
std::filesystem::path standardized(const std::filesystem::path& path);

// A path given as text (percent-escapes decoded when that works), resolved:
// - without a base: its file path, standardized;
// - with a base, a path not starting with "/": appended to the base as a
//   component, standardized ("x/../y" against "/r" gives "/r/y");
// - with a base, a path starting with "/": that path as it stands.
std::filesystem::path resolvePath(std::string_view path, const std::optional<std::filesystem::path>& base);

// `resolvePath` of the URL's path against the base.
std::filesystem::path resolve(const std::filesystem::path& url, const std::optional<std::filesystem::path>& base);

// True when the URL is the root or lies below it. Both are standardized
// first and compared by whole components, so "/a/bc" is not within "/a/b"
// and "/a/b/../../etc" is not within "/a".
bool isWithin(const std::filesystem::path& url, const std::filesystem::path& root);

// The URL's path written relative to the base: one ".." per component of
// the base beyond their common leading components, then the URL's remaining
// components, joined by "/". Empty when both are the same. A relative path
// (either one) is taken from the current folder first.
std::string pathRelative(const std::filesystem::path& url, const std::filesystem::path& base);

}  // namespace tolvane
