/*
 * Turns editor calls and extension replies into compact JSON text and back. Encoding writes
 * straight through a `JSONStreamWriter`, first reserving a size estimate from `textSizeBound` when
 * a buffer travels. Decoding counts the values in the raw text with `valueBound` and refuses
 * oversized messages before parsing. It then hands the parsed document to `JSONDecoder` with the
 * file-local wrappers (`Call`, `Reply`, `Buffer` and the rest), whose static `decode` functions
 * read each member and keep the public record in `value`. `messageIdentifier` reads only "id" and
 * turns every failure into none, so a caller can still answer a message it could not decode.
 */
#include "EditorProtocol.h"

#include "Coding.h"
#include "JSONDocument.h"

#include <fmt/format.h>

namespace tolvane::editor_protocol {

namespace {

// An upper bound of the JSON values in a text: every value but the first
// follows a "[", "{", "," or ":" outside strings. Linear, allocates nothing.
std::size_t valueBound(std::string_view text) {
    // Starts at 1 for the top-level value, the one value that follows no delimiter.
    std::size_t count = 1;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // string; delimiters inside strings are never counted.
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
            // Keys are counted too, so this bounds values from above. Example: {"a":[1,2]} counts
            // 1 + "{", ":", "[", "," = 5, which matches the object, the key, the array and the two
            // numbers.
            ++count;
        }
    }
    return count;
}

nlohmann::ordered_json parseMessage(std::string_view message) {
    // The bound is taken on the raw text, before `parseJSON` builds anything, so an oversized
    // message is refused without allocating its tree.
    if (valueBound(message) > maximumValues)
        throw DecodingError::dataCorrupted(
            {{}, fmt::format("The message holds more than {} values.", maximumValues), std::nullopt});
    return parseJSON(message);
}

template <typename T>
std::vector<T> decodeBounded(const KeyedDecodingContainer& members, std::string_view key) {
    auto elements = members.nestedUnkeyedContainer(key);
    // The count is checked before `reserve`, so a huge array is refused before it can force a huge
    // reservation.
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
    // Both members are required 64-bit integers; no range check is made on them here.
    static Position decode(const Decoder& decoder) {
        auto members = decoder.container();
        return {{members.decode<std::int64_t>("line"), members.decode<std::int64_t>("column")}};
    }
};

struct Range {
    XCSourceTextRange value;
    static constexpr std::string_view codingTypeName = "XCSourceTextRange";
    static Range decode(const Decoder& decoder) {
        auto members = decoder.container();
        return {{members.decode<Position>("start").value, members.decode<Position>("end").value}};
    }
};

struct Line {
    XCSourceTextLine value;
    static constexpr std::string_view codingTypeName = "Line";
    static Line decode(const Decoder& decoder) {
        // A JSON string is a text line; anything else is read as an object whose "object" member
        // names the type, the same shape `writeBuffer` writes.
        if (decoder.json().is_string()) return {decoder.decodeString()};
        return {XCSourceTextBufferObject{decoder.container().decode<std::string>("object")}};
    }
};

struct Buffer {
    XCSourceTextBufferContents value;
    static Buffer decode(const Decoder& decoder) {
        auto members = decoder.container();
        XCSourceTextBufferContents contents;
        // Lines and selections are each capped at `maximumLines` by `decodeBounded`.
        auto lines = decodeBounded<Line>(members, "lines");
        contents.lines.reserve(lines.size());
        for (Line& line : lines) contents.lines.push_back(std::move(line.value));
        for (const Range& range : decodeBounded<Range>(members, "selections")) contents.selections.push_back(range.value);
        contents.tabWidth = members.decode<std::int64_t>("tabWidth");
        contents.indentationWidth = members.decode<std::int64_t>("indentationWidth");
        contents.usesTabsForIndentation = members.decode<bool>("usesTabsForIndentation");
        contents.contentUTI = members.decode<std::string>("contentUTI");
        return {std::move(contents)};
    }
};

struct Definition {
    XCSourceEditorCommandDefinition value;
    static constexpr std::string_view codingTypeName = "XCSourceEditorCommandDefinition";
    static Definition decode(const Decoder& decoder) {
        Definition definition;
        // Every member of the object becomes an entry, not only the three known keys, and each
        // value must decode as a string.
        decoder.container().forEachMember([&](const std::string& key, const Decoder& member) {
            definition.value.emplace(key, member.decodeString());
        });
        return definition;
    }
};

struct Call {
    EditorCall value;
    static Call decode(const Decoder& decoder) {
        auto members = decoder.container();
        const auto id = members.decode<std::int64_t>("id");
        const auto call = members.decode<std::string>("call");
        // A "commandDefinitions" call reads no other members, while "perform" requires all three;
        // any other name throws against the "call" key.
        if (call == "commandDefinitions") return {{id, CommandDefinitionsCall{}}};
        if (call == "perform") {
            return {{id, PerformCall{members.decode<std::string>("commandIdentifier"),
                                     members.decode<std::string>("className"),
                                     members.decode<Buffer>("buffer").value}}};
        }
        throw members.dataCorruptedError("call", "Unknown call.");
    }
};

struct Completion {
    CompletionReply value;
    static Completion decode(const Decoder& decoder) {
        auto members = decoder.container();
        // "error" may be absent and becomes none, but "buffer" is required.
        return {{members.decodeIfPresent<std::string>("error"), members.decode<Buffer>("buffer").value}};
    }
};

