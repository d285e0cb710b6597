// Reads any bytes as a property list (XML or binary, by their first bytes).
// Nothing may abort or exhaust the stack; what is read must survive being
// written as XML and read again; and an XML document that both our reader
// and libplist's accept must mean the same to both, so that files written by
// libplist or the platform's tools read as they always did.
#include "LibplistReading.h"
#include "PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// libplist reads "010" as octal 8; we read decimal 10, as the platform does.
bool hasLeadingZeroInteger(std::string_view text) {
    for (std::size_t at = text.find("<integer>"); at != std::string_view::npos; at = text.find("<integer>", at + 1)) {
        std::size_t digits = text.find_first_not_of(" \t\r\n+-", at + 9);
        if (digits != std::string_view::npos && digits + 1 < text.size() && text[digits] == '0' &&
            text[digits + 1] >= '0' && text[digits + 1] <= '9') {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto dictionary = tolvane::dictionaryFromPropertyList(bytes);
    if (!dictionary) return 0;
    // Compared as XML text: a NaN real is unequal to itself as a value.
    std::string xml = tolvane::propertyListXML(*dictionary);
    auto again = tolvane::dictionaryFromPropertyList(xml);
    if (!again || tolvane::propertyListXML(*again) != xml) std::abort();
    if (!bytes.starts_with("bplist") && !hasLeadingZeroInteger(bytes)) {
        auto libplists = tolvane::testing::libplistReading(bytes);
        if (libplists && tolvane::propertyListXML(*libplists) != xml) std::abort();
    }
    return 0;
}
