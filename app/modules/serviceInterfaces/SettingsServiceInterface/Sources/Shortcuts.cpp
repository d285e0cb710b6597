/*
 * Encodes, decodes and looks up the shortcut values of the settings. A key equivalent is read as a
 * string and accepted only when it is one grapheme cluster; a keyboard shortcut is an object of
 * that key and its modifier list. Every name-based operation on an action key goes through one
 * enumeration table, and the table also gives the raw names that the shortcut map uses as its
 * member names. An action missing from the map falls back to a default shortcut built on demand.
 * An Xcode command shortcut keeps only its name, command and slot in JSON, so each read gives it a
 * fresh identifier and no key binding.
 */
#include "Shortcuts.h"

#include "Unicode.h"

namespace tolvane {

// The length check counts grapheme clusters, not bytes, so a multi-byte character passes; an empty
// string (0) or "ab" (2) fails as dataCorrupted.
KeyEquivalent Coding<KeyEquivalent>::decode(const Decoder& decoder) {
    std::string character = decoder.decodeString();
    if (unicode::graphemeCount(character) != 1) {
        throw decoder.dataCorruptedError("A key equivalent must be exactly one character.");
    }
    return KeyEquivalent{std::move(character)};
}

// Each modifier's glyph is followed by one space and the key's text comes last, so there is never
// a trailing space. No modifiers yields only the key, and a repeated modifier is shown each time:
// option twice gives "⌥ ⌥ K".
std::string KeyboardShortcut::display() const {
    std::string text;
    for (KeyModifier modifier : modifiers_) {
        text += description(modifier);
        text += ' ';
    }
    return text + description(key_);
}

// The key is decoded into a local first because the evaluation order of function arguments is
// unspecified; this keeps "key" read before "modifiers". A missing member fails as keyNotFound,
// and the modifiers keep their stored order.
KeyboardShortcut KeyboardShortcut::decode(const Decoder& decoder) {
    auto members = decoder.container();
    auto key = members.decode<KeyEquivalent>("key");
    return KeyboardShortcut(std::move(key), members.decode<std::vector<KeyModifier>>("modifiers"));
}

// Members are written key first, so an encoder that does not sort keys emits them in this order.
void KeyboardShortcut::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("key", key_);
    members.encode("modifiers", modifiers_);
}

namespace {

// One row per case, with raw names equal to the case names. Lookup, listing, coding and the
// std::hash specialisation all read this table, so a new case needs a row here and a branch in
// defaultShortcut.
constexpr auto shortcutKeys = enumerationTable<RawValueRow<KeyboardShortcutKey>>("KeyboardShortcutKey", {
    {KeyboardShortcutKey::addContextToCurrentChat, "addContextToCurrentChat"},
    {KeyboardShortcutKey::addContextToNewChat, "addContextToNewChat"},
    {KeyboardShortcutKey::dismissChat, "dismissChat"},
});

}  // namespace

// Matching is exact and case-sensitive: "DismissChat" and "" both give none.
std::optional<KeyboardShortcutKey> KeyboardShortcutKey::fromRawValue(std::string_view rawValue) {
    return shortcutKeys.fromRawValue(rawValue);
}

std::span<const KeyboardShortcutKey> KeyboardShortcutKey::allCases() { return shortcutKeys.allCases(); }

std::string_view KeyboardShortcutKey::rawValue() const { return shortcutKeys.rawValue(*this); }

// The switch handles all three cases; the final return runs only when value_ holds none of them,
// and it yields "l" with no modifiers.
KeyboardShortcut KeyboardShortcutKey::defaultShortcut() const {
    switch (value_) {
        case addContextToCurrentChat: return KeyboardShortcut(KeyEquivalent{"l"}, {KeyModifier::command});
        case addContextToNewChat:
            return KeyboardShortcut(KeyEquivalent{"l"}, {KeyModifier::command, KeyModifier::shift});
        case dismissChat: return KeyboardShortcut(KeyEquivalent::escape(), {KeyModifier::command});
    }
    return KeyboardShortcut(KeyEquivalent{"l"}, {});
}

KeyboardShortcutKey KeyboardShortcutKey::decode(const Decoder& decoder) { return shortcutKeys.decode(decoder); }

void KeyboardShortcutKey::encode(Encoder& encoder) const { shortcutKeys.encode(*this, encoder); }

// Each member name must be an action's raw name. One unknown name throws dataCorrupted for that
// member, and the whole map fails. insert_or_assign means that if a name is yielded twice, the
// later value wins.
KeyboardShortcuts Coding<KeyboardShortcuts>::decode(const Decoder& decoder) {
    KeyboardShortcuts shortcuts;
    auto members = decoder.container();
    members.forEachMember([&](const std::string& name, const Decoder& value) {
        auto key = KeyboardShortcutKey::fromRawValue(name);
        if (!key) {
            throw members.dataCorruptedError(name, "Cannot initialize KeyboardShortcutKey from invalid String value.");
        }
        shortcuts.insert_or_assign(*key, value.decode<KeyboardShortcut>());
    });
    return shortcuts;
}

// The map orders keys by their Case values, so members are emitted in declaration order unless the
// encoder sorts them.
void Coding<KeyboardShortcuts>::encode(const KeyboardShortcuts& shortcuts, Encoder& encoder) {
    auto members = encoder.container();
    for (const auto& [key, shortcut] : shortcuts) members.encode(key.rawValue(), shortcut);
}

// The default is built fresh on each miss, so callers get a value and never a reference into the
// map.
KeyboardShortcut shortcutWithDefault(const KeyboardShortcuts& shortcuts, KeyboardShortcutKey key) {
    auto found = shortcuts.find(key);
    return found == shortcuts.end() ? key.defaultShortcut() : found->second;
}

// All three members are required. Any "id" or "keyBinding" in the JSON is ignored, and a new UUID
// is drawn, so two reads of the same text compare unequal.
UserDefinedXcodeShortcut UserDefinedXcodeShortcut::decode(const Decoder& decoder) {
    auto members = decoder.container();
    auto name = members.decode<std::string>("name");
    auto command = members.decode<std::string>("command");
    auto index = members.decode<std::int64_t>("xcodeCommandIndex");
    return UserDefinedXcodeShortcut(UUID(), std::move(name), std::move(command), std::nullopt, index);
}

// Only three members are written, so the identifier and the key binding do not survive a round
// trip.
void UserDefinedXcodeShortcut::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("name", name);
    members.encode("command", command);
    members.encode("xcodeCommandIndex", xcodeCommandIndex_);
}

}  // namespace tolvane
