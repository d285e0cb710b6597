#pragma once
// What the editor and an extension say to each other over their channel
// (see `FrameChannel`), one JSON message per frame. The editor calls, the
// extension replies to each call with the call's identifier:
//
//   {"id": 1, "call": "commandDefinitions"}
//       {"id": 1, "commandDefinitions": [{"XCSourceEditorCommandClassName": ..., ...}]}
//   {"id": 2, "call": "perform", "commandIdentifier": ..., "className": ..., "buffer": <buffer>}
//       {"id": 2, "completion": {"error": <text, only when there is one>, "buffer": <buffer>}}
//   any call the extension cannot read:
//       {"id": 3, "refusal": <text>}
//
// <buffer>: {"lines": [<text> or {"object": <type name>}, ...],
//            "selections": [{"start": {"line", "column"}, "end": {...}}, ...],
//            "tabWidth", "indentationWidth", "usesTabsForIndentation", "contentUTI"}
//
// Reading refuses, as a `DecodingError`, messages with more than
// `maximumValues` JSON values (counted before anything is parsed, so a frame
// of tiny values cannot blow up memory), more than `maximumLines` lines or
// selections, or nesting deeper than the JSON reader's limit.
//
// Plain values and functions, safe to use from any thread.
#include "XCSourceEditorExtension.h"
#include "XCSourceTextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane::editor_protocol {

inline constexpr std::size_t maximumLines = 1'000'000;
inline constexpr std::size_t maximumValues = 3'000'000;

struct CommandDefinitionsCall {
    friend bool operator==(const CommandDefinitionsCall&, const CommandDefinitionsCall&) = default;
};

struct PerformCall {
    std::string commandIdentifier;
    // The runtime name of the class to create for the command.
    std::string className;
    XCSourceTextBufferContents buffer;

    friend bool operator==(const PerformCall&, const PerformCall&) = default;
};

struct EditorCall {
    std::int64_t id = 0;
    std::variant<CommandDefinitionsCall, PerformCall> call;

    friend bool operator==(const EditorCall&, const EditorCall&) = default;
};

struct CommandDefinitionsReply {
    std::vector<XCSourceEditorCommandDefinition> definitions;

    friend bool operator==(const CommandDefinitionsReply&, const CommandDefinitionsReply&) = default;
};

// The command called its completion handler; the buffer as it stood then.
struct CompletionReply {
    std::optional<std::string> error;
    XCSourceTextBufferContents buffer;

    friend bool operator==(const CompletionReply&, const CompletionReply&) = default;
};

// The call could not be read or carried out (an unknown class, say).
struct RefusalReply {
    std::string message;

    friend bool operator==(const RefusalReply&, const RefusalReply&) = default;
};

struct ExtensionReply {
    std::int64_t id = 0;
    std::variant<CommandDefinitionsReply, CompletionReply, RefusalReply> reply;

    friend bool operator==(const ExtensionReply&, const ExtensionReply&) = default;
};

// Compact JSON. Throws `EncodingError` for text that is not UTF-8.
std::string encode(const EditorCall& call);
std::string encode(const ExtensionReply& reply);

// Throw `DecodingError`.
EditorCall decodeCall(std::string_view message);
ExtensionReply decodeReply(std::string_view message);

// The "id" of a message that has one, also when the rest cannot be read.
std::optional<std::int64_t> messageIdentifier(std::string_view message);

}  // namespace tolvane::editor_protocol
