// The protocol between the extension and the host app: every message's exact
// bytes when written, and what each edge case reads as.
#include "SharedValuesFoundation.h"

#include "Coding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvane {
namespace {

// A file change as the host app sends it: one line replaced, a selection.
constexpr std::string_view fileChangeJSON =
    R"({"filePath":"file:\/\/\/work\/main.swift","oldContent":"let a = 1\n","suggestedNewContent":"let a = 2\n",)"
    R"("selectedChange":[{"removed":{"oldLine":0,"characterRange":[0,10],"content":"let a = 1\n"}},)"
    R"({"added":{"newLine":0,"characterRange":[0,10],"content":"let a = 2\n"}}],"id":"E1",)"
    R"("newSelections":[{"start":{"line":0,"column":4},"end":{"line":0,"column":5}}]})";

// Decodes the sample afresh on every call. If the sample stops matching FileChange's JSON form,
// this throws and fails each case that uses it.
FileChange fileChange() { return JSONDecoder().decode<FileChange>(fileChangeJSON); }

// Writes with the library's JSON encoder, which escapes "/" as "\/", as the expected strings below
// show.
template <typename T>
std::string encoded(const T& value) {
    return JSONEncoder().encode(value);
}

// One expected write. The lambda encodes only when the loop calls it, so a throw inside one ends
// the whole test at that entry.
struct EncodingCase {
    std::string name;
    std::function<std::string()> encode;
    std::string expected;
};

// Whole strings are compared, so keys must appear in exactly the order each encode method writes
// them.
TEST(ExtensionMessages, EachValueIsWrittenAsExactlyTheseBytes) {
    // Aggregate order: tabSize 4, indentSize 2, no tabs, uti "public.swift-source".
    const FileFormattingMetadata swiftMetadata{4, 2, false, "public.swift-source"};
    const std::vector<EncodingCase> cases{
        {"getQueuedInput envelope",
         [] { return encoded(RequestFromXcodeExtension(ExtensionCommandName::getQueuedInput, EmptyInput())); },
         R"({"command":"getQueuedInput","input":{}})"},
        {"shortcut envelope, slashes escaped",
         [] {
             // Class template argument deduction gives
             // RequestFromXcodeExtension<UserDefinedXcodeShortcutExecutionInput> from the
             // constructor's arguments.
             return encoded(RequestFromXcodeExtension(
                 ExtensionCommandName::executeUserDefinedShortcut,
                 UserDefinedXcodeShortcutExecutionInput{"user_defined_shortcut_3", "cd /tmp && make \"all\""}));
         },
         R"({"command":"executeUserDefinedShortcut","input":{"shortcutId":"user_defined_shortcut_3","shellCommand":"cd \/tmp && make \"all\""}})"},
        {"sendResult envelope, successful edit",
         [] {
             // The result is the envelope's input, so its own "type" tag ends up nested under
             // "input".
             return encoded(RequestFromXcodeExtension(ExtensionCommandName::sendResult,
                                                      ExtensionResult::applyEditResult({})));
         },
         R"({"command":"sendResult","input":{"type":"applyEditResult","success":true}})"},
        {"failed edit",
         [] { return encoded(ExtensionResult::applyEditResult(std::unexpected(ExtensionError("Line 3 differs")))); },
         R"({"type":"applyEditResult","error":"Line 3 differs"})"},
        {"formatting metadata",
         [&] { return encoded(ExtensionResult::formattingMetadataResult(swiftMetadata)); },
         R"({"type":"formattingMetadataResult","metadata":{"tabSize":4,"indentSize":2,"usesTabsForIndentation":false,"uti":"public.swift-source"}})"},
        {"failed formatting metadata",
         [] { return encoded(ExtensionResult::formattingMetadataResult(std::unexpected(ExtensionError("")))); },
         R"({"type":"formattingMetadataResult","error":""})"},
        {"reload result", [] { return encoded(ExtensionResult::reloadSettingsResult()); },
         R"({"type":"reloadSettingsResult"})"},
        {"metadata without uti", [] { return encoded(FileFormattingMetadata{8, 8, true, std::nullopt}); },
         R"({"tabSize":8,"indentSize":8,"usesTabsForIndentation":true})"},
        {"applyEdit work item", [] { return encoded(ExtensionInput::applyEdit(fileChange())); },
         R"({"type":"applyEdit","fileChange":)" + encoded(fileChange()) + "}"},
        {"error work item", [] { return encoded(ExtensionInput::error("Quota reached")); },
         R"({"type":"error","error":"Quota reached"})"},
        {"reload work item", [] { return encoded(ExtensionInput::reloadSettings()); }, R"({"type":"reloadSettings"})"},
        {"formatting work item", [] { return encoded(ExtensionInput::getFormattingMetadata()); },
         R"({"type":"getFormattingMetadata"})"},
        {"extension error", [] { return encoded(ExtensionError("boom")); }, R"({"message":"boom"})"},
        {"confirmation", [] { return encoded(FileChangeConfirmation{"E1", std::nullopt}); }, R"({"id":"E1"})"},
        {"failed confirmation", [] { return encoded(FileChangeConfirmation{"E1", "gone"}); },
         R"({"id":"E1","error":"gone"})"},
        {"empty response", [] { return encoded(EmptyResponse()); }, "{}"},
    };
    // The case name streamed after the check labels the entry that failed.
    for (const auto& entry : cases) EXPECT_EQ(entry.encode(), entry.expected) << entry.name;
}

