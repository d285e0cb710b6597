#pragma once
// The names of the requests the extension sends to the host app's local
// server. A closed set stored by its raw value, the case's own name; in JSON
// the raw value as a string. Construction from a raw value is exact and
// case-sensitive. A plain value, safe to share between threads.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tolvane {

class Decoder;
class Encoder;

class ExtensionCommandName {
public:
    enum Case { executeUserDefinedShortcut, getQueuedInput, sendResult };

    constexpr ExtensionCommandName(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static constexpr std::string_view codingTypeName = "ExtensionCommandName";
    static std::optional<ExtensionCommandName> fromRawValue(std::string_view rawValue);
    // In declaration order.
    static std::span<const ExtensionCommandName> allCases();

    std::string_view rawValue() const;

    // Any other string fails as data corrupted.
    static ExtensionCommandName decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

// The one action the host app can ask Xcode to run; its raw value is the
// internal command's menu title. No JSON form.
class ExtensionActionName {
public:
    enum Case { kiv };

    constexpr ExtensionActionName(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static std::optional<ExtensionActionName> fromRawValue(std::string_view rawValue);
    std::string_view rawValue() const;  // "Kiv"

private:
    Case value_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::ExtensionCommandName> {
    std::size_t operator()(tolvane::ExtensionCommandName name) const noexcept {
        return std::hash<std::string_view>{}(name.rawValue());
    }
};

template <>
struct std::hash<tolvane::ExtensionActionName> {
    std::size_t operator()(tolvane::ExtensionActionName name) const noexcept {
        return std::hash<std::string_view>{}(name.rawValue());
    }
};
