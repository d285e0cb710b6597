#pragma once
// A set of Unicode scalars, the way the platform's character sets test text:
// the predefined whitespace and newline sets, or a set of given code points.
//
// A value type; safe to use from any thread as long as nobody assigns to it.
#include <set>
#include <string_view>

namespace tolvane {

class CharacterSet {
public:
    // Space separators (general category Zs) and the tab U+0009.
    static CharacterSet whitespaces();
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    static CharacterSet newlines();
    // The union of the two above.
    static CharacterSet whitespacesAndNewlines();

    // Exactly the given code points.
    explicit CharacterSet(std::u32string_view scalars);

    bool containsScalar(char32_t scalar) const;

    // Whether a character (one grapheme cluster in UTF-8) belongs to the set:
    // it does when every one of its scalars does, so a space carrying a
    // combining mark is not whitespace while "\r\n" is a newline. False for
    // an empty view and for ill-formed UTF-8.
    bool containsCharacter(std::string_view character) const;

private:
    CharacterSet() = default;

    bool whitespaces_ = false;
    bool newlines_ = false;
    std::set<char32_t> scalars_;
};

}  // namespace tolvane
