/*
 * Parses strict signed 64-bit decimal text, so dictionary keys that read as integers also carry an
 * integer value.
 */
#include "CodingKey.h"

#include <limits>

namespace tolvane {

// Leading zeros and a sign are accepted, so "05" and "+5" also get the integer 5.
CodingKey CodingKey::dictionaryKey(std::string text) {
    auto integer = decimalInteger(text);
    return {std::move(text), integer};
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude in unsigned arithmetic, so that -2^63 fits.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests magnitude*10+digit > limit without overflowing. For a positive limit ending in
        // 807, a magnitude of 922337203685477580 with digit 8 exceeds (limit-8)/10 and gives none.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // Negating 2^63 as int64 would overflow, so that magnitude maps straight to the minimum.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

}  // namespace tolvane