// What a decoding gave: the value written back, or how it failed (kind, the
// dotted path with a missing key appended, and the developer text).
template <typename T>
std::string readBack(std::string_view json) {
    // On success the decoded value is written again. What is compared is therefore its normalised
    // form: unknown keys, nulls for optional keys and the input's key order all disappear.
    try {
        return encoded(JSONDecoder().decode<T>(json));
    } catch (const DecodingError& error) {
        CodingPath path = error.context().codingPath;
        // A key-not-found error carries the missing key apart from its path. Appending it makes
        // the path end at that key, for example ".fileChange" plus "filePath" gives
        // ".fileChange.filePath".
        if (error.key()) path.push_back(*error.key());
        // This list is indexed by the enum value of the kind, so it must follow the order of
        // DecodingError's kinds.
        constexpr const char* kinds[] = {"type mismatch", "value not found", "key not found", "data corrupted"};
        return std::string(kinds[static_cast<int>(error.kind())]) + " at '" + dottedCodingPath(path) +
               "': " + error.context().debugDescription;
    }
}

// One input text and the reader to apply to it. The expected text is either the value written back
// or the failure line that readBack builds.
struct DecodingCase {
    std::string json;
    std::function<std::string(std::string_view)> read;
    std::string expected;
};

TEST(ExtensionMessages, EdgeCasesReadAsTheProtocolSays) {
    // Each reader is an instance of the readBack template, copied into the std::function of every
    // case that uses it.
    const auto input = readBack<ExtensionInput>;
    const auto result = readBack<ExtensionResult>;
    const auto metadata = readBack<FileFormattingMetadata>;
    const auto response = readBack<EmptyResponse>;
    const auto envelope = readBack<RequestFromXcodeExtension<EmptyInput>>;
    const auto shortcut = readBack<UserDefinedXcodeShortcutExecutionInput>;
    // Taken together, the cases show the following. Extra keys are ignored. Null counts as absent
    // for an optional key but fails a required one: {"type":"error","error":null} gives value not
    // found because the error work item needs its text. Tags are case-sensitive. A top-level array
    // fails with an empty path.
    const std::vector<DecodingCase> cases{
        // Work items.
        {R"({"type":"applyEdit"})", input, R"(key not found at '.fileChange': No value associated with key "fileChange".)"},
        {R"({"fileChange":{},"type":"reloadSettings"})", input, R"({"type":"reloadSettings"})"},
        {R"({"type":"getFormattingMetadata","error":"ignored"})", input, R"({"type":"getFormattingMetadata"})"},
        {R"({"type":"ReloadSettings"})", input, "data corrupted at '.type': Unknown extension input type: ReloadSettings"},
        {R"({"error":"m"})", input, R"(key not found at '.type': No value associated with key "type".)"},
        {R"({"type":3})", input, "type mismatch at '.type': Expected to decode String but found a number instead."},
        {R"({"type":"error","error":"m","fileChange":null})", input, R"({"type":"error","error":"m"})"},
        {R"({"type":"error","error":null})", input, "value not found at '.error': Expected String value but found null instead."},
        {R"({"type":"applyEdit","fileChange":)" + std::string(fileChangeJSON) + "}", input,
         R"({"type":"applyEdit","fileChange":)" + encoded(fileChange()) + "}"},
        {R"({"type":"applyEdit","fileChange":{"id":"E1"}})", input,
         R"(key not found at '.fileChange.filePath': No value associated with key "filePath".)"},
        {"[]", input, "type mismatch at '': Expected to decode Dictionary<String, Any> but found an array instead."},
        // Results.
        {R"({"type":"applyEditResult"})", result, R"({"type":"applyEditResult","success":true})"},
        {R"({"type":"applyEditResult","success":false})", result, R"({"type":"applyEditResult","success":true})"},
        {R"({"type":"applyEditResult","error":null})", result, R"({"type":"applyEditResult","success":true})"},
        {R"({"type":"applyEditResult","error":""})", result, R"({"type":"applyEditResult","error":""})"},
        {R"({"type":"formattingMetadataResult","error":"e","metadata":"never read"})", result,
         R"({"type":"formattingMetadataResult","error":"e"})"},
        {R"({"type":"formattingMetadataResult"})", result,
         R"(key not found at '.metadata': No value associated with key "metadata".)"},
        {R"({"type":"formattingMetadataResult","metadata":{"tabSize":4,"indentSize":4,"usesTabsForIndentation":true}})",
         result, R"({"type":"formattingMetadataResult","metadata":{"tabSize":4,"indentSize":4,"usesTabsForIndentation":true}})"},
        {R"({"type":"mystery"})", result, "data corrupted at '.type': Unknown extension result type: mystery"},
        // Metadata.
        {R"({"uti":null,"usesTabsForIndentation":true,"indentSize":4,"tabSize":4})", metadata,
         R"({"tabSize":4,"indentSize":4,"usesTabsForIndentation":true})"},
        {R"({"indentSize":4,"usesTabsForIndentation":true})", metadata,
         R"(key not found at '.tabSize': No value associated with key "tabSize".)"},
        {R"({"tabSize":4.5,"indentSize":4,"usesTabsForIndentation":true})", metadata,
         "data corrupted at '.tabSize': Parsed JSON number does not fit in Int."},
        // Replies nobody reads.
        {"{}", response, "{}"},
        {"null", response, "{}"},
        {R"("text")", response, "{}"},
        {"[1,2]", response, "{}"},
        // Envelopes and inputs.
        {R"({"input":null,"command":"sendResult"})", envelope, R"({"command":"sendResult","input":{}})"},
        {R"({"command":"getQueued","input":{}})", envelope,
         "data corrupted at '.command': Cannot initialize ExtensionCommandName from invalid String value."},
        {R"({"command":"getQueuedInput"})", envelope, R"(key not found at '.input': No value associated with key "input".)"},
        {R"({"shortcutId":"user_defined_shortcut_0"})", shortcut,
         R"(key not found at '.shellCommand': No value associated with key "shellCommand".)"},
        {R"({"shellCommand":"","shortcutId":"user_defined_shortcut_0","extra":1})", shortcut,
         R"({"shortcutId":"user_defined_shortcut_0","shellCommand":""})"},
    };
    // The input text labels a failing entry, since several cases share one reader.
    for (const auto& entry : cases) EXPECT_EQ(entry.read(entry.json), entry.expected) << entry.json;
}

