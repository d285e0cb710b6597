#pragma once
// Counting and cutting UTF-8 text by characters (extended grapheme clusters),
// and cutting it into lines.
//
// A line ends after every line feed, so after a carriage return followed by a
// line feed too (which stays one character). Every line end is a character
// boundary, so lines are found by bytes alone.
//
// Pure functions and an immutable index; safe to use from any thread.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane::unicode {

// A half-open range of character offsets: `lower` included, `upper` not.
struct CharacterRange {
    std::size_t lower = 0;
    std::size_t upper = 0;

    friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

// Where each character of a text starts. Made in one pass over the text;
// afterwards the count and every cut by character offset take constant time.
// ASCII text without CR LF, where every byte is a character, stores nothing.
//
// The index keeps a view of the text: the text must outlive it and stay
// unchanged.
class GraphemeIndex {
public:
    explicit GraphemeIndex(std::string_view text);

    std::string_view text() const { return text_; }
    std::size_t characterCount() const { return count_; }

    // The byte offset at which the character at `characterOffset` starts;
    // `characterCount()` gives the text's size. Throws std::out_of_range
    // beyond that.
    std::size_t byteOffset(std::size_t characterOffset) const;

    // The character offset of the character starting at the byte offset (the
    // text's size gives `characterCount()`); none inside a character or past
    // the end.
    std::optional<std::size_t> characterOffset(std::size_t byteOffset) const;

    // The characters in the range. Throws std::out_of_range unless
    // lower <= upper <= characterCount().
    std::string_view substring(CharacterRange range) const;

private:
    std::string_view text_;
    std::size_t count_ = 0;
    // The byte offset of every character's start, then the text's size; empty
    // when every byte is one character.
    std::vector<std::size_t> starts_;
};

// The lines of the text, each keeping its line end; what follows the last
// line feed is a last line when it is not empty. The empty text has no
// lines; "\n\n" has two.
std::vector<std::string_view> splitLines(std::string_view text);

// The character offset at which each line of `splitLines` starts, then the
// text's character count: one entry more than there are lines ({0} for the
// empty text).
std::vector<std::size_t> lineStartOffsets(std::string_view text);

// The characters of the text in the range, found by walking it. Throws
// std::out_of_range unless lower <= upper <= the character count.
std::string_view substring(std::string_view text, CharacterRange range);

// Whether a character starts at the byte offset of the text (0 and the
// text's size count). Looks only at the text near the offset; false past the
// end.
bool isCharacterBoundary(std::string_view text, std::size_t byteOffset);

}  // namespace tolvane::unicode
