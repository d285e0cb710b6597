/*
 * Checks the attributed-text trimming helpers. trimCharacters edits a string in place and
 * trimmingCharacters returns a trimmed copy, and both must give the same result for every table
 * row. The rows cover which characters each set counts, CR LF taken as one newline, combining
 * marks, empty input, and how the attribute runs of the kept characters survive.
 */
#include "AppFoundation.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Three distinct attribute sets, so comparing whole AttributedStrings also checks that each kept
// character keeps the run it came from.
const TextAttributes red{{"foregroundColor", RGBAColor{1, 0, 0, 1}}};
const TextAttributes green{{"backgroundColor", RGBAColor{0, 1, 0, 0.5}}};
const TextAttributes mono{{"font", std::string("Menlo-Regular")}};

// Appends one run per part in order, each run with its own attributes; an empty list gives an
// empty string.
AttributedString pieces(std::initializer_list<std::pair<std::string, TextAttributes>> parts) {
    AttributedString result;
    for (const auto& [text, attributes] : parts) result.append(AttributedString(text, attributes));
    return result;
}

TEST(AttributedTextHelpers, TrimsOnlyTheEnds) {
    struct Case {
        const char* name;
        AttributedString text;
        CharacterSet set;
        AttributedString trimmed;
    };
    // In the combining-mark row, the second leading space and U+0301 form one character that is
    // not in the set, so trimming stops there while both trailing spaces go.
    const Case cases[] = {
        {"spaces and tabs at both ends", AttributedString(" \t a b \t", red), CharacterSet::whitespaces(),
         AttributedString("a b", red)},
        {"newlines are not whitespace", AttributedString("\n a \n", red), CharacterSet::whitespaces(),
         AttributedString("\n a \n", red)},
        {"newlines, CR LF as one", AttributedString("\r\n\na\nb\r\n", red), CharacterSet::newlines(),
         AttributedString("a\nb", red)},
        {"whitespace and newlines", AttributedString("\n\u3000x\u2028 ", red), CharacterSet::whitespacesAndNewlines(),
         AttributedString("x", red)},
        {"set characters inside stay", AttributedString("--a-*-b*-", red), CharacterSet(U"-*"),
         AttributedString("a-*-b", red)},
        {"all of the set becomes empty", AttributedString(" \n\t \r\n", red), CharacterSet::whitespacesAndNewlines(),
         AttributedString()},
        {"empty stays empty", AttributedString(), CharacterSet::whitespaces(), AttributedString()},
        {"a space carrying a combining mark is kept", AttributedString("  \u0301a  ", red),
         CharacterSet::whitespaces(), AttributedString(" \u0301a", red)},
        {"attributes of the kept characters", pieces({{"  ", mono}, {" a", red}, {"b", green}, {" c ", mono}}),
         CharacterSet::whitespaces(), pieces({{"a", red}, {"b", green}, {" c", mono}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied so the in-place call leaves the table row untouched for the copying call that
        // follows.
        auto text = c.text;
        trimCharacters(text, c.set);
        // Plain text is compared first so a failure shows the differing characters before the
        // attribute-aware comparison.
        EXPECT_EQ(text.text(), c.trimmed.text());
        EXPECT_EQ(text, c.trimmed);
        EXPECT_EQ(trimmingCharacters(c.text, c.set), c.trimmed);
    }
}

// The inner space of " x " survives because "y" follows it, so only the outer ends of the whole
// string are trimmed across runs.
TEST(AttributedTextHelpers, TrimmingACopyLeavesTheReceiverAlone) {
    const auto original = pieces({{" x ", red}, {"y\n", green}});
    auto receiver = original;
    const auto trimmed = trimmingCharacters(receiver, CharacterSet::whitespacesAndNewlines());
    EXPECT_EQ(trimmed, pieces({{"x ", red}, {"y", green}}));
    EXPECT_EQ(receiver, original);
}

}  // namespace
}  // namespace tolvane
