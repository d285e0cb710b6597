#include "PathHelpers.h"

#include "StringHelpers.h"

#include <vector>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The components of a path ("/" first for an absolute one), without the
// empty one a trailing "/" leaves. The root is "/" however it is written
// (fs::path keeps a lone "//" as a component of its own).
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        std::string text = part.string();
        if (text.empty()) continue;
        parts.push_back(text.find_first_not_of('/') == std::string::npos ? "/" : std::move(text));
    }
    return parts;
}

}  // namespace

fs::path standardized(const fs::path& path) { return absoluteFilePath(path).lexically_normal(); }

fs::path resolvePath(std::string_view path, const std::optional<fs::path>& base) {
    std::string decoded = removingPercentEncoding(path).value_or(std::string(path));
    if (!base) return standardized(decoded);
    if (!path.starts_with('/')) {
        // Appended as text: fs::path's "/" would let a decoded leading "/"
        // replace the base.
        std::string joined = base->string();
        if (!joined.ends_with('/')) joined += '/';
        return standardized(joined + decoded);
    }
    return fs::path(decoded);
}

fs::path resolve(const fs::path& url, const std::optional<fs::path>& base) { return resolvePath(url.string(), base); }

bool isWithin(const fs::path& url, const fs::path& root) {
    auto path = components(standardized(url));
    auto prefix = components(standardized(root));
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (path[i] != prefix[i]) return false;
    }
    return true;
}

std::string pathRelative(const fs::path& url, const fs::path& base) {
    auto path = components(absoluteFilePath(url));
    auto from = components(absoluteFilePath(base));
    std::size_t common = 0;
    while (common < path.size() && common < from.size() && path[common] == from[common]) ++common;
    std::string result;
    auto append = [&](std::string_view part) {
        if (!result.empty()) result += '/';
        result += part;
    };
    for (std::size_t i = common; i < from.size(); ++i) append("..");
    for (std::size_t i = common; i < path.size(); ++i) append(path[i]);
    return result;
}

}  // namespace tolvane
