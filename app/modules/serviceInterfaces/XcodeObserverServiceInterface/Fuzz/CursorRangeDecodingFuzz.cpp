// Decodes any bytes as a cursor range: they must decode, or fail with a
// decoding error, and a decoded range must survive its own text forms.
#include "XcodeObserverServiceInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        CursorRange range = JSONDecoder().decode<CursorRange>(text);
        (void)range.description();
        (void)range.lineCount();
        (void)range.start.readableTextWithoutCharacter();
        if (JSONDecoder().decode<CursorRange>(JSONEncoder().encode(range)) != range) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
