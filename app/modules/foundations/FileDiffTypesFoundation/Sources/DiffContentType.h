#pragma once
// The kind of a change: removed, added or unchanged. A closed set stored by
// its raw value ("removed", "added", "unchanged"); construction from a raw
// value is exact and case-sensitive; in JSON it is the raw value as a string.
// A plain value, safe to share between threads.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tolvane {

class Decoder;
class Encoder;

class DiffContentType {
public:
    enum Case { removed, added, unchanged };

    constexpr DiffContentType(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static constexpr std::string_view codingTypeName = "DiffContentType";
    static std::optional<DiffContentType> fromRawValue(std::string_view rawValue);
    // In declaration order.
    static std::span<const DiffContentType> allCases();

    std::string_view rawValue() const;

    // Any string but a raw value fails as data corrupted.
    static DiffContentType decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::DiffContentType> {
    std::size_t operator()(tolvane::DiffContentType type) const noexcept {
        return std::hash<std::string_view>{}(type.rawValue());
    }
};
