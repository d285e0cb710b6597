#include "JSONWriter.h"

#include <nlohmann/json.hpp>

#include "CodingErrors.h"
#include "Unicode.h"
#include "internal/EncodedNode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <type_traits>
#include <variant>
#include <vector>

namespace tolvane {

using Json = nlohmann::ordered_json;
using coding_detail::EncodedNode;

namespace {

class Writer {
public:
    explicit Writer(JSONOutputFormatting formatting) : formatting_(formatting) {}

    std::string take() { return std::move(out_); }

    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::null: out_ += "null"; return;
        case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: writeInteger(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: writeInteger(value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: writeDouble(value.get<double>()); return;
        case Json::value_t::string: writeString(value.get_ref<const std::string&>()); return;
        case Json::value_t::object: {
            Members<Json>& members = scratch<Json>();
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) members.emplace_back(&key, &member);
            writeObject(members);
            return;
        }
        case Json::value_t::array:
            writeArray(value, [](const Json& element) -> const Json& { return element; });
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded: break;
        }
        fail("Unable to encode a value that has no JSON form.");
    }

    // The encoder's tree, written as its document would be.
    void write(const EncodedNode& node) {
        using Kind = EncodedNode::Kind;
        switch (node.kind) {
        case Kind::null: out_ += "null"; return;
        case Kind::boolean: out_ += node.boolean ? "true" : "false"; return;
        case Kind::signedNumber: writeInteger(node.signedNumber); return;
        case Kind::unsignedNumber: writeInteger(node.unsignedNumber); return;
        case Kind::floating: writeDouble(node.floating); return;
        case Kind::string: writeString(node.string); return;
        case Kind::unset:
        case Kind::object: {
            Members<EncodedNode>& members = scratch<EncodedNode>();
            for (const auto& [key, member] : node.members) members.emplace_back(&key, member);
            writeObject(members);
            return;
        }
        case Kind::array:
            writeArray(node.elements, [](const auto& element) -> const EncodedNode& { return *element; });
            return;
        }
    }

private:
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
        if (formatting_.sortedKeys) {
            // std::string compares as unsigned bytes, which is UTF-8 byte order.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        open('{');
        ++objectDepth_;
        bool first = true;
        for (const auto& [key, member] : members) {
            separate(first);
            path_.emplace_back(key);
            writeString(*key);
            out_ += formatting_.prettyPrinted ? " : " : ":";
            write(*member);
            path_.pop_back();
        }
        --objectDepth_;
        close('}');
    }

    template <typename Elements, typename Element>
    void writeArray(const Elements& elements, Element element) {
        open('[');
        bool first = true;
        std::size_t index = 0;
        for (const auto& each : elements) {
            separate(first);
            path_.emplace_back(index++);
            write(element(each));
            path_.pop_back();
        }
        close(']');
    }

    template <typename Integer>
    void writeInteger(Integer value) {
        char buffer[24];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, end);
    }

    void open(char bracket) {
        out_ += bracket;
        if (formatting_.prettyPrinted) {
            out_ += '\n';
            ++depth_;
        }
    }

    void separate(bool& first) {
        if (!first) out_ += formatting_.prettyPrinted ? ",\n" : ",";
        first = false;
        if (formatting_.prettyPrinted) indent();
    }

    void close(char bracket) {
        if (formatting_.prettyPrinted) {
            out_ += '\n';
            --depth_;
            indent();
        }
        out_ += bracket;
    }

    void indent() { out_.append(2 * depth_, ' '); }

    void writeDouble(double value) {
        if (!std::isfinite(value)) {
            fail(std::string("Unable to encode ") + (std::isnan(value) ? "NaN" : "an infinite number") + " in JSON.");
        }
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, end);
    }

    void writeString(const std::string& text) {
        static constexpr char hex[] = "0123456789abcdef";
        if (!unicode::isValidUTF8(text)) fail("Unable to encode text that is not valid UTF-8.");
        out_ += '"';
        // Runs of bytes that need no escape (other text as raw UTF-8) go in whole.
        std::size_t plainFrom = 0;
        for (std::size_t index = 0; index < text.size(); ++index) {
            const char c = text[index];
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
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
        out_.append(text, plainFrom);
        out_ += '"';
    }

    // The control characters JSON has a short escape for, as the platform's
    // encoder writes them.
    static const char* shortEscape(char c) {
        switch (c) {
            case '\b': return "\\b";
            case '\f': return "\\f";
            case '\n': return "\\n";
            case '\r': return "\\r";
            case '\t': return "\\t";
            default: return nullptr;
        }
    }

    [[noreturn]] void fail(std::string description) const {
        CodingPath path;
        for (const auto& step : path_) {
            if (const auto* key = std::get_if<const std::string*>(&step)) {
                path.push_back(CodingKey::member(**key));
            } else {
                path.push_back(CodingKey::index(static_cast<int>(std::get<std::size_t>(step))));
            }
        }
        throw EncodingError::invalidValue({std::move(path), std::move(description), std::nullopt});
    }

    JSONOutputFormatting formatting_;
    std::string out_;
    std::size_t depth_ = 0;
    // Member lists by depth of objects (see `scratch`); a deque, so growing
    // it leaves the lists of the objects being walked where they are.
    std::deque<Members<Json>> jsonMembers_;
    std::deque<Members<EncodedNode>> treeMembers_;
    std::size_t objectDepth_ = 0;
    // Where the writer is, kept cheaply; turned into a coding path on failure.
    std::vector<std::variant<const std::string*, std::size_t>> path_;
};

}  // namespace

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

}  // namespace tolvane
