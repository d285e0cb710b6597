#include "internal/PropertyListReaders.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace tolvane::property_list {
namespace {

// Reads an XML property list. Ours rather than libplist's: libplist builds
// a tree of any depth and frees it recursively, so a deep enough document
// overflows the stack. This reader checks the depth as it descends and never
// recurses past the limit.
//
// What it reads: an optional prolog (XML declaration, processing
// instructions, comments, a document type declaration), then the value,
// usually inside <plist>; whatever follows the value is ignored. Values are
// <dict> (<key> and value pairs), <array>, <string>, <key> (text, outside a
// dictionary), <integer> (decimal, or hexadecimal after "0x"), <real>,
// <true/>, <false/>, <data> (base64) and <date> (skipped). Text decodes the
// five named entities and numeric character references; CDATA sections are
// taken as they stand and comments are dropped. Anything else refuses the
// document.
class XMLReader {
public:
    explicit XMLReader(std::string_view text) : text_(text) {}

    std::optional<PropertyListValue::Dictionary> readRoot() {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a byte-order mark some editors add
        Tag tag;
        if (!skipMisc() || !readTag(tag) || tag.closing) return std::nullopt;
        if (tag.name == "plist") {
            if (tag.empty || !skipMisc() || !readTag(tag) || tag.closing) return std::nullopt;
        }
        if (tag.name != "dict") return std::nullopt;
        Slot root;
        if (!readValue(tag, 1, root) || !root) return std::nullopt;
        return std::move(*root->dictionary());
    }

private:
    using Slot = std::optional<PropertyListValue>;

    struct Tag {
        std::string_view name;
        bool closing = false;
        bool empty = false;  // <name/>
    };

    bool atEnd() const { return at_ >= text_.size(); }
    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Moves past the next `end`; false when there is none.
    bool skipPast(std::string_view end) {
        std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }

    enum class Markup { tag, declaration, instruction };

