#include "JSONDocument.h"

#include "internal/EncodedNode.h"

#include <algorithm>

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

// The deepest nesting of arrays and objects in the text, counted as the
// parser counts it for as long as the text is JSON.
int deepestNesting(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '{':
            case '[': deepest = std::max(deepest, ++depth); break;
            case '}':
            case ']': depth = std::max(depth - 1, 0); break;
            default: break;
        }
    }
    return deepest;
}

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

}  // namespace

nlohmann::ordered_json parseJSON(std::string_view text) {
    using Json = nlohmann::ordered_json;
    Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= maximumDepth) {
            throw TooDeep{};
        }
        return true;
    };
    // nlohmann takes a NUL byte for the end of the input, so "{}\0rest" would
    // read as "{}"; JSON text never holds one, not even inside a string.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw notJSON("Unexpected NUL character at byte " + std::to_string(nul) + ".");
    }
    try {
        // Within the limit, the parser needs no callback, which costs a call
        // for every value; past it, the callback stops it where it would
        // stop, after any syntax error that comes first.
        if (deepestNesting(text) <= maximumDepth) return Json::parse(text);
        return Json::parse(text, limitDepth);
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

std::string EncodedJSON::text(JSONOutputFormatting formatting) const {
    return coding_detail::writeEncoded(*root_, formatting);
}

nlohmann::ordered_json EncodedJSON::document() const { return coding_detail::toJSONDocument(*root_); }

}  // namespace tolvane
