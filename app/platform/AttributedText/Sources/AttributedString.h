#pragma once
// Stand-in for the platform's attributed string: UTF-8 text with attributes.
//
// The attributes are held as runs: each run covers a byte range of whole
// characters (extended grapheme clusters) and carries a map of named
// attribute values. The runs tile the text in order, none is empty, and
// neighbours always differ, so two strings with the same text and the same
// attributes per character compare equal however they were built.
//
// Edits never split a character between runs. When an edit joins characters
// across a run boundary (text starting with a combining mark appended after a
// letter, a removal that pairs up two flag letters), the joined character
// takes the attributes of its first part.
//
// `substring` views a range of whole characters in place; copying the view
// into an AttributedString of its own costs the piece's size, not the
// string's. `IndexedAttributedString` finds such ranges by character offset.
//
// A value type: copies are independent; safe to use from any thread as long
// as nobody changes the object being read.
#include "Errors.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

// A colour by its red, green, blue and alpha components, each from 0 to 1.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const RGBAColor&) const = default;
};

// One attribute's value: a text (a font name, a link) or a colour.
using TextAttributeValue = std::variant<std::string, RGBAColor>;
// Attribute values by attribute name.
using TextAttributes = std::map<std::string, TextAttributeValue>;

// The names of the display attributes the system sets.
namespace TextAttributeName {
inline constexpr std::string_view foregroundColor = "foregroundColor";  // an RGBAColor
inline constexpr std::string_view backgroundColor = "backgroundColor";  // an RGBAColor
inline constexpr std::string_view fontWeight = "fontWeight";            // "bold"
inline constexpr std::string_view fontStyle = "fontStyle";              // "italic"
}  // namespace TextAttributeName

// A range of the UTF-8 text, in bytes.
struct ByteRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    bool operator==(const ByteRange&) const = default;
};

struct AttributeRun {
    ByteRange range;
    TextAttributes attributes;
    bool operator==(const AttributeRun&) const = default;
};

// Thrown for a range that leaves the text or starts or ends inside a
// character.
class AttributedTextRangeError final : public Error {
public:
    AttributedTextRangeError(ByteRange range, std::size_t textLength) : range_(range), textLength_(textLength) {}
    std::string localizedDescription() const override;
    ByteRange range() const { return range_; }

private:
    ByteRange range_;
    std::size_t textLength_;
};

class AttributedSubstring;

class AttributedString {
public:
    AttributedString() = default;
    // The whole text with one set of attributes.
    explicit AttributedString(std::string text, TextAttributes attributes = {});
    // A copy of the viewed characters with their attributes.
    explicit AttributedString(const AttributedSubstring& substring);

    const std::string& text() const { return text_; }
    const std::vector<AttributeRun>& runs() const { return runs_; }
    bool empty() const { return text_.empty(); }
    // The number of characters (extended grapheme clusters).
    std::size_t characterCount() const { return characterCount_; }

    // A view of the range, which must cover whole characters. Throws
    // AttributedTextRangeError. The view is valid while this string lives
    // unchanged.
    AttributedSubstring substring(ByteRange range) const;

    // Adds the other string's text and attributes at the end.
    void append(const AttributedString& other);
    // Replaces the attributes over the range. Throws AttributedTextRangeError.
    void setAttributes(const TextAttributes& attributes, ByteRange range);
    // Removes the range's text and its attributes. Throws
    // AttributedTextRangeError.
    void removeRange(ByteRange range);
    // Removes the named attribute wherever it is set.
    void removeAttribute(std::string_view name);

    // Same text, same attributes on every character.
    friend bool operator==(const AttributedString& a, const AttributedString& b) {
        return a.text_ == b.text_ && a.runs_ == b.runs_;
    }

private:
    void checkRange(ByteRange range) const;
    // Recomputes the character starts from `from`, a character start that
    // the edit left in place.
    void recomputeBoundaries(std::size_t from);
    // Moves run ends that fall inside a character to that character's end
    // and merges equal neighbours, from the run at `firstRun` on.
    void normalizeRuns(std::size_t firstRun);

    std::string text_;
    std::vector<AttributeRun> runs_;
    // True at each byte offset where a character starts, and at the end.
    std::vector<bool> boundaries_{true};
    // The character starts among `boundaries_` (the end not counted).
    std::size_t characterCount_ = 0;
};

// Whole characters of an attributed string, viewed in place.
class AttributedSubstring {
public:
    const AttributedString& base() const { return *base_; }
    ByteRange range() const { return range_; }
    std::string_view text() const { return std::string_view(base_->text()).substr(range_.location, range_.length); }

private:
    friend class AttributedString;
    AttributedSubstring(const AttributedString& base, ByteRange range) : base_(&base), range_(range) {}

    const AttributedString* base_;
    ByteRange range_;
};

}  // namespace tolvane
