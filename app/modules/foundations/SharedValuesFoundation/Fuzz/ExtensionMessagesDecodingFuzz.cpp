// Reads any bytes as each message the two sides exchange. Decoding may fail
// only with a decoding error; what decodes must write the same bytes after
// being read back from its own output.
#include "Coding.h"
#include "SharedValuesFoundation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

template <typename T>
void roundTrip(std::string_view text) {
    try {
        const std::string once = tolvane::JSONEncoder().encode(tolvane::JSONDecoder().decode<T>(text));
        const std::string twice = tolvane::JSONEncoder().encode(tolvane::JSONDecoder().decode<T>(once));
        if (once != twice) std::abort();
    } catch (const tolvane::DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The host app's replies are capped well below this by the client.
    if (size > 1 << 20) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<tolvane::ExtensionInput>(text);
    roundTrip<tolvane::ExtensionResult>(text);
    roundTrip<tolvane::RequestFromXcodeExtension<tolvane::UserDefinedXcodeShortcutExecutionInput>>(text);
    roundTrip<tolvane::RequestFromXcodeExtension<tolvane::ExtensionResult>>(text);
    roundTrip<tolvane::FileChangeConfirmation>(text);
    return 0;
}
