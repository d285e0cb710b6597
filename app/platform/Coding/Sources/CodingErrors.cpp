/*
 * Builds the texts of the coding errors and the two printed forms of a coding path. The factory
 * functions of DecodingError fill only the fields their kind uses, so expectedType stays empty and
 * key stays none where they do not apply. Debug descriptions of both error types go through one
 * formatter, which appends an underlying error only when it has something to say.
 */
#include "CodingErrors.h"

namespace tolvane {

namespace {

// Joins the dotted path and the context text. An underlying error whose debug description is empty
// adds nothing, not even the separator.
std::string describeContext(const CodingErrorContext& context) {
    std::string text = "Error at coding path: '" + dottedCodingPath(context.codingPath) + "': " + context.debugDescription;
    if (context.underlyingError) {
        std::string underlying = context.underlyingError->debugDescription();
        if (!underlying.empty()) text += " Underlying error: " + underlying;
    }
    return text;
}

}  // namespace

std::string bracketedCodingPath(const CodingPath& path) {
    std::string text = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += ", ";
        // The integer is preferred, so index keys show as "0" rather than "Index 0", and a
        // dictionary key "5" shows as 5.
        text += path[i].intValue ? std::to_string(*path[i].intValue) : path[i].stringValue;
    }
    return text + "]";
}

std::string dottedCodingPath(const CodingPath& path) {
    std::string text;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            // Members [settings], index 0 and member [name] give ".settings[0].name"; a dictionary
            // key "5" also prints as "[5]".
            text += "[" + std::to_string(*key.intValue) + "]";
        } else {
            text += "." + key.stringValue;
        }
    }
    return text;
}

CodingPath appending(const CodingPath& path, CodingKey key) {
    CodingPath result;
    result.reserve(path.size() + 1);
    result = path;
    result.push_back(std::move(key));
    return result;
}

DecodingError::DecodingError(Kind kind, std::string expectedType, std::optional<CodingKey> key,
                             CodingErrorContext context)
    : kind_(kind), expectedType_(std::move(expectedType)), key_(std::move(key)), context_(std::move(context)) {}

DecodingError DecodingError::typeMismatch(std::string expectedType, CodingErrorContext context) {
    return DecodingError(Kind::typeMismatch, std::move(expectedType), std::nullopt, std::move(context));
}

DecodingError DecodingError::valueNotFound(std::string expectedType, CodingErrorContext context) {
    return DecodingError(Kind::valueNotFound, std::move(expectedType), std::nullopt, std::move(context));
}

DecodingError DecodingError::keyNotFound(CodingKey key, CodingErrorContext context) {
    // Key-not-found carries the key and no expected type.
    return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(context));
}

DecodingError DecodingError::dataCorrupted(CodingErrorContext context) {
    return DecodingError(Kind::dataCorrupted, {}, std::nullopt, std::move(context));
}

std::string DecodingError::localizedDescription() const {
    // The switch has no default, so a new Kind gets a compiler warning. Type mismatch and
    // corrupted data fall through to the format text.
    switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return "The data couldn't be read because it is missing.";
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        break;
    }
    return "The data couldn't be read because it isn't in the correct format.";
}

std::string DecodingError::debugDescription() const { return describeContext(context_); }

EncodingError EncodingError::invalidValue(CodingErrorContext context) { return EncodingError(std::move(context)); }

std::string EncodingError::localizedDescription() const {
    return "The data couldn't be written because it isn't in the correct format.";
}

std::string EncodingError::debugDescription() const { return describeContext(context_); }

}  // namespace tolvane
