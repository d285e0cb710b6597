#include "SettingsServiceInterface.h"

#include "CodingTestSupport.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace tolvane::testing;

TEST(KeyEquivalentCoding, OneCharacterStringsOnly) {
    EXPECT_EQ(compactJSON(KeyEquivalent{"l"}), R"("l")");
    EXPECT_EQ(compactJSON(KeyEquivalent::escape()), R"("\u001b")");
    EXPECT_EQ(fromJSON<KeyEquivalent>(R"("\u001b")"), KeyEquivalent::escape());
    // One character is one grapheme cluster, whatever its byte count.
    EXPECT_EQ(fromJSON<KeyEquivalent>("\"e\xCC\x81\""), KeyEquivalent{"e\xCC\x81"});
    EXPECT_EQ(fromJSON<KeyEquivalent>("\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\""), KeyEquivalent{"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"});
    struct Case {
        std::string_view json;
        DecodingError::Kind kind;
    } cases[] = {{R"("")", dataCorrupted}, {R"("ab")", dataCorrupted}, {"7", typeMismatch}, {"null", valueNotFound}};
    for (const auto& c : cases) EXPECT_EQ(decodingFailure<KeyEquivalent>(c.json), c.kind) << c.json;
}

// Each default has its expected display text and JSON, and reading the JSON back gives the same
// shortcut. Modifiers are written in their stored order.
TEST(KeyboardShortcut, DefaultsDisplayAndEncodeAsStored) {
    struct Case {
        KeyboardShortcutKey key;
        std::string_view display;
        std::string_view json;
    } cases[] = {
        {KeyboardShortcutKey::addContextToCurrentChat, "\u2318 L", R"({"key":"l","modifiers":["command"]})"},
        {KeyboardShortcutKey::addContextToNewChat, "\u2318 \u21E7 L", R"({"key":"l","modifiers":["command","shift"]})"},
        {KeyboardShortcutKey::dismissChat, "\u2318 \u241B", R"({"key":"\u001b","modifiers":["command"]})"},
    };
    // The count check fails when a new action is added without a row below.
    ASSERT_EQ(KeyboardShortcutKey::allCases().size(), 3u);
    for (const auto& c : cases) {
        auto shortcut = c.key.defaultShortcut();
        EXPECT_EQ(shortcut.display(), c.display);
        EXPECT_EQ(compactJSON(shortcut), c.json);
        EXPECT_EQ(fromJSON<KeyboardShortcut>(c.json), shortcut);
    }
    // With no modifiers the display is the key alone; a repeated modifier shows its glyph twice.
    EXPECT_EQ(KeyboardShortcut(KeyEquivalent{"1"}, {}).display(), "1");
    EXPECT_EQ(KeyboardShortcut(KeyEquivalent{"k"}, {KeyModifier::option, KeyModifier::option}).display(),
              "\u2325 \u2325 K");
}

// A missing member is keyNotFound. A modifier name with the wrong casing, an empty key or a
// two-character key is dataCorrupted, and a string instead of a modifier list is typeMismatch.
TEST(KeyboardShortcut, MalformedObjectsFailToRead) {
    struct Case {
        std::string_view json;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"modifiers":[]})", keyNotFound},
        {R"({"key":"l"})", keyNotFound},
        {R"({"key":"l","modifiers":["Shift"]})", dataCorrupted},
        {R"({"key":"","modifiers":[]})", dataCorrupted},
        {R"({"key":"lk","modifiers":[]})", dataCorrupted},
        {R"({"key":"l","modifiers":"command"})", typeMismatch},
    };
    for (const auto& c : cases) EXPECT_EQ(decodingFailure<KeyboardShortcut>(c.json), c.kind) << c.json;
}

