#pragma once
// The two kinds of shortcut in the settings: keyboard shortcuts of the host
// app's chat actions (with a built-in default per action) and the shell
// commands the user places in the Xcode extension's command slots.
//
// Plain values; each holder works on its own copy.
#include "AppFoundation.h"
#include "Coding.h"
#include "KeyEquivalentCoding.h"
#include "UUID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A key with the modifier keys to hold, in the order they are shown.
// JSON: {"key": <one-character string>, "modifiers": [<modifier names>]}.
class KeyboardShortcut {
public:
    static constexpr std::string_view codingTypeName = "KeyboardShortcut";

    KeyboardShortcut(KeyEquivalent key, std::vector<KeyModifier> modifiers)
        : key_(std::move(key)), modifiers_(std::move(modifiers)) {}

    const KeyEquivalent& key() const { return key_; }
    const std::vector<KeyModifier>& modifiers() const { return modifiers_; }

    // The modifiers' glyphs in order, then the key's display text, separated
    // by single spaces: "⌘ ⇧ L".
    std::string display() const;

    static KeyboardShortcut decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;

private:
    KeyEquivalent key_;
    std::vector<KeyModifier> modifiers_;
};

// The host app's chat actions that have a shortcut, stored by their names.
class KeyboardShortcutKey {
public:
    enum Case { addContextToCurrentChat, addContextToNewChat, dismissChat };

    static constexpr std::string_view codingTypeName = "KeyboardShortcutKey";

    constexpr KeyboardShortcutKey(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // The case whose name is exactly the text, or none.
    static std::optional<KeyboardShortcutKey> fromRawValue(std::string_view rawValue);
    // In declaration order.
    static std::span<const KeyboardShortcutKey> allCases();

    std::string_view rawValue() const;
    // ⌘ L, ⌘ ⇧ L and ⌘ ␛; built anew at each call.
    KeyboardShortcut defaultShortcut() const;

    static KeyboardShortcutKey decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

// The user's own shortcuts; an action without an entry uses its default.
// JSON: an object keyed by the actions' names; one unknown name fails the
// whole map.
using KeyboardShortcuts = std::map<KeyboardShortcutKey, KeyboardShortcut>;

template <>
struct Coding<KeyboardShortcuts> {
    static std::string typeName() { return "Dictionary<KeyboardShortcutKey, KeyboardShortcut>"; }
    static KeyboardShortcuts decode(const Decoder& decoder);
    static void encode(const KeyboardShortcuts& shortcuts, Encoder& encoder);
};

// The map's shortcut for the action, else the action's default.
KeyboardShortcut shortcutWithDefault(const KeyboardShortcuts& shortcuts, KeyboardShortcutKey key);

// A shell command offered as a command of the Xcode extension in one of its
// slots. Its `id` lives only in memory: every read from JSON draws a new one,
// so two reads of the same stored settings compare unequal.
// JSON: {"name", "command", "xcodeCommandIndex"}; `id` and `keyBinding` are
// never written, and ignored when read.
class UserDefinedXcodeShortcut {
public:
    static constexpr std::string_view codingTypeName = "UserDefinedXcodeShortcut";

    UserDefinedXcodeShortcut(UUID id, std::string name, std::string command,
                             std::optional<KeyboardShortcut> keyBinding, std::int64_t xcodeCommandIndex)
        : name(std::move(name)), command(std::move(command)), keyBinding(std::move(keyBinding)), id_(id),
          xcodeCommandIndex_(xcodeCommandIndex) {}
    // A new identifier and no key binding.
    UserDefinedXcodeShortcut(std::string name, std::string command, std::int64_t xcodeCommandIndex)
        : UserDefinedXcodeShortcut(UUID(), std::move(name), std::move(command), std::nullopt, xcodeCommandIndex) {}

    const UUID& id() const { return id_; }
    // The extension serves the slots 0 to 9; any integer is kept.
    std::int64_t xcodeCommandIndex() const { return xcodeCommandIndex_; }

    static UserDefinedXcodeShortcut decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const UserDefinedXcodeShortcut&, const UserDefinedXcodeShortcut&) = default;

    std::string name;
    std::string command;
    // Never stored.
    std::optional<KeyboardShortcut> keyBinding;

private:
    UUID id_;
    std::int64_t xcodeCommandIndex_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::KeyboardShortcutKey> {
    std::size_t operator()(tolvane::KeyboardShortcutKey key) const noexcept {
        return std::hash<std::string_view>{}(key.rawValue());
    }
};
