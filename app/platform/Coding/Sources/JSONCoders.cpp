#include "JSONDocument.h"

#include "internal/EncodedNode.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

constexpr int maximumDepth = 512;

// Why the text is not JSON, without the text itself.
class JSONSyntaxError final : public Error {
public:
    explicit JSONSyntaxError(std::string detail) : detail_(std::move(detail)) {}
    std::string localizedDescription() const override {
        return "The data couldn't be read because it isn't in the correct format.";
    }
    std::string debugDescription() const override { return detail_; }

private:
    std::string detail_;
};

struct TooDeep {};

// nlohmann's message without its "[json.exception...] " prefix and without
// the "; last read: '...'" part, which repeats bytes of the input.
std::string describeParseError(const nlohmann::ordered_json::parse_error& error) {
    std::string text = error.what();
    if (auto prefixEnd = text.find("] "); text.starts_with("[json.exception") && prefixEnd != std::string::npos) {
        text.erase(0, prefixEnd + 2);
    }
    if (auto lastRead = text.find("; last read"); lastRead != std::string::npos) text.erase(lastRead);
    return text;
}

DecodingError notJSON(std::string detail) {
    return DecodingError::dataCorrupted(
        {{}, "The given data was not valid JSON.", AnyError(JSONSyntaxError(std::move(detail)))});
}

// Builds the document nlohmann's own parser builds, but makes each object
// only once all its members are read. The parser grows an object member by
// member, and an ordered object's vector of (const key, value) pairs, which
// cannot be moved, copies every member's whole tree at each growth.
class DocumentBuilder {
public:
    using Json = nlohmann::ordered_json;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(Json(value)); }
    bool string(Json::string_t& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) {
        open();
        return true;
    }
    bool key(Json::string_t& key) {
        keys_.push_back(std::move(key));
        return true;
    }
    bool end_object() {
        const Open open = close();
        Json object(Json::value_t::object);
        auto& members = object.get_ref<Json::object_t&>();
        const std::size_t count = values_.size() - open.firstValue;
        // Reserved whole, so the members never move and the index's views of
        // their keys stay valid.
        members.reserve(count);
        // A small object looks for a repeated key by walking its members; a
        // large one keeps an index, so that many members are not quadratic.
        const bool indexed = count > walkedMembers;
        std::unordered_map<std::string_view, std::size_t> positions;
        for (std::size_t value = open.firstValue; value < values_.size(); ++value) {
            std::string& key = keys_[open.firstKey + value - open.firstValue];
            auto same = members.end();
            if (indexed) {
                if (auto found = positions.find(key); found != positions.end()) {
                    same = members.begin() + static_cast<std::ptrdiff_t>(found->second);
                }
            } else {
                same = std::ranges::find(members, key, [](const auto& member) -> const std::string& {
                    return member.first;
                });
            }
            // A repeated key keeps its first place and takes the last value.
            if (same != members.end()) {
                same->second = std::move(values_[value]);
            } else {
                members.emplace_back(std::move(key), std::move(values_[value]));
                if (indexed) positions.emplace(members.back().first, members.size() - 1);
            }
        }
        values_.resize(open.firstValue);
        keys_.resize(open.firstKey);
        return add(std::move(object));
    }
    bool start_array(std::size_t) {
        open();
        return true;
    }
    bool end_array() {
        const Open open = close();
        Json array(Json::value_t::array);
        array.get_ref<Json::array_t&>().assign(
            std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(open.firstValue)),
            std::make_move_iterator(values_.end()));
        values_.resize(open.firstValue);
        return add(std::move(array));
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    Json document() && { return std::move(values_.front()); }

private:
    // Up to this many members, walking them finds a repeated key sooner than
    // building an index would.
    static constexpr std::size_t walkedMembers = 32;

    struct Open {
        std::size_t firstValue;
        std::size_t firstKey;
    };

    // A document nested too deeply stops where it goes past the limit, after
    // any syntax error that comes first.
    void open() {
        if (open_.size() >= maximumDepth) throw TooDeep{};
        open_.push_back({values_.size(), keys_.size()});
    }

    // The innermost open array or object, taken off the list.
    Open close() {
        const Open open = open_.back();
        open_.pop_back();
        return open;
    }

    bool add(Json value) {
        values_.push_back(std::move(value));
        return true;
    }

    // The values of the open arrays and objects, innermost last, and the
    // open objects' keys.
    std::vector<Json> values_;
    std::vector<std::string> keys_;
    std::vector<Open> open_;
};

// Reads the common run of documents straight into the builder: ASCII text
// whose strings hold only the short escapes and whose numbers are integers of
// at most 18 digits. Anything else (other bytes, "\\u" escapes, fractions,
// exponents, longer numbers, every error) it leaves, and the caller parses the
// text again with nlohmann's parser, so every document and every error is
// exactly that parser's. nlohmann's lexer costs several calls a byte.
class FastReader {
public:
    FastReader(std::string_view text, DocumentBuilder& builder) : text_(text), builder_(builder) {}

