#include "internal/XPCFrames.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace tolvane::xpc {

namespace {

// Ordered, so members go out in the order written here.
using json = nlohmann::ordered_json;

constexpr std::size_t headerSize = 4;

// Rejects documents nested deeper than `limit` before the parser sees them.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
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
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > limit) return true;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return false;
}

std::expected<XPCValue, std::string> decodeValue(const json& value) {
    switch (value.type()) {
    case json::value_t::boolean: return XPCValue(value.get<bool>());
    case json::value_t::string: return XPCValue(value.get<std::string>());
    case json::value_t::number_integer: return XPCValue(value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected("an integer out of range");
        }
        return XPCValue(static_cast<std::int64_t>(number));
    }
    default: return std::unexpected(std::string("a value of type ") + value.type_name());
    }
}

std::expected<std::vector<XPCValue>, std::string> decodeValues(const json& array, std::string_view member) {
    if (!array.is_array()) return std::unexpected("\"" + std::string(member) + "\" is not an array");
    std::vector<XPCValue> values;
    values.reserve(array.size());
    for (const json& item : array) {
        auto value = decodeValue(item);
        if (!value) return std::unexpected(value.error());
        values.push_back(std::move(*value));
    }
    return values;
}

json encodeValues(const std::vector<XPCValue>& values) {
    json array = json::array();
    for (const XPCValue& value : values) {
        std::visit([&](const auto& v) { array.push_back(v); }, value);
    }
    return array;
}

}  // namespace

std::string encodeFrame(std::string_view body) {
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("XPC frame too long");
    const auto size = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(headerSize + body.size());
    frame.push_back(static_cast<char>(size >> 24));
    frame.push_back(static_cast<char>(size >> 16));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size));
    frame.append(body);
    return frame;
}

bool FrameReader::append(std::string_view bytes, std::vector<std::string>& frames) {
    buffer_.append(bytes);
    std::size_t offset = 0;
    for (;;) {
        if (buffer_.size() - offset < headerSize) break;
        const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + offset);
        const std::size_t size = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                                 (std::size_t{header[2]} << 8) | std::size_t{header[3]};
        if (size > maximumFrameSize_) {
            buffer_.clear();
            return false;
        }
        if (buffer_.size() - offset - headerSize < size) break;
        frames.emplace_back(buffer_, offset + headerSize, size);
        offset += headerSize + size;
    }
    buffer_.erase(0, offset);
    return true;
}

std::expected<Message, std::string> decodeMessage(std::string_view body) {
    if (nestsDeeperThan(body, maximumMessageDepth)) return std::unexpected("the message is nested too deeply");
    json document = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return std::unexpected("the frame is not JSON");
    if (!document.is_object()) return std::unexpected("the message is not a JSON object");

    auto id = document.find("id");
    if (id == document.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) {
        return std::unexpected("the message has no positive integer \"id\"");
    }
    auto call = document.find("call");
    auto reply = document.find("reply");
    if ((call == document.end()) == (reply == document.end())) {
        return std::unexpected("the message is neither a call nor a reply");
    }
    if (call != document.end()) {
        if (!call->is_string()) return std::unexpected("\"call\" is not a text");
        auto arguments = document.find("arguments");
        if (arguments == document.end()) return std::unexpected("the call has no \"arguments\"");
        auto values = decodeValues(*arguments, "arguments");
        if (!values) return std::unexpected(values.error());
        return CallMessage{id->get<std::uint64_t>(), call->get<std::string>(), std::move(*values)};
    }
    auto values = decodeValues(*reply, "reply");
    if (!values) return std::unexpected(values.error());
    return ReplyMessage{id->get<std::uint64_t>(), std::move(*values)};
}

std::string encodeMessage(const Message& message) {
    json document = json::object();
    if (const auto* call = std::get_if<CallMessage>(&message)) {
        document["id"] = call->id;
        document["call"] = call->selector;
        document["arguments"] = encodeValues(call->arguments);
    } else {
        const auto& reply = std::get<ReplyMessage>(message);
        document["id"] = reply.id;
        document["reply"] = encodeValues(reply.values);
    }
    // Text that is not UTF-8 cannot be JSON; it goes out with U+FFFD in place
    // rather than failing the send halfway.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tolvane::xpc
