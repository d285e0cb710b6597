// A property list in: a theme, or the reader's own error. Anything else
// (another exception, a crash, a hang) is a finding. The theme goes through
// its stylesheet and JSON form too, which must take whatever the reader gives.
#include "XcodeThemeFoundation.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const XcodeTheme theme = XcodeThemeParser().parse(bytes);
        static_cast<void>(theme.buildHighlightJSCSS());
        try {
            static_cast<void>(JSONEncoder().encode(theme));
        } catch (const EncodingError&) {
            // Infinite components have no JSON form.
        }
    } catch (const XcodeThemeParser::Error&) {
    }
    return 0;
}