    // False when the text is not of that run (the builder is then spoiled).
    bool read() {
        if (!value()) return false;
        skipSpace();
        return at_ == text_.size();
    }

private:
    bool value() {
        skipSpace();
        if (at_ == text_.size()) return false;
        switch (text_[at_]) {
            case '{':
            case '[': {
                // Deeper texts are the other parser's to refuse.
                if (++depth_ > maximumDepth) return false;
                const bool read = container(text_[at_] == '{');
                --depth_;
                return read;
            }
            case '"': {
                std::string text;
                return string(text) && builder_.string(text);
            }
            case 't': return literal("true") && builder_.boolean(true);
            case 'f': return literal("false") && builder_.boolean(false);
            case 'n': return literal("null") && builder_.null();
            default: return number();
        }
    }

    // An object (its members) or an array (its elements), at its opening
    // bracket.
    bool container(bool isObject) {
        const char close = isObject ? '}' : ']';
        ++at_;
        isObject ? builder_.start_object(std::size_t(-1)) : builder_.start_array(std::size_t(-1));
        skipSpace();
        if (!next(close)) {
            for (;;) {
                if (!(isObject ? member() : value())) return false;
                skipSpace();
                if (next(close)) break;
                if (!next(',')) return false;
            }
        }
        return isObject ? builder_.end_object() : builder_.end_array();
    }

    bool member() {
        skipSpace();
        std::string key;
        if (at_ == text_.size() || text_[at_] != '"' || !string(key)) return false;
        builder_.key(key);
        skipSpace();
        return next(':') && value();
    }

    // At the opening quote.
    bool string(std::string& out) {
        ++at_;
        for (;;) {
            const std::size_t start = at_;
            while (at_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[at_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++at_;
            }
            out.append(text_.data() + start, at_ - start);
            if (at_ == text_.size()) return false;
            const char c = text_[at_++];
            if (c == '"') return true;
            if (c != '\\' || at_ == text_.size()) return false;
            switch (text_[at_++]) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                default: return false;
            }
        }
    }

    // An integer: non-negative ones unsigned, negative ones signed, as the
    // parser makes them.
    bool number() {
        const bool negative = next('-');
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        const std::size_t digits = at_ - start;
        if (digits == 0 || digits > 18 || (digits > 1 && text_[start] == '0')) return false;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
        std::uint64_t magnitude = 0;
        for (std::size_t index = start; index < at_; ++index) magnitude = magnitude * 10 + (text_[index] - '0');
        if (negative) return builder_.number_integer(-static_cast<std::int64_t>(magnitude));
        return builder_.number_unsigned(magnitude);
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool next(char c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
    DocumentBuilder& builder_;
};

}  // namespace

nlohmann::ordered_json parseJSON(std::string_view text) {
    using Json = nlohmann::ordered_json;
    // nlohmann takes a NUL byte for the end of the input, so "{}\0rest" would
    // read as "{}"; JSON text never holds one, not even inside a string.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw notJSON("Unexpected NUL character at byte " + std::to_string(nul) + ".");
    }
    try {
        if (DocumentBuilder builder; FastReader(text, builder).read()) return std::move(builder).document();
        DocumentBuilder builder;
        Json::sax_parse(text, &builder);
        return std::move(builder).document();
    } catch (const Json::parse_error& error) {
        throw notJSON(describeParseError(error));
    } catch (const Json::out_of_range&) {
        throw notJSON("A number is out of range.");
    } catch (const Json::exception&) {
        throw notJSON("The text is not JSON.");
    } catch (const TooDeep&) {
        throw notJSON("Too many nested arrays or objects.");
    }
}

namespace coding_detail {

std::string encodeText(const std::function<void(Encoder&)>& encodeRoot, const CodingUserInfo& userInfo,
                       JSONOutputFormatting formatting) {
    return writeEncoded(*encodeTree(encodeRoot, userInfo), formatting);
}

void decodeText(std::string_view text, const CodingUserInfo& userInfo,
                const std::function<void(const Decoder&)>& decodeRoot) {
    const nlohmann::ordered_json document = parseJSON(text);
    decodeRoot(Decoder(document, {}, userInfo));
}

}  // namespace coding_detail

EncodedJSON::EncodedJSON(std::shared_ptr<const coding_detail::EncodedNode> root)
    : value_(std::make_shared<const coding_detail::EncodedValue>(std::move(root))) {}

const coding_detail::EncodedNode& EncodedJSON::root() const { return value_->root->resolved(); }

std::string EncodedJSON::text(JSONOutputFormatting formatting) const {
    return coding_detail::writeEncoded(root(), formatting);
}

nlohmann::ordered_json EncodedJSON::document() const { return coding_detail::toJSONDocument(root()); }

std::string EncodedJSON::objectText(JSONOutputFormatting formatting, const std::function<bool(std::string_view)>& keep,
                                    const nlohmann::ordered_json& added) const {
    return coding_detail::writeEncodedObject(root(), formatting, keep, added);
}

std::optional<nlohmann::ordered_json> EncodedJSON::memberDocument(std::string_view name) const {
    using Kind = coding_detail::EncodedNode::Kind;
    const coding_detail::EncodedNode& object = root();
    if (object.kind != Kind::object) return std::nullopt;
    for (const auto& [key, member] : object.members) {
        if (key == name) return coding_detail::toJSONDocument(*member);
    }
    return std::nullopt;
}

void EncodedJSON::encode(Encoder& encoder) const { encoder.encodeEncoded(value_); }

}  // namespace tolvane