    // Moves past the '>' that ends a tag, a declaration (passing over its
    // bracketed internal subset) or a processing instruction ("?>"), passing
    // over quoted text in each, as libplist does.
    bool skipToClose(Markup markup) {
        char quote = 0;
        int depth = 0;
        for (; at_ < text_.size(); ++at_) {
            char c = text_[at_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (markup == Markup::declaration && c == '[') {
                ++depth;
            } else if (markup == Markup::declaration && c == ']' && depth > 0) {
                --depth;
            } else if (c == '>' && depth == 0 && (markup != Markup::instruction || text_[at_ - 1] == '?')) {
                ++at_;
                return true;
            }
        }
        return false;
    }

    // Skips white space, comments, processing instructions and declarations.
    bool skipMisc() {
        while (!atEnd()) {
            if (isSpace(text_[at_])) {
                ++at_;
            } else if (startsWith("<!--")) {
                at_ += 4;
                if (!skipPast("-->")) return false;
            } else if (startsWith("<?")) {
                at_ += 2;
                if (!skipToClose(Markup::instruction)) return false;
            } else if (startsWith("<![")) {
                return false;  // CDATA between elements
            } else if (startsWith("<!")) {
                at_ += 2;
                if (!skipToClose(Markup::declaration)) return false;
            } else {
                return true;
            }
        }
        return true;
    }

    // Reads the tag at the current position, attributes skipped.
    bool readTag(Tag& tag) {
        if (atEnd() || text_[at_] != '<') return false;
        ++at_;
        tag.closing = startsWith("/");
        if (tag.closing) ++at_;
        std::size_t nameStart = at_;
        while (!atEnd() && !isSpace(text_[at_]) && text_[at_] != '>' && text_[at_] != '/') ++at_;
        tag.name = text_.substr(nameStart, at_ - nameStart);
        std::size_t attributes = at_;
        if (tag.name.empty() || !skipToClose(Markup::tag)) return false;
        std::string_view inside = text_.substr(attributes, at_ - 1 - attributes);
        while (!inside.empty() && isSpace(inside.back())) inside.remove_suffix(1);
        tag.empty = inside.ends_with('/');
        return !(tag.closing && tag.empty);
    }

    // The text up to the end tag of `element`, entities decoded.
    bool readText(std::string_view element, std::string& text) {
        while (true) {
            std::size_t next = text_.find_first_of("<&", at_);
            if (next == std::string_view::npos) return false;
            text.append(text_.substr(at_, next - at_));
            at_ = next;
            if (text_[at_] == '&') {
                if (!readReference(text)) return false;
            } else if (startsWith("<![CDATA[")) {
                std::size_t start = at_ + 9;
                at_ = start;
                if (!skipPast("]]>")) return false;
                text.append(text_.substr(start, at_ - 3 - start));
            } else if (startsWith("<!--")) {
                at_ += 4;
                if (!skipPast("-->")) return false;
            } else {
                Tag tag;
                return readTag(tag) && tag.closing && tag.name == element;
            }
        }
    }

    // A reference such as "&amp;" or "&#x1F600;", at most a dozen characters.
    bool readReference(std::string& text) {
        std::size_t length = text_.substr(at_, 13).find(';');
        if (length == std::string_view::npos) return false;
        std::string_view name = text_.substr(at_ + 1, length - 1);
        at_ += length + 1;
        static constexpr std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : named) {
            if (name == entity) {
                text += c;
                return true;
            }
        }
        if (!name.starts_with('#') || name.size() < 2) return false;
        bool hex = name[1] == 'x';
        std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        auto [parsed, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (error != std::errc() || parsed != digits.data() + digits.size() || digits.empty()) return false;
        // No NUL, no surrogate, nothing beyond Unicode.
        if (code == 0 || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return false;
        appendUTF8(text, code);
        return true;
    }

    static std::string_view trimmed(std::string_view text) {
        while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
        return text;
    }

    static std::optional<std::int64_t> integerValue(std::string_view text) {
        bool negative = text.starts_with('-');
        if (negative || text.starts_with('+')) text.remove_prefix(1);
        int base = 10;
        if (text.starts_with("0x") || text.starts_with("0X")) {
            text.remove_prefix(2);
            base = 16;
        }
        std::uint64_t magnitude = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        if (!negative) return static_cast<std::int64_t>(magnitude);  // beyond 2^63 - 1: the same 64 bits
        if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
        return static_cast<std::int64_t>(~magnitude + 1);
    }

    static std::optional<double> realValue(std::string_view text) {
        std::string lower;
        for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
        for (std::string_view infinity : {"inf", "+inf", "infinity", "+infinity"}) {
            if (lower == infinity) return std::numeric_limits<double>::infinity();
        }
        if (lower == "-inf" || lower == "-infinity") return -std::numeric_limits<double>::infinity();
        if (text.starts_with('+')) text.remove_prefix(1);
        double value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }

    // Base64 in whole groups of four, padded with "=" at the end only; white
    // space anywhere.
    static std::optional<PropertyListValue::Data> base64Value(std::string_view text) {
        std::string digits;
        for (char c : text) {
            if (!isSpace(c)) digits += c;
        }
        std::size_t padding = 0;
        while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=') ++padding;
        if (digits.size() % 4 != 0) return std::nullopt;
        PropertyListValue::Data bytes;
        bytes.reserve(digits.size() / 4 * 3);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            char c = digits[i];
            int value = 0;
            if (c >= 'A' && c <= 'Z') value = c - 'A';
            else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
            else if (c >= '0' && c <= '9') value = c - '0' + 52;
            else if (c == '+') value = 62;
            else if (c == '/') value = 63;
            else if (c != '=' || i < digits.size() - padding) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
            if (i % 4 == 3) {
                bytes.push_back(static_cast<std::uint8_t>(group >> 16));
                bytes.push_back(static_cast<std::uint8_t>(group >> 8));
                bytes.push_back(static_cast<std::uint8_t>(group));
                group = 0;
            }
        }
        bytes.resize(bytes.size() - padding);
        return bytes;
    }

    // Reads the value whose start tag is `tag`, at nesting level `depth`.
    bool readValue(const Tag& tag, int depth, Slot& slot) {
        if (tag.name == "dict" || tag.name == "array") {
            if (depth > maximumDepth) return false;
            return tag.name == "dict" ? readDictionary(tag, depth, slot) : readArray(tag, depth, slot);
        }
        std::string text;
        if (!tag.empty && !readText(tag.name, text)) return false;
        if (tag.name == "string" || tag.name == "key") {
            endAtNUL(text);
            slot = PropertyListValue(std::move(text));
        } else if (tag.name == "integer") {
            auto value = integerValue(trimmed(text));
            if (!value) return false;
            slot = PropertyListValue(*value);
        } else if (tag.name == "real") {
            auto value = realValue(trimmed(text));
            if (!value) return false;
            slot = PropertyListValue(*value);
        } else if (tag.name == "true" || tag.name == "false") {
            if (!trimmed(text).empty()) return false;
            slot = PropertyListValue(tag.name == "true");
        } else if (tag.name == "data") {
            auto value = base64Value(text);
            if (!value) return false;
            slot = PropertyListValue(std::move(*value));
        } else if (tag.name != "date") {
            return false;  // dates are skipped; anything else is not a property list
        }
        return true;
    }

    // Reads the next child tag of `container`; `ended` when it is the
    // container's end tag.
    bool nextChild(std::string_view container, Tag& child, bool& ended) {
        if (!skipMisc() || !readTag(child)) return false;
        ended = child.closing;
        return !ended || child.name == container;
    }

    bool readDictionary(const Tag& tag, int depth, Slot& slot) {
        PropertyListValue::Dictionary members;
        for (bool ended = tag.empty; !ended;) {
            Tag key;
            if (!nextChild("dict", key, ended)) return false;
            if (ended) break;
            std::string name;
            Tag valueTag;
            Slot value;
            if (key.name != "key" || (!key.empty && !readText("key", name)) || !skipMisc() || !readTag(valueTag) ||
                valueTag.closing || !readValue(valueTag, depth + 1, value)) {
                return false;
            }
            endAtNUL(name);
            if (value) members.insert_or_assign(std::move(name), std::move(*value));
        }
        slot = PropertyListValue(std::move(members));
        return true;
    }

    bool readArray(const Tag& tag, int depth, Slot& slot) {
        PropertyListValue::Array elements;
        for (bool ended = tag.empty; !ended;) {
            Tag element;
            Slot value;
            if (!nextChild("array", element, ended)) return false;
            if (ended) break;
            if (!readValue(element, depth + 1, value)) return false;
            if (value) elements.push_back(std::move(*value));
        }
        slot = PropertyListValue(std::move(elements));
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PropertyListValue::Dictionary> readXMLDictionary(std::string_view text) {
    return XMLReader(text).readRoot();
}

}  // namespace tolvane::property_list
