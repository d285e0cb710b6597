// Any bytes as a message on the editor's channel, both ways: it is refused
// with a decoding error, or read, and what is read writes back to a message
// that reads the same.
#include "EditorKit.h"

#include "Coding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename Read>
void roundTrip(std::string_view message, Read read) {
    try {
        const auto value = read(message);
        std::string written;
        try {
            written = tolvane::editor_protocol::encode(value);
        } catch (const tolvane::EncodingError&) {
            return;  // text that is not UTF-8 inside a string escape
        }
        if (!(read(written) == value)) std::abort();
    } catch (const tolvane::DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    roundTrip(message, [](std::string_view text) { return tolvane::editor_protocol::decodeCall(text); });
    roundTrip(message, [](std::string_view text) { return tolvane::editor_protocol::decodeReply(text); });
    (void)tolvane::editor_protocol::messageIdentifier(message);
    return 0;
}