// Name lookup is exact. A map with one entry round-trips, while one unknown action name beside a
// valid one fails the whole map as dataCorrupted.
TEST(KeyboardShortcutKey, LookupAndMapsKeyedByAction) {
    EXPECT_EQ(KeyboardShortcutKey::fromRawValue("dismissChat"), KeyboardShortcutKey::dismissChat);
    EXPECT_FALSE(KeyboardShortcutKey::fromRawValue("DismissChat"));
    EXPECT_FALSE(KeyboardShortcutKey::fromRawValue(""));

    KeyboardShortcuts stored{{KeyboardShortcutKey::dismissChat, KeyboardShortcut(KeyEquivalent{"w"}, {KeyModifier::control})}};
    EXPECT_EQ(compactJSON(stored), R"({"dismissChat":{"key":"w","modifiers":["control"]}})");
    EXPECT_EQ(fromJSON<KeyboardShortcuts>(compactJSON(stored)), stored);
    EXPECT_EQ(decodingFailure<KeyboardShortcuts>(
                  R"({"dismissChat":{"key":"w","modifiers":[]},"closeChat":{"key":"w","modifiers":[]}})"),
              dataCorrupted);

    // With an empty map every action gets its default; the stored map overrides only dismissChat.
    for (auto key : KeyboardShortcutKey::allCases()) {
        EXPECT_EQ(shortcutWithDefault({}, key), key.defaultShortcut());
        EXPECT_EQ(shortcutWithDefault(stored, key),
                  key == KeyboardShortcutKey::dismissChat ? stored.at(key) : key.defaultShortcut());
    }
}

// Sorted output orders the three members alphabetically, and the plain encoder writes name,
// command, then slot. The key binding is never written.
TEST(UserDefinedXcodeShortcut, WritesThreeMembersAndDrawsANewIdentifierOnEveryRead) {
    UserDefinedXcodeShortcut shortcut(UUID(), "Format", "swift-format .", KeyboardShortcut(KeyEquivalent{"f"}, {}), 3);
    const std::string json = compactJSON(shortcut);
    EXPECT_EQ(json, R"({"command":"swift-format .","name":"Format","xcodeCommandIndex":3})");
    EXPECT_EQ(JSONEncoder().encode(shortcut), R"({"name":"Format","command":"swift-format .","xcodeCommandIndex":3})");

    // Each read draws a new identifier, so two reads differ from each other and from the source,
    // and the key binding reads back absent.
    auto first = fromJSON<UserDefinedXcodeShortcut>(json);
    auto second = fromJSON<UserDefinedXcodeShortcut>(json);
    EXPECT_NE(first.id(), second.id());
    EXPECT_NE(first, second);
    EXPECT_NE(first.id(), shortcut.id());
    EXPECT_EQ(first.name, "Format");
    EXPECT_EQ(first.command, "swift-format .");
    EXPECT_EQ(first.xcodeCommandIndex(), 3);
    EXPECT_FALSE(first.keyBinding);

    const std::string storedId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    // A stored id and keyBinding are ignored on read, and a negative slot is kept as it is.
    auto withId = fromJSON<UserDefinedXcodeShortcut>(
        R"({"id":")" + storedId + R"(","name":"a","command":"b","xcodeCommandIndex":-4,"keyBinding":{"key":"x"}})");
    EXPECT_NE(withId.id().uuidString(), storedId);
    EXPECT_EQ(withId.xcodeCommandIndex(), -4);

    // A missing member, a null name or a string slot must fail; any error kind is accepted.
    for (std::string_view bad : {R"({"command":"b","xcodeCommandIndex":1})", R"({"name":"a","xcodeCommandIndex":1})",
                                 R"({"name":"a","command":"b"})", R"({"name":null,"command":"b","xcodeCommandIndex":1})",
                                 R"({"name":"a","command":"b","xcodeCommandIndex":"1"})"}) {
        EXPECT_TRUE(decodingFailure<UserDefinedXcodeShortcut>(bad)) << bad;
    }
}

}  // namespace
}  // namespace tolvane
