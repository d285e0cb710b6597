#pragma once
// Modifier keys and key equivalents of keyboard shortcuts.
//
// `KeyModifier` is stored by its name ("capsLock" ... "function") and shown by
// its glyph; it converts to and from the platform's modifier-flag bits.
// `KeyEquivalent` is the key of a shortcut: one character, with named
// constants for the special keys (their private-use code points are the
// platform's). All values; safe to use from any thread.
#include "Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class KeyModifier { capsLock, shift, control, option, command, numericPad, help, function };

inline constexpr std::array<KeyModifier, 8> allKeyModifiers{
    KeyModifier::capsLock,   KeyModifier::shift, KeyModifier::control,  KeyModifier::option,
    KeyModifier::command,    KeyModifier::numericPad, KeyModifier::help, KeyModifier::function};

// The stored name.
std::string_view name(KeyModifier modifier);
// The modifier with exactly this name, or none.
std::optional<KeyModifier> keyModifier(std::string_view name);
// The glyph shown for it ("⇧", "⌘", "Num", ...).
std::string_view description(KeyModifier modifier);

// JSON form: the name as a string; any other string fails as data corrupted.
template <>
struct Coding<KeyModifier> {
    static std::string typeName() { return "KeyModifier"; }
    static KeyModifier decode(const Decoder& decoder);
    static void encode(KeyModifier modifier, Encoder& encoder) { encoder.encodeString(name(modifier)); }
};

// The platform's modifier-flag set.
using ModifierFlags = std::uint64_t;

namespace modifierFlags {
inline constexpr ModifierFlags capsLock = 1ull << 16;
inline constexpr ModifierFlags shift = 1ull << 17;
inline constexpr ModifierFlags control = 1ull << 18;
inline constexpr ModifierFlags option = 1ull << 19;
inline constexpr ModifierFlags command = 1ull << 20;
inline constexpr ModifierFlags numericPad = 1ull << 21;
inline constexpr ModifierFlags help = 1ull << 22;
inline constexpr ModifierFlags function = 1ull << 23;
}  // namespace modifierFlags

// The modifier's bit.
ModifierFlags flag(KeyModifier modifier);
// The modifiers whose bits are set, each once, in declaration order (caps
// lock first, function last); other bits are ignored.
std::vector<KeyModifier> keyModifiers(ModifierFlags flags);
// The OR of the modifiers' bits.
ModifierFlags nsEventModifierFlags(std::span<const KeyModifier> modifiers);

// The key of a shortcut: one character (UTF-8). Equal when canonically
// equivalent.
struct KeyEquivalent {
    std::string character;

    static KeyEquivalent upArrow() { return {"\uF700"}; }
    static KeyEquivalent downArrow() { return {"\uF701"}; }
    static KeyEquivalent leftArrow() { return {"\uF702"}; }
    static KeyEquivalent rightArrow() { return {"\uF703"}; }
    static KeyEquivalent escape() { return {"\x1B"}; }
    static KeyEquivalent deleteKey() { return {"\x08"}; }
    static KeyEquivalent deleteForward() { return {"\uF728"}; }
    static KeyEquivalent home() { return {"\uF729"}; }
    static KeyEquivalent end() { return {"\uF72B"}; }
    static KeyEquivalent pageUp() { return {"\uF72C"}; }
    static KeyEquivalent pageDown() { return {"\uF72D"}; }
    static KeyEquivalent clear() { return {"\uF739"}; }
    static KeyEquivalent tab() { return {"\t"}; }
    static KeyEquivalent space() { return {" "}; }
    static KeyEquivalent returnKey() { return {"\r"}; }

    friend bool operator==(const KeyEquivalent& a, const KeyEquivalent& b);
};

// The display text: the glyph of a named key ("▲", "⏎", ...), else the
// character in upper case ("l" shows as "L").
std::string description(const KeyEquivalent& key);

}  // namespace tolvane