struct Reply {
    ExtensionReply value;
    static Reply decode(const Decoder& decoder) {
        auto members = decoder.container();
        const auto id = members.decode<std::int64_t>("id");
        // The kind is picked by which key is present, in this order, so a message holding several
        // takes the first. Example: {"id":1,"completion":…,"refusal":"x"} decodes as a completion.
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
};

// Frames are written straight to text: they carry the whole buffer each way.
void writeBuffer(JSONStreamWriter& out, const XCSourceTextBufferContents& buffer) {
    out.beginObject();
    out.key("lines");
    out.beginArray();
    for (const XCSourceTextLine& line : buffer.lines) {
        // Text lines go out as JSON strings; buffer objects go out as {"object": type name}.
        if (const auto* text = std::get_if<std::string>(&line)) {
            out.string(*text);
        } else {
            out.beginObject();
            out.key("object");
            out.string(std::get<XCSourceTextBufferObject>(line).typeName);
            out.endObject();
        }
    }
    out.endArray();
    out.key("selections");
    out.beginArray();
    for (const XCSourceTextRange& range : buffer.selections) {
        out.beginObject();
        // Start and end share one piece of writing code through a small list of name and position
        // pairs.
        for (const auto& [name, position] : {std::pair{"start", range.start}, std::pair{"end", range.end}}) {
            out.key(name);
            out.beginObject();
            out.key("line");
            out.integer(position.line);
            out.key("column");
            out.integer(position.column);
            out.endObject();
        }
        out.endObject();
    }
    out.endArray();
    out.key("tabWidth");
    out.integer(buffer.tabWidth);
    out.key("indentationWidth");
    out.integer(buffer.indentationWidth);
    out.key("usesTabsForIndentation");
    out.boolean(buffer.usesTabsForIndentation);
    out.key("contentUTI");
    out.string(buffer.contentUTI);
    out.endObject();
}

// Roughly the buffer's text size once written, so the frame grows once.
std::size_t textSizeBound(const XCSourceTextBufferContents& buffer) {
    // The estimate is 256 bytes for the fixed keys and numbers, 64 per selection, each text line's
    // size plus an eighth for escapes, 32 per object line, and 4 per line for quotes and comma.
    // Example: two 80-byte lines, one selection and a 20-byte UTI give 256+64+20+2·(80+10+4) =
    // 528.
    std::size_t size = 256 + 64 * buffer.selections.size() + buffer.contentUTI.size();
    for (const XCSourceTextLine& line : buffer.lines) {
        const auto* text = std::get_if<std::string>(&line);
        size += (text ? text->size() + text->size() / 8 : 32) + 4;
    }
    return size;
}

}  // namespace

std::string encode(const EditorCall& call) {
    JSONStreamWriter out;
    out.beginObject();
    out.key("id");
    out.integer(call.id);
    out.key("call");
    // Only a perform call carries a buffer, so only it reserves room ahead.
    if (const auto* perform = std::get_if<PerformCall>(&call.call)) {
        out.reserve(textSizeBound(perform->buffer) + perform->commandIdentifier.size() + perform->className.size());
        out.string("perform");
        out.key("commandIdentifier");
        out.string(perform->commandIdentifier);
        out.key("className");
        out.string(perform->className);
        out.key("buffer");
        writeBuffer(out, perform->buffer);
    } else {
        out.string("commandDefinitions");
    }
    out.endObject();
    return out.take();
}

std::string encode(const ExtensionReply& reply) {
    JSONStreamWriter out;
    out.beginObject();
    out.key("id");
    out.integer(reply.id);
    // The visited alternative picks the reply's key; the final `else` branch covers
    // `RefusalReply`.
    std::visit(
        [&](const auto& kind) {
            using R = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<R, CommandDefinitionsReply>) {
                out.key("commandDefinitions");
                out.beginArray();
                for (const auto& definition : kind.definitions) {
                    out.beginObject();
                    for (const auto& [key, text] : definition) {
                        out.key(key);
                        out.string(text);
                    }
                    out.endObject();
                }
                out.endArray();
            } else if constexpr (std::is_same_v<R, CompletionReply>) {
                // Room is reserved for the buffer plus the error text, when there is one.
                out.reserve(textSizeBound(kind.buffer) + (kind.error ? kind.error->size() : 0));
                out.key("completion");
                out.beginObject();
                // The error is left out when absent, which `decodeIfPresent` reads back as none.
                if (kind.error) {
                    out.key("error");
                    out.string(*kind.error);
                }
                out.key("buffer");
                writeBuffer(out, kind.buffer);
                out.endObject();
            } else {
                out.key("refusal");
                out.string(kind.message);
            }
        },
        reply.reply);
    out.endObject();
    return out.take();
}

EditorCall decodeCall(std::string_view message) {
    // `parseMessage` applies the value limit first; the wrapper is then unwrapped to the public
    // record.
    return JSONDecoder().decodeFromJSON<Call>(parseMessage(message)).value;
}

ExtensionReply decodeReply(std::string_view message) {
    return JSONDecoder().decodeFromJSON<Reply>(parseMessage(message)).value;
}

// Any failure, whether too many values, text that does not parse, or a missing or non-integer
// "id", ends as none instead of a throw.
std::optional<std::int64_t> messageIdentifier(std::string_view message) {
    try {
        const auto document = parseMessage(message);
        return JSONDecoder().decodeFromJSON<std::int64_t>(document.at("id"));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tolvane::editor_protocol
