#pragma once
// The envelope of every request the extension sends to the host app, and the
// inputs and replies that carry nothing.
//
// JSON: {"command": <ExtensionCommandName>, "input": <the input's own form>},
// keys written in this order; both are required when read. Plain values,
// safe to share between threads.
#include "ExtensionCommandName.h"

#include "Coding.h"

#include <string>
#include <utility>

namespace tolvane {

template <typename Input>
struct RequestFromXcodeExtension {
    RequestFromXcodeExtension(ExtensionCommandName command, Input input) : command(command), input(std::move(input)) {}

    ExtensionCommandName command;
    Input input;

    static RequestFromXcodeExtension decode(const Decoder& decoder)
        requires Decodable<Input>
    {
        const auto members = decoder.container();
        auto command = members.decode<ExtensionCommandName>("command");
        return RequestFromXcodeExtension(command, members.decode<Input>("input"));
    }

    void encode(Encoder& encoder) const
        requires Encodable<Input>
    {
        auto members = encoder.container();
        members.encode("command", command);
        members.encode("input", input);
    }
};

// The input of "getQueuedInput". Written as {}; reading takes any JSON value.
struct EmptyInput {
    friend bool operator==(EmptyInput, EmptyInput) = default;
    static EmptyInput decode(const Decoder&) { return {}; }
    void encode(Encoder& encoder) const { encoder.container(); }
};

// The reply of "executeUserDefinedShortcut" and "sendResult", which nobody
// reads. Written as {}; reading takes any JSON value.
struct EmptyResponse {
    friend bool operator==(EmptyResponse, EmptyResponse) = default;
    static EmptyResponse decode(const Decoder&) { return {}; }
    void encode(Encoder& encoder) const { encoder.container(); }
};

// The input of "executeUserDefinedShortcut": which shortcut, and its shell
// command. JSON: {"shortcutId": ..., "shellCommand": ...}, both required.
struct UserDefinedXcodeShortcutExecutionInput {
    std::string shortcutId;
    std::string shellCommand;

    friend bool operator==(const UserDefinedXcodeShortcutExecutionInput&,
                           const UserDefinedXcodeShortcutExecutionInput&) = default;

    static UserDefinedXcodeShortcutExecutionInput decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

}  // namespace tolvane
