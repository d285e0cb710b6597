#include "JSONWriter.h"

#include <nlohmann/json.hpp>

#include "CodingErrors.h"
#include "Unicode.h"
#include "internal/EncodedNode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <vector>

namespace tolvane {

using Json = nlohmann::ordered_json;
using coding_detail::EncodedNode;

namespace {

// A document or an encoder's tree, written through the stream writer.
class Writer {
public:
    explicit Writer(JSONOutputFormatting formatting, std::size_t depth = 0)
        : sortedKeys_(formatting.sortedKeys), out_(formatting, depth) {}

    std::string take() { return out_.take(); }

    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::null: out_.null(); return;
        case Json::value_t::boolean: out_.boolean(value.get<bool>()); return;
        case Json::value_t::number_integer: out_.integer(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out_.integer(value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: out_.number(value.get<double>()); return;
        case Json::value_t::string: out_.string(value.get_ref<const std::string&>()); return;
        case Json::value_t::object: {
            Members<Json>& members = scratch<Json>();
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) members.emplace_back(&key, &member);
            writeObject(members);
            return;
        }
        case Json::value_t::array:
            out_.beginArray();
            for (const Json& element : value) write(element);
            out_.endArray();
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded: break;
        }
        out_.fail("Unable to encode a value that has no JSON form.");
    }

    // The encoder's tree, written as its document would be.
    void write(const EncodedNode& node) {
        using Kind = EncodedNode::Kind;
        switch (node.kind) {
        case Kind::null: out_.null(); return;
        case Kind::boolean: out_.boolean(node.boolean); return;
        case Kind::signedNumber: out_.integer(node.signedNumber); return;
        case Kind::unsignedNumber: out_.integer(node.unsignedNumber); return;
        case Kind::floating: out_.number(node.floating); return;
        case Kind::string: out_.string(node.string); return;
        case Kind::unset:
        case Kind::object: {
            Members<EncodedNode>& members = scratch<EncodedNode>();
            for (const auto& [key, member] : node.members) members.emplace_back(&key, member);
            writeObject(members);
            return;
        }
        case Kind::array:
            out_.beginArray();
            for (const EncodedNode* element : node.elements) write(*element);
            out_.endArray();
            return;
        case Kind::encoded: writeHeld(*node.encoded); return;
        }
    }

    // The root object with only the members `keep` takes, and `added`'s
    // members among them.
    void writeObject(const EncodedNode& root, const std::function<bool(std::string_view)>& keep, const Json& added) {
        struct Member {
            const std::string* key;
            const EncodedNode* node;
            const Json* value;
        };
        std::vector<Member> members;
        if (root.kind == EncodedNode::Kind::object) {
            for (const auto& [key, member] : root.members) {
                if (keep(key)) members.push_back({&key, member, nullptr});
            }
        }
        if (added.is_object()) {
            for (const auto& [key, value] : added.get_ref<const Json::object_t&>()) {
                members.push_back({&key, nullptr, &value});
            }
        }
        if (sortedKeys_) {
            std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return *a.key < *b.key; });
        }
        out_.beginObject();
        ++objectDepth_;
        for (const Member& member : members) {
            out_.key(*member.key);
            if (member.node) {
                write(*member.node);
            } else {
                write(*member.value);
            }
        }
        --objectDepth_;
        out_.endObject();
    }

