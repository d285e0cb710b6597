/*
 * Checks KeyModifier and KeyEquivalent: each modifier's name, glyph and flag bit, JSON coding by
 * exact name, conversion between modifier lists and flag masks, and the text shown for key
 * equivalents. The case table gives the modifiers bits 16 through 23 in declaration order, which
 * is also the order keyModifiers reports.
 */
#include "AppFoundation.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(KeyModifier, NamesGlyphsAndFlags) {
    struct Case {
        KeyModifier modifier;
        const char* name;
        const char* glyph;
        ModifierFlags flag;
    };
    // Each row is checked in both directions: name to modifier through keyModifier, and modifier
    // to name, glyph and flag.
    const Case cases[] = {
        {KeyModifier::capsLock, "capsLock", "\u21EA", 1ull << 16}, {KeyModifier::shift, "shift", "\u21E7", 1ull << 17},
        {KeyModifier::control, "control", "\u2303", 1ull << 18},   {KeyModifier::option, "option", "\u2325", 1ull << 19},
        {KeyModifier::command, "command", "\u2318", 1ull << 20},   {KeyModifier::numericPad, "numericPad", "Num", 1ull << 21},
        {KeyModifier::help, "help", "?", 1ull << 22},              {KeyModifier::function, "function", "Fn", 1ull << 23},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name(c.modifier), c.name);
        EXPECT_EQ(keyModifier(c.name), c.modifier);
        EXPECT_EQ(description(c.modifier), c.glyph);
        EXPECT_EQ(flag(c.modifier), c.flag);
    }
    // Name lookup is exact and case-sensitive, with no aliases and no trimming.
    for (const char* other : {"Shift", "cmd", "", "shift "}) EXPECT_EQ(keyModifier(other), std::nullopt) << other;
}

TEST(KeyModifier, JsonUsesTheExactName) {
    EXPECT_EQ(JSONEncoder().encode(std::vector{KeyModifier::shift, KeyModifier::numericPad}), R"(["shift","numericPad"])");
    EXPECT_EQ(JSONDecoder().decode<KeyModifier>(R"("shift")"), KeyModifier::shift);
    for (const char* bad : {R"("Shift")", R"("")", "1", "null"}) {
        EXPECT_THROW(JSONDecoder().decode<KeyModifier>(bad), DecodingError) << bad;
    }
    // The try block inspects the error's kind and text, which EXPECT_THROW cannot; the coding path
    // names index 1, the second array element.
    try {
        JSONDecoder().decode<std::vector<KeyModifier>>(R"(["command","Shift"])");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Error at coding path: '[1]': Cannot initialize KeyModifier from invalid String value.");
    }
}

TEST(KeyModifier, FlagSetsConvertInTableOrder) {
    using namespace modifierFlags;
    // Output follows table order whatever order the mask was built in.
    EXPECT_EQ(keyModifiers(command | shift), (std::vector{KeyModifier::shift, KeyModifier::command}));
    // Bits outside 16 through 23 are ignored, so a mask with none of them gives an empty list.
    EXPECT_EQ(keyModifiers((1ull << 8) | (1ull << 24) | (1ull << 3)), std::vector<KeyModifier>{});
    EXPECT_EQ(keyModifiers(function | capsLock | (1ull << 30)), (std::vector{KeyModifier::capsLock, KeyModifier::function}));

    std::vector<KeyModifier> repeated{KeyModifier::option, KeyModifier::control, KeyModifier::option};
    // Repeats collapse because the mask is a bitwise OR.
    EXPECT_EQ(nsEventModifierFlags(repeated), option | control);
    EXPECT_EQ(nsEventModifierFlags({}), 0u);
    std::vector<KeyModifier> all(allKeyModifiers.begin(), allKeyModifiers.end());
    // A round trip over every modifier gives back allKeyModifiers in its own order.
    EXPECT_EQ(keyModifiers(nsEventModifierFlags(all)), all);
}

TEST(KeyEquivalent, DescriptionShowsGlyphsOfNamedKeysElseUpperCase) {
    struct Case {
        KeyEquivalent key;
        const char* shown;
    };
    const Case cases[] = {
        {KeyEquivalent::upArrow(), "\u25B2"},     {KeyEquivalent::downArrow(), "\u25BC"},
        {KeyEquivalent::leftArrow(), "\u25C0"},   {KeyEquivalent::rightArrow(), "\u25B6"},
        {KeyEquivalent::escape(), "\u241B"},      {KeyEquivalent::deleteKey(), "\u232B"},
        {KeyEquivalent::deleteForward(), "\u2326"}, {KeyEquivalent::home(), "\u2196"},
        {KeyEquivalent::end(), "\u2198"},         {KeyEquivalent::pageUp(), "\u21DE"},
        {KeyEquivalent::pageDown(), "\u21DF"},    {KeyEquivalent::clear(), "\u2327"},
        {KeyEquivalent::tab(), "\u21E5"},         {KeyEquivalent::space(), "\u2423"},
        {KeyEquivalent::returnKey(), "\u23CE"},   {{"l"}, "L"},
        {{"1"}, "1"},                             {{"\u00DF"}, "SS"},
        {{"e\u0301"}, "E\u0301"},
    };
    for (const auto& c : cases) EXPECT_EQ(description(c.key), c.shown) << c.key.character;
    // The named keys sit at the platform's code points.
    EXPECT_EQ(KeyEquivalent::upArrow().character, "\xEF\x9C\x80");
    EXPECT_EQ(KeyEquivalent::pageDown().character, "\xEF\x9C\xAD");
    // Equality compares canonically equivalent text, so the decomposed and precomposed forms are
    // equal.
    EXPECT_EQ(KeyEquivalent{"e\u0301"}, KeyEquivalent{"\u00E9"});
}

}  // namespace
}  // namespace tolvane
