/*
 * Turns call and reply messages into length-prefixed JSON frames and back. Encoding writes the
 * JSON by hand and frames it behind a 4-byte big-endian length. FrameReader gathers stream bytes
 * across calls and cuts out each complete frame, refusing any whose announced length is over its
 * cap. decodeMessage runs nlohmann's SAX parser with MessageReader, which keeps only the root
 * members "id", "call", "arguments" and "reply", then checks that they form exactly one call or
 * reply.
 */
#include "internal/XPCFrames.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace tolvane::xpc {

namespace {

using json = nlohmann::json;

constexpr std::size_t headerSize = 4;

// Each cast keeps the low 8 bits, so 300 (0x12C) becomes the bytes 0x00, 0x00, 0x01, 0x2C.
void putHeader(std::string& frame, std::size_t offset, std::size_t size) {
    // A size past 32 bits throws instead of wrapping, since a wrapped length would make the reader
    // split the stream in the wrong places.
    if (size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("XPC frame too long");
    frame[offset] = static_cast<char>(size >> 24);
    frame[offset + 1] = static_cast<char>(size >> 16);
    frame[offset + 2] = static_cast<char>(size >> 8);
    frame[offset + 3] = static_cast<char>(size);
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8SequenceLength(std::string_view text) {
    // Requires non-empty `text`; the caller only calls it at a byte of 0x80 or above.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong encodings.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Rejects overlong four-byte forms.
        if (lead == 0xF0) low = 0x90;
        // Keeps code points at or below U+10FFFF.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size check comes first, so a sequence cut off at the end of `text` gives 0 without
    // reading past it.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// A JSON string. Bytes that are not UTF-8 cannot be JSON: each goes out as
// U+FFFD rather than failing the send halfway.
void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text.substr(i));
            if (length == 0) {
                out.append("\xEF\xBF\xBD");
                // Only one byte is skipped, so the next byte is checked on its own and may start a
                // well-formed sequence.
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                // Everything else from 0x20 to 0x7F is legal unescaped in a JSON string.
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

void appendValues(std::string& out, const std::vector<XPCValue>& values) {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (const auto* flag = std::get_if<bool>(&values[i])) {
            out.append(*flag ? "true" : "false");
        } else if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
            // Negative numbers keep their minus sign, a valid JSON integer that decodes back
            // through number_integer.
            out.append(std::to_string(*number));
        } else {
            appendString(out, std::get<std::string>(values[i]));
        }
    }
    out.push_back(']');
}

void appendMessage(std::string& out, const Message& message) {
    // Whatever is not a call is written as a reply.
    if (const auto* call = std::get_if<CallMessage>(&message)) {
        out.append("{\"id\":").append(std::to_string(call->id)).append(",\"call\":");
        appendString(out, call->selector);
        out.append(",\"arguments\":");
        appendValues(out, call->arguments);
    } else {
        const auto& reply = std::get<ReplyMessage>(message);
        out.append("{\"id\":").append(std::to_string(reply.id)).append(",\"reply\":");
        appendValues(out, reply.values);
    }
    out.push_back('}');
}

// Reads a message while the parser goes, without building a document: only
// the members it knows are kept, and nesting deeper than allowed stops it.
class MessageReader final : public nlohmann::json_sax<json> {
public:
    // A recorded error wins, then the id is checked, then call-or-reply, so each frame reports one
    // reason.
    std::expected<Message, std::string> result() && {
        if (!error_.empty()) return std::unexpected(std::move(error_));
        // id_ is 0 for a literal 0 and for an "id" of the wrong kind, such as -3 or "5", which
        // take() marks.
        if (!id_ || *id_ == 0) return std::unexpected("the message has no positive integer \"id\"");
        // E.g. {"id":1,"call":"f","reply":[]} is refused.
        if (call_.has_value() == reply_.has_value()) return std::unexpected("the message is neither a call nor a reply");
        if (call_) {
            // The outer optional says the member was present, the inner that its value had the
            // right type.
            if (!*call_) return std::unexpected("\"call\" is not a text");
            if (!arguments_) return std::unexpected("the call has no \"arguments\"");
            if (!*arguments_) return std::unexpected("\"arguments\" is not an array");
            return CallMessage{*id_, std::move(**call_), std::move(**arguments_)};
        }
        if (!*reply_) return std::unexpected("\"reply\" is not an array");
        return ReplyMessage{*id_, std::move(**reply_)};
    }

    bool null() override { return unusable("null"); }
    bool boolean(bool value) override { return usable(value); }
    // nlohmann reports non-negative integers through number_unsigned, so only negative ones arrive
    // here.
    bool number_integer(json::number_integer_t value) override { return usable(static_cast<std::int64_t>(value)); }
    bool number_unsigned(json::number_unsigned_t value) override {
        if (depth_ == 1 && member_ == Member::id) {
            id_ = value;
            return true;
        }
        // Above the int64 maximum, e.g. 2^63, a value fails the whole frame inside values, but
        // elsewhere only counts as unusable.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return inValues() ? fail("an integer out of range") : unusable("number");
        }
        return usable(static_cast<std::int64_t>(value));
    }
    bool number_float(json::number_float_t, const std::string&) override { return unusable("number"); }
    bool string(std::string& value) override {
        // A text anywhere else goes through usable(), which adds it to values or marks its member
        // unusable.
        if (depth_ == 1 && member_ == Member::call) {
            call_ = std::move(value);
            return true;
        }
        return usable(std::move(value));
    }
    bool binary(json::binary_t&) override { return unusable("binary"); }

    bool start_object(std::size_t) override { return open("object"); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        const bool opensValues = depth_ == 1 && (member_ == Member::arguments || member_ == Member::reply);
        if (opensValues) {
            // Re-engaging both levels leaves an empty vector, dropping an earlier duplicate's
            // values so the last wins.
            values().emplace();
            values()->emplace();
        }
        if (!open("array")) return false;
        // A nested array inside values fails in open() before reaching this.
        insideValues_ = opensValues;
        return true;
    }
    bool end_array() override { return close(); }
    bool key(std::string& name) override {
        // Keys inside nested containers leave member_ alone, so it still names the enclosing root
        // member.
        if (depth_ == 1) {
            member_ = name == "id"          ? Member::id
                      : name == "call"      ? Member::call
                      : name == "arguments" ? Member::arguments
                      : name == "reply"     ? Member::reply
                                            : Member::other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return fail("the frame is not JSON");
    }

private:
    enum class Member { none, id, call, arguments, reply, other };
    using Values = std::optional<std::optional<std::vector<XPCValue>>>;

    // Only called while member_ is arguments or reply: member_ cannot change below depth 1, and
    // insideValues_ is set only for those members.
    Values& values() { return member_ == Member::arguments ? arguments_ : reply_; }
    // Directly inside the array of "arguments" or "reply"; not inside some
    // other value those members were set to, which holds no values to add to.
    bool inValues() const { return depth_ == 2 && insideValues_; }

    // False makes the parser stop at once; only the first error is kept.
    bool fail(std::string error) {
        if (error_.empty()) error_ = std::move(error);
        return false;
    }
    // A value of a kind no argument or reply may hold.
    bool unusable(std::string_view kind) {
        // Depth 0 means the frame is a bare scalar, such as 5 or null.
        if (depth_ == 0) return fail("the message is not a JSON object");
        if (inValues()) return fail("a value of type " + std::string(kind));
        // Outside values the value is dropped, except that a root member is marked unusable.
        take(std::nullopt);
        return true;
    }
    // A value an argument or reply may hold: a Boolean, an integer or a text.
    template <typename T>
    bool usable(T&& value) {
        if (depth_ == 0) return fail("the message is not a JSON object");
        // remove_cvref_t picks the variant alternative, so a moved std::string becomes the text
        // one.
        if (inValues()) {
            (*values())->emplace_back(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(value));
            return true;
        }
        take(std::nullopt);
        return true;
    }
    // A member of the root set to something unusable (a later duplicate wins).
    void take(std::nullopt_t) {
        // Values nested deeper belong to no root member.
        if (depth_ != 1) return;
        switch (member_) {
        case Member::id: id_ = 0; break;
        // Engaged outer with empty inner marks the member present but of the wrong type.
        case Member::call: call_.emplace(); break;
        case Member::arguments: arguments_.emplace(); break;
        case Member::reply: reply_.emplace(); break;
        default: break;
        }
    }
    bool open(std::string_view kind) {
        // A root array such as [1] is refused here.
        if (depth_ == 0 && kind != "object") return fail("the message is not a JSON object");
        if (inValues()) return fail("a value of type " + std::string(kind));
        if (depth_ == 1 && kind == "object") take(std::nullopt);
        // For unknown members take() does nothing, so their arrays are walked and ignored.
        if (depth_ == 1 && kind == "array" && member_ != Member::arguments && member_ != Member::reply) {
            take(std::nullopt);
        }
        // The root object counts as depth 1 and an arguments array as 2.
        if (++depth_ > maximumMessageDepth) return fail("the message is nested too deeply");
        return true;
    }
    bool close() {
        // Without this, in {"arguments":[1],"x":{"k":5}} the 5 at depth 2 would be treated as a
        // value.
        if (--depth_ == 1) insideValues_ = false;
        return true;
    }

    int depth_ = 0;
    bool insideValues_ = false;
    Member member_ = Member::none;
    std::optional<std::uint64_t> id_;
    std::optional<std::optional<std::string>> call_;
    Values arguments_;
    Values reply_;
    std::string error_;
};

}  // namespace

std::string encodeFrame(std::string_view body) {
    std::string frame(headerSize, '\0');
    putHeader(frame, 0, body.size());
    frame.append(body);
    return frame;
}

std::string encodeMessageFrame(const Message& message) {
    // The header is reserved first and filled once the JSON is written, so the body is built in
    // place.
    std::string frame(headerSize, '\0');
    appendMessage(frame, message);
    // E.g. a 20-byte body gives the header 00 00 00 14.
    putHeader(frame, 0, frame.size() - headerSize);
    return frame;
}

bool FrameReader::append(std::string_view bytes, std::vector<std::string>& frames) {
    // A partial frame left from earlier calls stays at the front, so a frame split across reads is
    // joined here.
    buffer_.append(bytes);
    std::size_t offset = 0;
    for (;;) {
        if (buffer_.size() - offset < headerSize) break;
        const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + offset);
        const std::size_t size = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                                 (std::size_t{header[2]} << 8) | std::size_t{header[3]};
        // Checked before waiting for the body, so an oversized announcement is never buffered;
        // frames already cut in this call stay in `frames`.
        if (size > maximumFrameSize_) {
            buffer_.clear();
            return false;
        }
        // A header announcing 10 bytes with 6 behind it waits for the next call.
        if (buffer_.size() - offset - headerSize < size) break;
        frames.emplace_back(buffer_, offset + headerSize, size);
        offset += headerSize + size;
    }
    // Consumed bytes are erased once, leaving any partial frame at the front.
    buffer_.erase(0, offset);
    return true;
}

std::expected<Message, std::string> decodeMessage(std::string_view body) {
    MessageReader reader;
    // Strict mode makes trailing bytes an error; every failure, empty input included, reaches the
    // reader's error, so sax_parse's result is not needed.
    json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json, /*strict=*/true);
    return std::move(reader).result();
}

std::string encodeMessage(const Message& message) {
    std::string body;
    appendMessage(body, message);
    return body;
}

}  // namespace tolvane::xpc