private:
    // A value encoded earlier: its text in this form and at this depth, written
    // once and then kept with it.
    void writeHeld(const coding_detail::EncodedValue& value) {
        const JSONOutputFormatting formatting = out_.formatting();
        const std::size_t depth = out_.depth();
        std::shared_ptr<const std::string> text = value.keptText(formatting, depth);
        if (!text) {
            try {
                Writer writer(formatting, depth);
                writer.write(*value.root);
                text = std::make_shared<const std::string>(writer.take());
            } catch (const EncodingError&) {
                // Written again in place, so that the failure names the
                // value's whole coding path.
                write(*value.root);
                throw;
            }
            value.keepText(formatting, depth, text);
        }
        out_.writtenValue(*text);
    }

    template <typename Node>
    using Members = std::vector<std::pair<const std::string*, const Node*>>;

    // An empty list for the members of the object about to be written. The
    // lists are kept by depth and reused, so writing an object costs no
    // allocation once the writer has been that deep; a nested object's list
    // is the next one down, so the one being walked is never touched.
    template <typename Node>
    Members<Node>& scratch() {
        auto& lists = [this]() -> std::deque<Members<Node>>& {
            if constexpr (std::is_same_v<Node, Json>) return jsonMembers_;
            else return treeMembers_;
        }();
        if (lists.size() <= objectDepth_) lists.resize(objectDepth_ + 1);
        Members<Node>& members = lists[objectDepth_];
        members.clear();
        return members;
    }

    template <typename Node>
    void writeObject(Members<Node>& members) {
        if (sortedKeys_) {
            // std::string compares as unsigned bytes, which is UTF-8 byte order.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_.beginObject();
        ++objectDepth_;
        for (const auto& [key, member] : members) {
            out_.key(*key);
            write(*member);
        }
        --objectDepth_;
        out_.endObject();
    }

    bool sortedKeys_;
    JSONStreamWriter out_;
    // Member lists by depth of objects (see `scratch`); a deque, so growing
    // it leaves the lists of the objects being walked where they are.
    std::deque<Members<Json>> jsonMembers_;
    std::deque<Members<EncodedNode>> treeMembers_;
    std::size_t objectDepth_ = 0;
};

// The control characters JSON has a short escape for, as the platform's
// encoder writes them.
const char* shortEscape(char c) {
    switch (c) {
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: return nullptr;
    }
}

}  // namespace

void JSONStreamWriter::begin(char bracket, bool object) {
    element();
    out_ += bracket;
    if (formatting_.prettyPrinted) out_ += '\n';
    levels_.push_back({object});
}

void JSONStreamWriter::end(char bracket) {
    levels_.pop_back();
    if (formatting_.prettyPrinted) {
        out_ += '\n';
        indent();
    }
    out_ += bracket;
}

void JSONStreamWriter::element() {
    if (levels_.empty() || levels_.back().object) return;
    Level& level = levels_.back();
    if (!level.first) out_ += formatting_.prettyPrinted ? ",\n" : ",";
    level.first = false;
    ++level.count;
    if (formatting_.prettyPrinted) indent();
}

void JSONStreamWriter::key(std::string_view name) {
    Level& level = levels_.back();
    if (!level.first) out_ += formatting_.prettyPrinted ? ",\n" : ",";
    level.first = false;
    level.key = name;
    ++level.count;
    if (formatting_.prettyPrinted) indent();
    quoted(name);
    out_ += formatting_.prettyPrinted ? " : " : ":";
}

void JSONStreamWriter::null() {
    element();
    out_ += "null";
}

void JSONStreamWriter::boolean(bool value) {
    element();
    out_ += value ? "true" : "false";
}

