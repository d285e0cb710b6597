#pragma once
// The two ways the assistant's chat works, with the texts and symbol they are
// shown with and the role description given to the language model. A mode is
// stored by its raw value ("agent") and identified by its `id`
// ("agentChatMode"); the two are never interchangeable.
//
// Plain values, safe to share between threads.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane {

class ChatMode {
public:
    enum Case { agent, ask };

    constexpr ChatMode(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // Exactly "agent" or "ask".
    static std::optional<ChatMode> fromRawValue(std::string_view rawValue);
    // In declaration order.
    static std::span<const ChatMode> allCases();

    std::string_view rawValue() const;
    std::string_view id() const;
    std::string_view name() const;
    std::string_view description() const;
    // The name of a system symbol image.
    std::string_view systemImageName() const;
    // The keyboard shortcut as shown ("⌘I").
    std::string_view commandDisplay() const;
    std::string_view roleDescription() const;

private:
    Case value_;
};

// A value that is identified and offers the text it streams. Declared for
// the host app; nothing in this system implements it.
class StreamRepresentable {
public:
    virtual ~StreamRepresentable() = default;
    virtual std::string id() const = 0;
    virtual std::string streamRepresentation() const = 0;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::ChatMode> {
    std::size_t operator()(tolvane::ChatMode mode) const noexcept {
        return std::hash<std::string_view>{}(mode.rawValue());
    }
};
