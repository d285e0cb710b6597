#pragma once
// The errors of the JSON coding layer.
//
// `DecodingError` reports why a value could not be read, `EncodingError` why
// one could not be written. Both carry a context: the coding path of the
// value, a developer text and, where one caused it, an underlying error.
// Neither ever quotes a stored value (settings hold tokens): texts name the
// key and the kind of problem only.
//
// Localized descriptions follow the platform's wording, with a plain
// apostrophe:
//   key not found, value not found: "The data couldn't be read because it is missing."
//   type mismatch, data corrupted:  "The data couldn't be read because it isn't in the correct format."
//   invalid value (encoding):       "The data couldn't be written because it isn't in the correct format."
// Debug descriptions read
//   "Error at coding path: '<.dotted[0].path>': <context text>"
// followed by " Underlying error: <its debug description>" when the context
// has an underlying error with a non-empty debug description.
#include "CodingKey.h"
#include "Errors.h"

#include <optional>
#include <string>

namespace tolvane {

struct CodingErrorContext {
    CodingPath codingPath;
    std::string debugDescription;
    std::optional<AnyError> underlyingError;
};

class DecodingError final : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    // A value of another JSON type than `expectedType` (a type name such as
    // "Bool" or "Dictionary<String, Any>") was found.
    static DecodingError typeMismatch(std::string expectedType, CodingErrorContext context);
    // A null, or nothing at all, was found where a value of `expectedType`
    // was needed.
    static DecodingError valueNotFound(std::string expectedType, CodingErrorContext context);
    // An object lacks the required member `key`; the context's path is that
    // of the object.
    static DecodingError keyNotFound(CodingKey key, CodingErrorContext context);
    // The data is of the right JSON type but not a valid value (not JSON at
    // all, a string outside a closed set, a number out of range).
    static DecodingError dataCorrupted(CodingErrorContext context);

    Kind kind() const { return kind_; }
    // The type asked for; empty for key-not-found and data-corrupted errors.
    const std::string& expectedType() const { return expectedType_; }
    // The missing key of a key-not-found error.
    const std::optional<CodingKey>& key() const { return key_; }
    const CodingErrorContext& context() const { return context_; }

    std::string localizedDescription() const override;
    std::string debugDescription() const override;

private:
    DecodingError(Kind kind, std::string expectedType, std::optional<CodingKey> key, CodingErrorContext context);

    Kind kind_;
    std::string expectedType_;
    std::optional<CodingKey> key_;
    CodingErrorContext context_;
};

class EncodingError final : public Error {
public:
    enum class Kind { invalidValue };

    // A value has no JSON form: a non-finite number, text that is not UTF-8.
    static EncodingError invalidValue(CodingErrorContext context);

    Kind kind() const { return Kind::invalidValue; }
    const CodingErrorContext& context() const { return context_; }

    std::string localizedDescription() const override;
    std::string debugDescription() const override;

private:
    explicit EncodingError(CodingErrorContext context) : context_(std::move(context)) {}

    CodingErrorContext context_;
};

}  // namespace tolvane
