#pragma once
// Closed sets of setting values. Each is stored by its raw value, which need
// not be the case name ("direct I/O"); construction from a raw value is exact
// and case-sensitive; in JSON each is its raw value as a string. Plain values,
// safe to share between threads.
#include "Coding.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tolvane {

// How the host app applies a file change.
class FileEditMode {
public:
    enum Case { directIO, xcodeExtension };

    constexpr FileEditMode(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static constexpr std::string_view codingTypeName = "FileEditMode";
    static std::optional<FileEditMode> fromRawValue(std::string_view rawValue);
    // In declaration order.
    static std::span<const FileEditMode> allCases();

    std::string_view rawValue() const;
    std::string_view description() const;

    // Any string but a raw value fails as data corrupted.
    static FileEditMode decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

// How a code completion of several lines is shown in the editor.
class MultiLineCodeCompletionDisplayMode {
public:
    enum Case {
        expandCompletionOverExistingCode,
        expandCompletionOverExistingCodeWhenTriggered,
        expandCompletionAddingSpaceInExistingCode,
        expandCompletionAddingSpaceInExistingCodeWhenTriggered,
    };

    constexpr MultiLineCodeCompletionDisplayMode(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static constexpr std::string_view codingTypeName = "MultiLineCodeCompletionDisplayMode";
    static std::optional<MultiLineCodeCompletionDisplayMode> fromRawValue(std::string_view rawValue);
    // In declaration order.
    static std::span<const MultiLineCodeCompletionDisplayMode> allCases();

    // The case name.
    std::string_view rawValue() const;
    std::string_view displayName() const;
    std::string_view description() const;

    // Any string but a raw value fails as data corrupted.
    static MultiLineCodeCompletionDisplayMode decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::FileEditMode> {
    std::size_t operator()(tolvane::FileEditMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};

template <>
struct std::hash<tolvane::MultiLineCodeCompletionDisplayMode> {
    std::size_t operator()(tolvane::MultiLineCodeCompletionDisplayMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
