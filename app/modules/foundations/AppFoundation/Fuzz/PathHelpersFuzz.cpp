// Feeds any text to the path and string helpers: a path, then after the
// first line feed, if any, a base folder. Nothing may abort; no NUL may come
// out of percent-decoding; an integer read from text reads back from its
// decimal form; and a path written relative to a folder resolves against
// that folder to the same components.
#include "AppFoundation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view text = input.substr(0, input.find('\n'));
    std::optional<fs::path> base;
    if (text.size() < input.size()) base = fs::path(std::string(input.substr(text.size() + 1)));
    bool hasNUL = input.find('\0') != std::string_view::npos;

    if (auto decoded = removingPercentEncoding(text)) require(decoded->find('\0') == std::string::npos || hasNUL);
    if (auto number = intValue(text)) require(intValue(std::to_string(*number)) == number);
    require(stringCodingKey(std::string(text)).intValue == intValue(text));

    fs::path resolved = resolvePath(text, base);
    if (!hasNUL) require(resolved.string().find('\0') == std::string::npos);
    (void)asURLWithPath(text);
    (void)isWithin(fs::path(std::string(text)), base.value_or("/"));

    // Standardized absolute paths without escapes resolve back exactly.
    if (!base || hasNUL || text.find('%') != std::string_view::npos) return 0;
    fs::path target = standardized("/" + std::string(text));
    fs::path folder = standardized("/" + base->string());
    fs::path resolvedBack = resolvePath(pathRelative(target, folder), folder);
    // Each within the other: the same components.
    require(isWithin(resolvedBack, target) && isWithin(target, resolvedBack));
    return 0;
}
