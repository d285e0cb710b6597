// Reads any bytes as JSON text. Nothing may abort; a document that was read
// must be written in every form and read back as the same document, and from
// then on writing and reading must give the very same bytes. (Only from then
// on: -0.0 is written "-0", which reads back as the integer 0.) A document
// read is the one nlohmann's own parser reads.
#include "Coding.h"
#include "JSONDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    nlohmann::ordered_json document;
    try {
        document = parseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const DecodingError&) {
        return 0;
    }
    // Read as nlohmann's own parser reads it.
    if (nlohmann::ordered_json::parse(data, data + size).dump() != document.dump()) std::abort();
    for (JSONOutputFormatting formatting : {JSONOutputFormatting{}, JSONOutputFormatting{.prettyPrinted = true},
                                            JSONOutputFormatting{.sortedKeys = true}}) {
        std::string written = writeJSON(document, formatting);  // throws (and so fails) if it cannot
        nlohmann::ordered_json again = parseJSON(written);
        // Sorting reorders members; the other forms keep the document's order.
        if (!formatting.sortedKeys && again != document) std::abort();
        std::string rewritten = writeJSON(again, formatting);
        if (writeJSON(parseJSON(rewritten), formatting) != rewritten) std::abort();
    }
    return 0;
}
