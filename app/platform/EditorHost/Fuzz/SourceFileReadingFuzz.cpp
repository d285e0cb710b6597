// Any bytes as the content of a file the editor host opens: it is refused as
// not UTF-8, or becomes lines that give back exactly the same text.
#include "internal/SourceFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto contents = tolvane::editor_host_internal::bufferOfText(text, "public.plain-text", {});
        if (tolvane::editor_host_internal::textOfLines(contents.lines) != text) std::abort();
    } catch (const tolvane::EditorHostError&) {
    }
    return 0;
}
