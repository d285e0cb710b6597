#pragma once
// Writing typed values into a JSON document being built.
//
// An `Encoder` stands for one value of the document under construction. A
// type writes itself into it: a record opens an object (`container()`) and
// writes its members by name, in the order it writes them; a list opens an
// array (`unkeyedContainer()`); a scalar uses the primitive writes. A value
// that writes nothing at all becomes an empty object. Writing a member name a
// second time replaces the earlier value in its place.
//
// Encoders and containers are handles into the document owned by the
// `JSONEncoder` call that made them and must not outlive it. Containers stay
// valid while their parent grows. A handle may be used from one thread at a
// time. A value's coding path is built only when asked for (by an error, a
// nested container or `codingPath()`), so writing a scalar costs no path.
#include "CodingErrors.h"
#include "CodingTraits.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

class EncodedJSON;
class KeyedEncodingContainer;
class UnkeyedEncodingContainer;

namespace coding_detail {
struct EncodedNode;
struct EncodedValue;
// Runs `encodeRoot` on a fresh tree and returns it.
std::shared_ptr<const EncodedNode> encodeTree(const std::function<void(Encoder&)>& encodeRoot,
                                              const CodingUserInfo& userInfo);
// Runs `encodeRoot` on a fresh document and returns what it wrote.
nlohmann::ordered_json encodeDocument(const std::function<void(Encoder&)>& encodeRoot, const CodingUserInfo& userInfo);
}  // namespace coding_detail

class Encoder {
public:
    const CodingPath& codingPath() const { return *sharedPath(); }
    const CodingUserInfo& userInfo() const { return *userInfo_; }

    // The value as an object; asking again gives the same object.
    KeyedEncodingContainer container();
    // The value as an array; asking again gives the same array.
    UnkeyedEncodingContainer unkeyedContainer();

    // Primitive writes. A number that is not finite fails with an
    // invalid-value error; text must be UTF-8 (checked when written out).
    void encodeNil();
    void encodeBool(bool value);
    void encodeString(std::string_view value);
    void encodeDouble(double value);
    void encodeSigned(std::int64_t value);
    void encodeUnsigned(std::uint64_t value);

    // Writes the value as a T (for a single-value type, or to hand the whole
    // value to another type's writer).
    template <Encodable T>
    void encode(const T& value) {
        coding_detail::encodeWith(value, *this);
    }

private:
    friend std::shared_ptr<const coding_detail::EncodedNode> coding_detail::encodeTree(
        const std::function<void(Encoder&)>&, const CodingUserInfo&);
    friend class EncodedJSON;
    friend class KeyedEncodingContainer;
    friend class UnkeyedEncodingContainer;

    // Holds a value encoded earlier as this value (`EncodedJSON::encode`).
    void encodeEncoded(std::shared_ptr<const coding_detail::EncodedValue> value);

    // This value's member name or element index, made into a `CodingKey`
    // only when the path is built.
    struct PendingKey {
        std::string name;
        std::size_t index = 0;
        bool isElement = false;
    };
    Encoder(coding_detail::EncodedNode& node, CodingPath codingPath, const CodingUserInfo& userInfo);
    Encoder(coding_detail::EncodedNode& node, std::shared_ptr<const CodingPath> containerPath, PendingKey key,
            const CodingUserInfo& userInfo);
    // The whole path, built on first use and shared with the containers
    // opened from this value.
    const std::shared_ptr<const CodingPath>& sharedPath() const;

    coding_detail::EncodedNode* node_;
    // The path of the container the value is in (none for the top value,
    // whose path is set from the start).
    std::shared_ptr<const CodingPath> containerPath_;
    PendingKey key_;
    mutable std::shared_ptr<const CodingPath> path_;
    const CodingUserInfo* userInfo_;
};

// The members of one JSON object being written.
class KeyedEncodingContainer {
public:
    const CodingPath& codingPath() const { return *path_; }

    template <Encodable T>
    void encode(std::string_view key, const T& value) {
        memberEncoder(key).encode(value);
    }
    void encode(std::string_view key, const char* value) { memberEncoder(key).encodeString(value); }

    // Writes the value, or nothing at all when it is empty. (`encode` with an
    // empty optional writes null.)
    template <Encodable T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }

    void encodeNil(std::string_view key);

    KeyedEncodingContainer nestedContainer(std::string_view key);
    UnkeyedEncodingContainer nestedUnkeyedContainer(std::string_view key);

    // An encoder for the member's value (replacing any earlier value).
    Encoder memberEncoder(std::string_view key);

private:
    friend class Encoder;
    KeyedEncodingContainer(coding_detail::EncodedNode& node, std::shared_ptr<const CodingPath> path,
                           const CodingUserInfo& userInfo);

    coding_detail::EncodedNode* node_;
    std::shared_ptr<const CodingPath> path_;
    const CodingUserInfo* userInfo_;
};

// The elements of one JSON array being written, appended in order.
class UnkeyedEncodingContainer {
public:
    const CodingPath& codingPath() const { return *path_; }
    std::size_t count() const;

    template <Encodable T>
    void encode(const T& value) {
        elementEncoder().encode(value);
    }
    void encode(const char* value) { elementEncoder().encodeString(value); }

    void encodeNil();

    KeyedEncodingContainer nestedContainer();
    UnkeyedEncodingContainer nestedUnkeyedContainer();

    // An encoder for a new element at the end.
    Encoder elementEncoder();

private:
    friend class Encoder;
    UnkeyedEncodingContainer(coding_detail::EncodedNode& node, std::shared_ptr<const CodingPath> path,
                           const CodingUserInfo& userInfo);

    coding_detail::EncodedNode* node_;
    std::shared_ptr<const CodingPath> path_;
    const CodingUserInfo* userInfo_;
};

}  // namespace tolvane