void JSONStreamWriter::integer(std::int64_t value) {
    element();
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void JSONStreamWriter::integer(std::uint64_t value) {
    element();
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void JSONStreamWriter::number(double value) {
    element();
    if (!std::isfinite(value)) {
        fail(std::string("Unable to encode ") + (std::isnan(value) ? "NaN" : "an infinite number") + " in JSON.");
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void JSONStreamWriter::string(std::string_view text) {
    element();
    quoted(text);
}

void JSONStreamWriter::writtenValue(std::string_view text) {
    element();
    out_.append(text);
}

namespace {

// Whether any of the eight bytes needs more than copying: one below U+0020,
// '"', '\\', '/', or one of a multi-byte sequence (to be validated).
bool needsCare(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    auto hasZero = [](std::uint64_t value) { return (value - ones) & ~value & highs; };
    // With each high bit set first, taking 0x20 borrows from no neighbour; the
    // high bit is then clear exactly for the bytes whose low seven bits are
    // below 0x20.
    const std::uint64_t belowSpace = ~((bytes | highs) - 0x20 * ones) & highs;
    return ((belowSpace | bytes) & highs) != 0 || hasZero(bytes ^ ('"' * ones)) ||
           hasZero(bytes ^ ('\\' * ones)) || hasZero(bytes ^ ('/' * ones));
}

}  // namespace

// What each byte of a string needs: nothing, an escape, or (above ASCII) a
// check that the text is UTF-8.
enum class ByteNeed : unsigned char { nothing, escape, utf8Check };

constexpr std::array<ByteNeed, 256> byteNeeds = [] {
    std::array<ByteNeed, 256> needs{};
    for (int byte = 0; byte < 256; ++byte) {
        if (byte < 0x20 || byte == '"' || byte == '\\' || byte == '/') {
            needs[byte] = ByteNeed::escape;
        } else if (byte >= 0x80) {
            needs[byte] = ByteNeed::utf8Check;
        }
    }
    return needs;
}();

void JSONStreamWriter::quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    // Runs of bytes that need no escape (other text as raw UTF-8) go in whole;
    // plain ASCII is skipped eight bytes at a time. Text is checked for UTF-8
    // from its first byte above ASCII, before any of that is written.
    bool validated = false;
    std::size_t plainFrom = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        for (std::uint64_t bytes; index + sizeof bytes <= text.size(); index += sizeof bytes) {
            std::memcpy(&bytes, text.data() + index, sizeof bytes);
            if (needsCare(bytes)) break;
        }
        // The eight bytes that held one needing care, or the last few.
        for (const std::size_t stop = std::min(text.size(), index + 8); index < stop; ++index) {
            const char c = text[index];
            const auto byte = static_cast<unsigned char>(c);
            const ByteNeed need = byteNeeds[byte];
            if (need == ByteNeed::nothing) continue;
            if (need == ByteNeed::utf8Check) {
                if (!validated && !unicode::isValidUTF8(text.substr(index))) {
                    fail("Unable to encode text that is not valid UTF-8.");
                }
                validated = true;
                continue;
            }
            out_.append(text, plainFrom, index - plainFrom);
            plainFrom = index + 1;
            if (const char* shortForm = shortEscape(c)) {
                out_ += shortForm;
            } else if (byte < 0x20) {
                out_ += "\\u00";
                out_ += hex[byte >> 4];
                out_ += hex[byte & 0xF];
            } else {
                out_ += '\\';
                out_ += c;
            }
        }
    }
    out_.append(text.substr(plainFrom));
    out_ += '"';
}

void JSONStreamWriter::fail(std::string description) const {
    CodingPath path;
    for (const Level& level : levels_) {
        if (level.count == 0) break;
        if (level.object) {
            path.push_back(CodingKey::member(std::string(level.key)));
        } else {
            path.push_back(CodingKey::index(static_cast<int>(level.count - 1)));
        }
    }
    throw EncodingError::invalidValue({std::move(path), std::move(description), std::nullopt});
}

std::string writeJSON(const Json& value, JSONOutputFormatting formatting) {
    Writer writer(formatting);
    writer.write(value);
    return writer.take();
}

std::string coding_detail::writeEncoded(const EncodedNode& root, JSONOutputFormatting formatting) {
    Writer writer(formatting);
    writer.write(root);
    return writer.take();
}

std::string coding_detail::writeEncodedObject(const EncodedNode& root, JSONOutputFormatting formatting,
                                              const std::function<bool(std::string_view)>& keep, const Json& added) {
    Writer writer(formatting);
    writer.writeObject(root, keep, added);
    return writer.take();
}

}  // namespace tolvane
