/*
 * Creates UUIDs from libuuid's random generator and parses and prints the 36-character form
 * through libuuid. Each method copies between a uuid_t buffer and the 16-byte array the class
 * stores.
 */
#include "UUID.h"

#include <uuid/uuid.h>

#include <algorithm>

namespace tolvane {

UUID::UUID() {
    uuid_t raw;
    uuid_generate_random(raw);
    std::copy(std::begin(raw), std::end(raw), bytes_.begin());
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    // uuid_parse wants a terminated string of exactly 36 characters.
    if (text.size() != 36) return std::nullopt;
    std::string terminated(text);
    uuid_t raw;
    if (uuid_parse(terminated.c_str(), raw) != 0) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::copy(std::begin(raw), std::end(raw), bytes.begin());
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    uuid_t raw;
    std::copy(bytes_.begin(), bytes_.end(), std::begin(raw));
    // 36 characters plus the terminator that uuid_unparse_upper writes; the returned string takes
    // only the 36.
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string(text, 36);
}

}  // namespace tolvane
