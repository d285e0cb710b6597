#include "EditorProtocol.h"

#include "Coding.h"

#include <fmt/format.h>

namespace tolvane::editor_protocol {

namespace {

// An upper bound of the JSON values in a text: every value but the first
// follows a "[", "{", "," or ":" outside strings. Linear, allocates nothing.
std::size_t valueBound(std::string_view text) {
    std::size_t count = 1;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{' || c == ',' || c == ':') {
            ++count;
        }
    }
    return count;
}

nlohmann::ordered_json parseMessage(std::string_view message) {
    if (valueBound(message) > maximumValues)
        throw DecodingError::dataCorrupted(
            {{}, fmt::format("The message holds more than {} values.", maximumValues), std::nullopt});
    return parseJSON(message);
}

template <typename T>
std::vector<T> decodeBounded(const KeyedDecodingContainer& members, std::string_view key) {
    auto elements = members.nestedUnkeyedContainer(key);
    if (elements.count() > maximumLines)
        throw members.dataCorruptedError(key, fmt::format("More than {} elements.", maximumLines));
    std::vector<T> result;
    result.reserve(elements.count());
    while (!elements.isAtEnd()) result.push_back(elements.decode<T>());
    return result;
}

// The records' JSON forms, kept out of the public header.
struct Position {
    XCSourceTextPosition value;
    static Position decode(const Decoder& decoder) {
        auto members = decoder.container();
        return {{members.decode<std::int64_t>("line"), members.decode<std::int64_t>("column")}};
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("line", value.line);
        members.encode("column", value.column);
    }
};

struct Range {
    XCSourceTextRange value;
    static constexpr std::string_view codingTypeName = "XCSourceTextRange";
    static Range decode(const Decoder& decoder) {
        auto members = decoder.container();
        return {{members.decode<Position>("start").value, members.decode<Position>("end").value}};
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("start", Position{value.start});
        members.encode("end", Position{value.end});
    }
};

struct Line {
    XCSourceTextLine value;
    static constexpr std::string_view codingTypeName = "Line";
    static Line decode(const Decoder& decoder) {
        if (decoder.json().is_string()) return {decoder.decodeString()};
        return {XCSourceTextBufferObject{decoder.container().decode<std::string>("object")}};
    }
    void encode(Encoder& encoder) const {
        if (const auto* text = std::get_if<std::string>(&value)) {
            encoder.encodeString(*text);
        } else {
            encoder.container().encode("object", std::get<XCSourceTextBufferObject>(value).typeName);
        }
    }
};

struct Buffer {
    XCSourceTextBufferContents value;
    static Buffer decode(const Decoder& decoder) {
        auto members = decoder.container();
        XCSourceTextBufferContents contents;
        for (Line& line : decodeBounded<Line>(members, "lines")) contents.lines.push_back(std::move(line.value));
        for (const Range& range : decodeBounded<Range>(members, "selections")) contents.selections.push_back(range.value);
        contents.tabWidth = members.decode<std::int64_t>("tabWidth");
        contents.indentationWidth = members.decode<std::int64_t>("indentationWidth");
        contents.usesTabsForIndentation = members.decode<bool>("usesTabsForIndentation");
        contents.contentUTI = members.decode<std::string>("contentUTI");
        return {std::move(contents)};
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        auto lines = members.nestedUnkeyedContainer("lines");
        for (const XCSourceTextLine& line : value.lines) lines.encode(Line{line});
        auto selections = members.nestedUnkeyedContainer("selections");
        for (const XCSourceTextRange& range : value.selections) selections.encode(Range{range});
        members.encode("tabWidth", value.tabWidth);
        members.encode("indentationWidth", value.indentationWidth);
        members.encode("usesTabsForIndentation", value.usesTabsForIndentation);
        members.encode("contentUTI", value.contentUTI);
    }
};

struct Definition {
    XCSourceEditorCommandDefinition value;
    static constexpr std::string_view codingTypeName = "XCSourceEditorCommandDefinition";
    static Definition decode(const Decoder& decoder) {
        Definition definition;
        decoder.container().forEachMember([&](const std::string& key, const Decoder& member) {
            definition.value.emplace(key, member.decodeString());
        });
        return definition;
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        for (const auto& [key, text] : value) members.encode(key, text);
    }
};

struct Call {
    EditorCall value;
    static Call decode(const Decoder& decoder) {
        auto members = decoder.container();
        const auto id = members.decode<std::int64_t>("id");
        const auto call = members.decode<std::string>("call");
        if (call == "commandDefinitions") return {{id, CommandDefinitionsCall{}}};
        if (call == "perform") {
            return {{id, PerformCall{members.decode<std::string>("commandIdentifier"),
                                     members.decode<std::string>("className"),
                                     members.decode<Buffer>("buffer").value}}};
        }
        throw members.dataCorruptedError("call", "Unknown call.");
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("id", value.id);
        if (const auto* perform = std::get_if<PerformCall>(&value.call)) {
            members.encode("call", "perform");
            members.encode("commandIdentifier", perform->commandIdentifier);
            members.encode("className", perform->className);
            members.encode("buffer", Buffer{perform->buffer});
        } else {
            members.encode("call", "commandDefinitions");
        }
    }
};

struct Completion {
    CompletionReply value;
    static Completion decode(const Decoder& decoder) {
        auto members = decoder.container();
        return {{members.decodeIfPresent<std::string>("error"), members.decode<Buffer>("buffer").value}};
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encodeIfPresent("error", value.error);
        members.encode("buffer", Buffer{value.buffer});
    }
};

struct Reply {
    ExtensionReply value;
    static Reply decode(const Decoder& decoder) {
        auto members = decoder.container();
        const auto id = members.decode<std::int64_t>("id");
        if (members.contains("commandDefinitions")) {
            CommandDefinitionsReply definitions;
            for (Definition& definition : decodeBounded<Definition>(members, "commandDefinitions"))
                definitions.definitions.push_back(std::move(definition.value));
            return {{id, std::move(definitions)}};
        }
        if (members.contains("completion")) return {{id, members.decode<Completion>("completion").value}};
        if (members.contains("refusal")) return {{id, RefusalReply{members.decode<std::string>("refusal")}}};
        throw decoder.dataCorruptedError("The reply is none of the known kinds.");
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("id", value.id);
        std::visit(
            [&](const auto& reply) {
                using R = std::decay_t<decltype(reply)>;
                if constexpr (std::is_same_v<R, CommandDefinitionsReply>) {
                    auto definitions = members.nestedUnkeyedContainer("commandDefinitions");
                    for (const auto& definition : reply.definitions) definitions.encode(Definition{definition});
                } else if constexpr (std::is_same_v<R, CompletionReply>) {
                    members.encode("completion", Completion{reply});
                } else {
                    members.encode("refusal", reply.message);
                }
            },
            value.reply);
    }
};

}  // namespace

std::string encode(const EditorCall& call) { return JSONEncoder().encode(Call{call}); }

std::string encode(const ExtensionReply& reply) { return JSONEncoder().encode(Reply{reply}); }

EditorCall decodeCall(std::string_view message) {
    return JSONDecoder().decodeFromJSON<Call>(parseMessage(message)).value;
}

ExtensionReply decodeReply(std::string_view message) {
    return JSONDecoder().decodeFromJSON<Reply>(parseMessage(message)).value;
}

std::optional<std::int64_t> messageIdentifier(std::string_view message) {
    try {
        const auto document = parseMessage(message);
        return JSONDecoder().decodeFromJSON<std::int64_t>(document.at("id"));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tolvane::editor_protocol
