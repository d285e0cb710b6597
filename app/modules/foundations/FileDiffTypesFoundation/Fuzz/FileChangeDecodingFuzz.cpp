// Reads any bytes as a file change. Decoding may fail only with a decoding
// error; what decodes must encode and decode back to the same change.
#include "Coding.h"
#include "FileDiffTypesFoundation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Work items are small; anything beyond this is not worth reading.
    if (size > 1 << 20) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto change = tolvane::JSONDecoder().decode<tolvane::FileChange>(text);
        const auto again = tolvane::JSONDecoder().decode<tolvane::FileChange>(tolvane::JSONEncoder().encode(change));
        if (!(again == change)) std::abort();
    } catch (const tolvane::DecodingError&) {
    }
    return 0;
}