// Checks the decoded payloads directly rather than through a new encode. The file change must
// equal a fresh decode of the sample, and a failed edit must keep its exact message.
TEST(ExtensionMessages, ValuesThatAreReadKeepWhatTheyCarry) {
    const auto edit = JSONDecoder().decode<ExtensionInput>(R"({"type":"applyEdit","fileChange":)" +
                                                            std::string(fileChangeJSON) + "}");
    // ASSERT stops the test here, so the next line never dereferences a null returned by as().
    ASSERT_NE(edit.as<ExtensionInput::ApplyEdit>(), nullptr);
    EXPECT_EQ(edit.as<ExtensionInput::ApplyEdit>()->fileChange, fileChange());
    EXPECT_EQ(edit.type(), "applyEdit");

    const auto failed = JSONDecoder().decode<ExtensionResult>(R"({"type":"applyEditResult","error":"Line 2"})");
    ASSERT_NE(failed.as<ExtensionResult::ApplyEditResult>(), nullptr);
    EXPECT_EQ(failed.as<ExtensionResult::ApplyEditResult>()->outcome, std::unexpected(ExtensionError("Line 2")));

    // "uti": null and no "uti" at all are one value.
    EXPECT_EQ(JSONDecoder().decode<FileFormattingMetadata>(
                  R"({"tabSize":2,"indentSize":2,"usesTabsForIndentation":false,"uti":null})"),
              JSONDecoder().decode<FileFormattingMetadata>(R"({"tabSize":2,"indentSize":2,"usesTabsForIndentation":false})"));
    // An empty uti is a present value and is written as "uti":"". It therefore differs from a
    // missing one, even though a null reads as missing.
    EXPECT_NE((FileFormattingMetadata{2, 2, false, ""}), (FileFormattingMetadata{2, 2, false, std::nullopt}));
}

