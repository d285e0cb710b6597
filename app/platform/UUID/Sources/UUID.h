#pragma once
// Stand-in for the platform's UUID value: 128 random bits, shown as the
// upper-case 36-character text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
//
// A plain value: copy, compare and hash it freely from any thread.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

class UUID {
public:
    // A new random (version 4) identifier.
    UUID();

    // Parses the 36-character form, either case; none for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    // The upper-case 36-character form.
    std::string uuidString() const;

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::UUID> {
    std::size_t operator()(const tolvane::UUID& uuid) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(uuid.bytes().data()), uuid.bytes().size()));
    }
};
