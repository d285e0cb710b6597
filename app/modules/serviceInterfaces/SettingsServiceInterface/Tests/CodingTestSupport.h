#pragma once
// Small helpers for coding tests: compact sorted JSON text, decoding from
// text, and the kind of a decoding failure.
#include "Coding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::testing {

template <typename T>
std::string compactJSON(const T& value) {
    return JSONEncoder::sortingKeys().encode(value);
}

template <typename T>
T fromJSON(std::string_view text) {
    return JSONDecoder().decode<T>(text);
}

// The kind of the decoding error that reading a T from the text throws;
// none when it reads.
template <typename T>
std::optional<DecodingError::Kind> decodingFailure(std::string_view text) {
    try {
        fromJSON<T>(text);
        return std::nullopt;
    } catch (const DecodingError& error) {
        return error.kind();
    }
}

inline constexpr auto typeMismatch = DecodingError::Kind::typeMismatch;
inline constexpr auto valueNotFound = DecodingError::Kind::valueNotFound;
inline constexpr auto keyNotFound = DecodingError::Kind::keyNotFound;
inline constexpr auto dataCorrupted = DecodingError::Kind::dataCorrupted;

}  // namespace tolvane::testing
