#include "KeyModifier.h"

#include "Unicode.h"

#include <utility>

namespace tolvane {

std::string_view name(KeyModifier modifier) {
    switch (modifier) {
    case KeyModifier::capsLock: return "capsLock";
    case KeyModifier::shift: return "shift";
    case KeyModifier::control: return "control";
    case KeyModifier::option: return "option";
    case KeyModifier::command: return "command";
    case KeyModifier::numericPad: return "numericPad";
    case KeyModifier::help: return "help";
    case KeyModifier::function: return "function";
    }
    return "shift";
}

std::optional<KeyModifier> keyModifier(std::string_view text) {
    for (KeyModifier modifier : allKeyModifiers) {
        if (name(modifier) == text) return modifier;
    }
    return std::nullopt;
}

std::string_view description(KeyModifier modifier) {
    switch (modifier) {
    case KeyModifier::capsLock: return "\u21EA";
    case KeyModifier::shift: return "\u21E7";
    case KeyModifier::control: return "\u2303";
    case KeyModifier::option: return "\u2325";
    case KeyModifier::command: return "\u2318";
    case KeyModifier::numericPad: return "Num";
    case KeyModifier::help: return "?";
    case KeyModifier::function: return "Fn";
    }
    return "";
}

KeyModifier Coding<KeyModifier>::decode(const Decoder& decoder) {
    auto modifier = keyModifier(decoder.decodeString());
    if (!modifier) throw decoder.dataCorruptedError("Cannot initialize KeyModifier from invalid String value.");
    return *modifier;
}

ModifierFlags flag(KeyModifier modifier) { return ModifierFlags{1} << (16 + static_cast<int>(modifier)); }

std::vector<KeyModifier> keyModifiers(ModifierFlags flags) {
    std::vector<KeyModifier> modifiers;
    for (KeyModifier modifier : allKeyModifiers) {
        if (flags & flag(modifier)) modifiers.push_back(modifier);
    }
    return modifiers;
}

ModifierFlags nsEventModifierFlags(std::span<const KeyModifier> modifiers) {
    ModifierFlags flags = 0;
    for (KeyModifier modifier : modifiers) flags |= flag(modifier);
    return flags;
}

bool operator==(const KeyEquivalent& a, const KeyEquivalent& b) {
    return a.character == b.character || unicode::nfc(a.character) == unicode::nfc(b.character);
}

std::string description(const KeyEquivalent& key) {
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
    return unicode::uppercased(key.character);
}

}  // namespace tolvane
