#pragma once
// A range of an editor buffer between two positions. Lines and columns count
// from 0, as the editor's text positions do.
//
// JSON: {"start": {"line": n, "column": n}, "end": {...}}, every key
// required. Plain values, safe to share between threads.
#include <cstdint>
#include <string_view>

namespace tolvane {

class Decoder;
class Encoder;

struct TextRange {
    struct TextPosition {
        std::int64_t line = 0;
        std::int64_t column = 0;

        static constexpr std::string_view codingTypeName = "TextPosition";
        static TextPosition decode(const Decoder& decoder);
        void encode(Encoder& encoder) const;

        friend bool operator==(const TextPosition&, const TextPosition&) = default;
    };

    TextPosition start;
    TextPosition end;

    static constexpr std::string_view codingTypeName = "TextRange";
    static TextRange decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace tolvane