// allCases() must yield the names in the order checked below. Each raw value must map back to its
// own name, and the hashed set proves that all three are distinct.
TEST(ExtensionMessages, NamesAndConstants) {
    std::vector<std::string_view> names;
    for (auto name : ExtensionCommandName::allCases()) {
        names.push_back(name.rawValue());
        EXPECT_EQ(ExtensionCommandName::fromRawValue(name.rawValue()), name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"executeUserDefinedShortcut", "getQueuedInput", "sendResult"}));
    // Raw values match exactly, so a capitalised name gives no command.
    EXPECT_EQ(ExtensionCommandName::fromRawValue("GetQueuedInput"), std::nullopt);
    const std::unordered_set<ExtensionCommandName> distinct(ExtensionCommandName::allCases().begin(),
                                                            ExtensionCommandName::allCases().end());
    EXPECT_EQ(distinct.size(), 3u);

    // Action names are case-sensitive as well: "Kiv" maps to kiv, while "kiv" maps to nothing.
    EXPECT_EQ(ExtensionActionName(ExtensionActionName::kiv).rawValue(), "Kiv");
    EXPECT_EQ(ExtensionActionName::fromRawValue("Kiv"), ExtensionActionName::kiv);
    EXPECT_EQ(ExtensionActionName::fromRawValue("kiv"), std::nullopt);
    // These pin the shared key's text and the constants' values that both sides depend on.
    EXPECT_EQ(SharedKeys::pointReleaseXcodeExtensionToDebugApp, "pointReleaseXcodeExtensionToDebugApp");
    EXPECT_EQ(ExtensionTimeout::applyFileChangeTimeout, 2.0);
    EXPECT_EQ(UserDefinedXcodeShortcutLimits::maxShortcuts, 10);
}

}  // namespace
}  // namespace tolvane
