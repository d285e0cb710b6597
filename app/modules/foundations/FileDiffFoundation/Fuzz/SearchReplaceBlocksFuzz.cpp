// Reads any bytes as a block text and a file (split at the first NUL byte),
// parses the blocks against the file and applies them. Only `DiffError`s may
// come out; a text the matcher calls a diff must parse.
#include "FileDiffFoundation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Model replies and source files of a few megabytes at most.
    if (size > 4 << 20) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view blocks = input.substr(0, split);
    const std::string_view file = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const bool isDiff = tolvane::FileDiff::isLLMDiff(blocks);
    try {
        const auto changes = tolvane::FileDiff::parse(blocks, file);
        if (!isDiff) std::abort();
        tolvane::FileDiff::apply(changes, file);
    } catch (const tolvane::DiffError& error) {
        if (error.kind() == tolvane::DiffError::Kind::notADiff && isDiff) std::abort();
    }
    return 0;
}
