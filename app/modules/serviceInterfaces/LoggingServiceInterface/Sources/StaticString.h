#pragma once
// Text fixed when the program is built: the names of logged events and the
// keys of their metadata. Only string literals (character arrays) make one,
// never a runtime string. Two static strings with the same text are equal and
// hash alike, so they work as map keys.
#include <cstddef>
#include <functional>
#include <string_view>

namespace tolvane {

class StaticString {
public:
    // From a string literal; its terminating NUL is not part of the text.
    template <std::size_t N>
    constexpr StaticString(const char (&text)[N]) : text_(text, N - 1) {}

    constexpr std::string_view string() const { return text_; }

    friend constexpr bool operator==(StaticString a, StaticString b) { return a.text_ == b.text_; }

private:
    std::string_view text_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::StaticString> {
    std::size_t operator()(tolvane::StaticString value) const noexcept {
        return std::hash<std::string_view>{}(value.string());
    }
};
