#pragma once
// The JSON encoder and decoder: typed values to JSON text and back.
//
// Each is a small value holding its settings; one object may be used by one
// thread at a time, and making a new one is cheap. Code that works on parsed
// documents themselves (`parseJSON`, `encodeToJSON`, `decodeFromJSON`)
// includes JSONDocument.h, which brings in nlohmann-json.
#include "Decoder.h"
#include "Encoder.h"
#include "JSONWriter.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane {

namespace coding_detail {
// Runs `encodeRoot` on a fresh document and writes it out.
std::string encodeText(const std::function<void(Encoder&)>& encodeRoot, const CodingUserInfo& userInfo,
                       JSONOutputFormatting formatting);
// Parses `text` (as `parseJSON` does) and runs `decodeRoot` on the document.
void decodeText(std::string_view text, const CodingUserInfo& userInfo,
                const std::function<void(const Decoder&)>& decodeRoot);
}  // namespace coding_detail

// A value encoded once, to be written in several forms (or turned into a
// document, with JSONDocument.h) without running its writer again. Copies
// share the encoded value; it never changes.
//
// It can also be written into another value being encoded, as a member or an
// element (`encode`): it goes in as it is, not encoded again. The first write
// of a value holding it in each form (and, pretty, at each depth) keeps its
// text there, and later writes in that form copy the text: one more copy of
// its text per form, for as long as any copy of it lives. Safe to share
// between threads.
class EncodedJSON {
public:
    // The value's JSON text in the given form, as `JSONEncoder::encode` with
    // that formatting gives it. Fails as that does.
    std::string text(JSONOutputFormatting formatting = {}) const;
    // The value's JSON form as a document, members in the order written.
    nlohmann::ordered_json document() const;

    // For a value written as an object: the text of that object with only
    // the members `keep` takes, and with the members of `added` (an object
    // whose names the value does not write) among them, as `writeJSON` writes
    // that object. Fails as `text` does.
    std::string objectText(JSONOutputFormatting formatting, const std::function<bool(std::string_view)>& keep,
                           const nlohmann::ordered_json& added) const;
    // The value's member of that name as a document; none when the value is
    // no object or has no such member.
    std::optional<nlohmann::ordered_json> memberDocument(std::string_view name) const;

    // Writes the value as it is into the value being encoded.
    void encode(Encoder& encoder) const;

private:
    friend class JSONEncoder;
    explicit EncodedJSON(std::shared_ptr<const coding_detail::EncodedNode> root);

    const coding_detail::EncodedNode& root() const;

    std::shared_ptr<const coding_detail::EncodedValue> value_;
};

class JSONEncoder {
public:
    JSONEncoder() = default;
    explicit JSONEncoder(JSONOutputFormatting outputFormatting) : outputFormatting(outputFormatting) {}

    // A new encoder writing compact text with the keys of every object sorted,
    // every other setting at its default.
    static JSONEncoder sortingKeys() { return JSONEncoder(JSONOutputFormatting{.sortedKeys = true}); }

    JSONOutputFormatting outputFormatting;
    // Handed to every type being encoded (`Encoder::userInfo`).
    CodingUserInfo userInfo;

    // The value's JSON text (UTF-8). Fails with an `EncodingError`, or with
    // whatever the value's own writer throws.
    template <Encodable T>
    std::string encode(const T& value) const {
        return coding_detail::encodeText([&](Encoder& encoder) { encoder.encode(value); }, userInfo,
                                         outputFormatting);
    }

    // The value encoded once, for writing in several forms; `outputFormatting`
    // plays no part.
    template <Encodable T>
    EncodedJSON encodeOnce(const T& value) const {
        return EncodedJSON(coding_detail::encodeTree([&](Encoder& encoder) { encoder.encode(value); }, userInfo));
    }

    // The value's JSON form as a document, members in the order written
    // (defined in JSONDocument.h).
    template <Encodable T>
    nlohmann::ordered_json encodeToJSON(const T& value) const;
};

class JSONDecoder {
public:
    // Handed to every type being decoded (`Decoder::userInfo`).
    CodingUserInfo userInfo;

    // Reads a T from JSON text; any top-level value is accepted. Text that is
    // not JSON fails as `parseJSON` says.
    template <Decodable T>
    T decode(std::string_view text) const {
        std::optional<T> value;
        coding_detail::decodeText(text, userInfo, [&](const Decoder& decoder) { value.emplace(decoder.decode<T>()); });
        return std::move(*value);
    }

    // Reads a T from a document parsed already (defined in JSONDocument.h).
    template <Decodable T>
    T decodeFromJSON(const nlohmann::ordered_json& document) const;
};

}  // namespace tolvane
