/*
 * Maps modifiers to names and glyphs through one table, which is checked at compile time against
 * the enum's full list. It maps modifiers to flag bits by position: bit 16 plus the enum value.
 * Key equivalents compare by canonical form. They are shown through a list of named keys, falling
 * back to the upper-cased character.
 */
#include "KeyModifier.h"

#include "Unicode.h"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

struct KeyModifierRow {
    KeyModifier value;
    std::string_view rawValue;
    std::string_view glyph;
};

// The rows must follow the declaration order of `KeyModifier`; the assertion below stops the build
// when they do not.
constexpr auto modifierTable = enumerationTable<KeyModifierRow>("KeyModifier", {
    {KeyModifier::capsLock, "capsLock", "\u21EA"},
    {KeyModifier::shift, "shift", "\u21E7"},
    {KeyModifier::control, "control", "\u2303"},
    {KeyModifier::option, "option", "\u2325"},
    {KeyModifier::command, "command", "\u2318"},
    {KeyModifier::numericPad, "numericPad", "Num"},
    {KeyModifier::help, "help", "?"},
    {KeyModifier::function, "function", "Fn"},
});
// Element-wise equality: the same length and the same order, so no case can be missing, repeated
// or moved.
static_assert(std::ranges::equal(modifierTable.allCases(), allKeyModifiers));

}  // namespace

std::string_view name(KeyModifier modifier) { return modifierTable.rawValue(modifier); }

std::optional<KeyModifier> keyModifier(std::string_view text) { return modifierTable.fromRawValue(text); }

std::string_view description(KeyModifier modifier) { return modifierTable.row(modifier).glyph; }

KeyModifier Coding<KeyModifier>::decode(const Decoder& decoder) { return modifierTable.decode(decoder); }

// The bit follows from the enum's order. For example, command has value 4, so its bit is 1 << 20,
// the same as `modifierFlags::command`. Reordering the enum would break this match.
ModifierFlags flag(KeyModifier modifier) { return ModifierFlags{1} << (16 + static_cast<int>(modifier)); }

// Walks the fixed list rather than the bits, so the output order is fixed and has no repeats. Bits
// outside 16 to 23 never match any modifier.
std::vector<KeyModifier> keyModifiers(ModifierFlags flags) {
    std::vector<KeyModifier> modifiers;
    for (KeyModifier modifier : allKeyModifiers) {
        if (flags & flag(modifier)) modifiers.push_back(modifier);
    }
    return modifiers;
}

// An empty span gives 0; a repeated modifier sets its bit only once.
ModifierFlags nsEventModifierFlags(std::span<const KeyModifier> modifiers) {
    ModifierFlags flags = 0;
    for (KeyModifier modifier : modifiers) flags |= flag(modifier);
    return flags;
}

bool operator==(const KeyEquivalent& a, const KeyEquivalent& b) {
    // Equal bytes settle the comparison without normalising. Otherwise both sides are put in NFC,
    // so a precomposed letter equals its decomposed form.
    return a.character == b.character || unicode::nfc(a.character) == unicode::nfc(b.character);
}

std::string description(const KeyEquivalent& key) {
    // Built once, on the first call. The search uses the canonical `==`, so an equivalent spelling
    // of a named key also gets its glyph.
    static const std::pair<KeyEquivalent, std::string_view> namedKeys[] = {
        {KeyEquivalent::upArrow(), "\u25B2"},      {KeyEquivalent::downArrow(), "\u25BC"},
        {KeyEquivalent::leftArrow(), "\u25C0"},    {KeyEquivalent::rightArrow(), "\u25B6"},
        {KeyEquivalent::escape(), "\u241B"},       {KeyEquivalent::deleteKey(), "\u232B"},
        {KeyEquivalent::deleteForward(), "\u2326"}, {KeyEquivalent::home(), "\u2196"},
        {KeyEquivalent::end(), "\u2198"},          {KeyEquivalent::pageUp(), "\u21DE"},
        {KeyEquivalent::pageDown(), "\u21DF"},     {KeyEquivalent::clear(), "\u2327"},
        {KeyEquivalent::tab(), "\u21E5"},          {KeyEquivalent::space(), "\u2423"},
        {KeyEquivalent::returnKey(), "\u23CE"},
    };
    for (const auto& [named, glyph] : namedKeys) {
        if (named == key) return std::string(glyph);
    }
    // For example, "l" is not a named key, so it shows as "L".
    return unicode::uppercased(key.character);
}

}  // namespace tolvane
