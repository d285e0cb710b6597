#include "JSONWriter.h"

#include "CodingErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>
#include <vector>

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

// Length of the well-formed UTF-8 sequence at `text[i]`, or 0 when it is
// ill-formed (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

class Writer {
public:
    explicit Writer(JSONOutputFormatting formatting) : formatting_(formatting) {}

    std::string take() { return std::move(out_); }

    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::null: out_ += "null"; return;
        case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: out_ += std::to_string(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out_ += std::to_string(value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: writeDouble(value.get<double>()); return;
        case Json::value_t::string: writeString(value.get_ref<const std::string&>()); return;
        case Json::value_t::object: writeObject(value); return;
        case Json::value_t::array: writeArray(value); return;
        case Json::value_t::binary:
        case Json::value_t::discarded: break;
        }
        fail("Unable to encode a value that has no JSON form.");
    }

private:
    void writeObject(const Json& object) {
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(object.size());
        for (const auto& [key, member] : object.items()) members.emplace_back(&key, &member);
        if (formatting_.sortedKeys) {
            // std::string compares as unsigned bytes, which is UTF-8 byte order.
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        open('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            separate(first);
            path_.emplace_back(key);
            writeString(*key);
            out_ += formatting_.prettyPrinted ? " : " : ":";
            write(*member);
            path_.pop_back();
        }
        close('}');
    }

    void writeArray(const Json& array) {
        open('[');
        bool first = true;
        std::size_t index = 0;
        for (const Json& element : array) {
            separate(first);
            path_.emplace_back(index++);
            write(element);
            path_.pop_back();
        }
        close(']');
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
        out_ += '"';
        for (std::size_t i = 0; i < text.size();) {
            auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                if (byte < 0x20) {
                    out_ += "\\u00";
                    out_ += hex[byte >> 4];
                    out_ += hex[byte & 0xF];
                } else if (byte == '"' || byte == '\\' || byte == '/') {
                    out_ += '\\';
                    out_ += static_cast<char>(byte);
                } else {
                    out_ += static_cast<char>(byte);
                }
                ++i;
                continue;
            }
            std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) fail("Unable to encode text that is not valid UTF-8.");
            out_.append(text, i, length);
            i += length;
        }
        out_ += '"';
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
    // Where the writer is, kept cheaply; turned into a coding path on failure.
    std::vector<std::variant<const std::string*, std::size_t>> path_;
};

}  // namespace

std::string writeJSON(const Json& value, JSONOutputFormatting formatting) {
    Writer writer(formatting);
    writer.write(value);
    return writer.take();
}

}  // namespace tolvane
