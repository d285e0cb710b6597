// The highlighter's two readers of text it does not control: a stylesheet
// (a caller's colour set) and the engine's HTML output, read against a
// source text. Input: stylesheet, a NUL, markup, a NUL, source (the last two
// as UTF-8). Either reader may refuse with HighlightError; nothing else may
// escape, crash or hang.
#include "Highlighter.h"
#include "internal/Markup.h"
#include "internal/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto next = [&] {
        const std::size_t nul = input.find('\0');
        const std::string_view part = input.substr(0, nul);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
        return part;
    };
    const std::string_view stylesheet = next();
    const std::string_view markup = next();
    const std::string_view source = next();
    const HighlightColors colors(stylesheet, "");
    static_cast<void>(colors.backgroundColor());
    try {
        const auto segments = highlighting::readHighlightedMarkup(highlighting::toUtf16(markup).units,
                                                                  highlighting::toUtf16(source).units,
                                                                  colors.stylesheet());
        static_cast<void>(segments);
    } catch (const HighlightError&) {
    }
    return 0;
}
