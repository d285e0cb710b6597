// The two readers of git's output, fed arbitrary text as if git had written
// it: the hunk walk of the line diff and the scan of the character diff. The
// input is split into a diff, an old text and a new text at its first two
// NUL bytes (what is missing is empty), so both the diff and the texts it is
// read against vary.
#include "FileDiffFoundation.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane;
    // A diff of these texts is at most a few times their size; the readers are
    // linear, so this only keeps one input quick.
    if (size > (std::size_t{1} << 20)) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto take = [&] {
        const std::size_t nul = input.find('\0');
        const std::string_view piece = input.substr(0, nul);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
        return piece;
    };
    const std::string_view diff = take();
    const std::string_view oldText = take();
    const std::string_view newText = input;

    for (const LineChange& change : FileDiff::getLineChanges(oldText, newText, diff)) {
        const IntRange range = change.characterRange();
        if (range.lowerBound < 0 || range.lowerBound > range.upperBound) __builtin_trap();
    }
    const CharacterDiffLines lines = FileDiff::characterDiffToLineChanges(diff, oldText, newText);
    for (const auto& line : lines.lineChanges) {
        if (line.empty()) __builtin_trap();
        for (const auto& run : line) {
            if (run.text.empty()) __builtin_trap();
        }
    }
    return 0;
}
