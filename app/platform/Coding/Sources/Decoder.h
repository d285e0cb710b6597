#pragma once
// Reading typed values out of a parsed JSON document.
//
// A `Decoder` is a view of one value of the document together with its coding
// path. A type reads itself from it: a record opens the value as an object
// (`container()`) and reads its members by name; a list opens it as an array
// (`unkeyedContainer()`); a scalar reads itself with the primitive reads. Every
// failure is a `DecodingError` carrying the coding path of the failing value.
//
// Decoders and containers are cheap views that point into the document and
// into the user info of the `JSONDecoder` that made them: they must not
// outlive either. A view may be used from one thread at a time. A value's
// coding path is built only when asked for (by an error, a nested container
// or `codingPath()`), so reading a scalar member costs no path.
#include "CodingErrors.h"
#include "CodingTraits.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class KeyedDecodingContainer;
class UnkeyedDecodingContainer;

class Decoder {
public:
    Decoder(const nlohmann::ordered_json& value, CodingPath codingPath, const CodingUserInfo& userInfo);

    const CodingPath& codingPath() const { return *sharedPath(); }
    const CodingUserInfo& userInfo() const { return *userInfo_; }
    // The raw value, for readers that take JSON as it stands.
    const nlohmann::ordered_json& json() const { return *value_; }

    // The value as an object. Fails with value-not-found for null and with a
    // type mismatch for anything else but an object.
    KeyedDecodingContainer container() const;
    // The value as an array; fails as `container()` does.
    UnkeyedDecodingContainer unkeyedContainer() const;

    // Primitive reads. Null fails with value-not-found, another JSON type
    // with a type mismatch; a number that the type cannot hold exactly fails
    // as data corrupted.
    bool decodeNil() const;  // true when the value is null
    bool decodeBool() const;
    std::string decodeString() const;
    double decodeDouble() const;
    std::int64_t decodeSigned(std::int64_t min, std::int64_t max, std::string_view typeName) const;
    std::uint64_t decodeUnsigned(std::uint64_t max, std::string_view typeName) const;

    // The value as a T (for a single-value type, or to hand the whole value
    // to another type's reader).
    template <Decodable T>
    T decode() const {
        return coding_detail::decodeWith<T>(*this);
    }

    // Errors for readers that find a value they cannot accept.
    DecodingError dataCorruptedError(std::string debugDescription) const;
    DecodingError typeMismatchError(std::string expectedType) const;

private:
    friend class KeyedDecodingContainer;
    friend class UnkeyedDecodingContainer;

    // This value's key in its container, made into a `CodingKey` only when
    // the path is built. A name points into the document.
    struct PendingKey {
        enum class Kind : std::uint8_t { member, dictionaryKey, index };
        Kind kind = Kind::member;
        const std::string* name = nullptr;
        std::size_t index = 0;
    };
    Decoder(const nlohmann::ordered_json& value, std::shared_ptr<const CodingPath> containerPath, PendingKey key,
            const CodingUserInfo& userInfo);
    // The whole path, built on first use and shared with the containers
    // opened from this value.
    const std::shared_ptr<const CodingPath>& sharedPath() const;

    const nlohmann::ordered_json* value_;
    // The path of the container the value is in (none for the top value,
    // whose path is set from the start).
    std::shared_ptr<const CodingPath> containerPath_;
    PendingKey key_;
    mutable std::shared_ptr<const CodingPath> path_;
    const CodingUserInfo* userInfo_;
};

// The members of one JSON object, read by name.
class KeyedDecodingContainer {
public:
    const CodingPath& codingPath() const { return *path_; }
    const CodingUserInfo& userInfo() const { return *userInfo_; }

    // The member names in document order.
    std::vector<std::string> allKeys() const;
    bool contains(std::string_view key) const;

    // True when the member is null. Fails with key-not-found when it is
    // missing.
    bool decodeNil(std::string_view key) const;

    // The member as a T. Fails with key-not-found when it is missing.
    template <Decodable T>
    T decode(std::string_view key) const {
        return memberDecoder(key).template decode<T>();
    }

    // The member as a T, or none when it is missing or null. Any other
    // failure is thrown.
    template <Decodable T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        std::optional<Decoder> member = presentMemberDecoder(key);
        if (!member) return std::nullopt;
        return member->template decode<T>();
    }

    KeyedDecodingContainer nestedContainer(std::string_view key) const;
    UnkeyedDecodingContainer nestedUnkeyedContainer(std::string_view key) const;

    // A decoder for the member's value. Fails with key-not-found when it is
    // missing.
    Decoder memberDecoder(std::string_view key) const;

    // Calls `visit` with each member's name and decoder, in document order:
    // the object read as a dictionary, so a member's coding key is a
    // dictionary key ("5" shows as "[5]" in paths).
    void forEachMember(const std::function<void(const std::string& key, const Decoder& value)>& visit) const;

    // A data-corrupted error for the member `key`.
    DecodingError dataCorruptedError(std::string_view key, std::string debugDescription) const;

private:
    friend class Decoder;
    friend class UnkeyedDecodingContainer;
    KeyedDecodingContainer(const nlohmann::ordered_json& object, std::shared_ptr<const CodingPath> path,
                           const CodingUserInfo& userInfo);

    // The member's name (in the document) and value, or none.
    const std::pair<const std::string, nlohmann::ordered_json>* find(std::string_view key) const;
    // A decoder for the member, or none when it is missing or null.
    std::optional<Decoder> presentMemberDecoder(std::string_view key) const;

    const nlohmann::ordered_json* object_;
    std::shared_ptr<const CodingPath> path_;
    const CodingUserInfo* userInfo_;
};

// The elements of one JSON array, read in order. Each successful read moves
// to the next element; a failed read stays where it was.
class UnkeyedDecodingContainer {
public:
    const CodingPath& codingPath() const { return *path_; }
    std::size_t count() const;
    bool isAtEnd() const { return currentIndex_ >= count(); }
    std::size_t currentIndex() const { return currentIndex_; }

    // True, and moves on, when the element is null; false (staying) otherwise.
    // Fails with value-not-found at the end.
    bool decodeNil();

    template <Decodable T>
    T decode() {
        // The type's name is made only for the error.
        if (isAtEnd()) throw atEndError(codingTypeName<T>());
        T value = currentElement().template decode<T>();
        ++currentIndex_;
        return value;
    }

    // The element as a T, or none when it is null; moves on either way.
    // Fails with value-not-found at the end.
    template <Decodable T>
    std::optional<T> decodeIfPresent() {
        if (decodeNil()) return std::nullopt;
        return decode<T>();
    }

    KeyedDecodingContainer nestedContainer();
    UnkeyedDecodingContainer nestedUnkeyedContainer();

    // A decoder for the current element; moves on.
    Decoder elementDecoder();

private:
    friend class Decoder;
    friend class KeyedDecodingContainer;
    UnkeyedDecodingContainer(const nlohmann::ordered_json& array, std::shared_ptr<const CodingPath> path,
                             const CodingUserInfo& userInfo);

    // Fails with value-not-found (of `expectedType`) at the end.
    Decoder currentDecoder(const std::string& expectedType) const;
    // The current element, which must be there.
    Decoder currentElement() const;
    DecodingError atEndError(const std::string& expectedType) const;

    const nlohmann::ordered_json* array_;
    std::shared_ptr<const CodingPath> path_;
    const CodingUserInfo* userInfo_;
    std::size_t currentIndex_ = 0;
};

}  // namespace tolvane
