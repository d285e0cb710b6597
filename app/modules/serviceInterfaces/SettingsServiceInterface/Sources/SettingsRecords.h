#pragma once
// The small records that the settings record holds, each with its JSON form.
// Plain values; each holder works on its own copy.
#include "Coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The settings of one configured provider.
// JSON: "createdOrder" always (required on reading); "apiKey", "baseUrl" and
// "executable" only when present (absent when missing or null).
class AIProviderSettings {
public:
    static constexpr std::string_view codingTypeName = "AIProviderSettings";

    AIProviderSettings(std::optional<std::string> apiKey, std::optional<std::string> baseUrl,
                       std::optional<std::string> executable, std::int64_t createdOrder)
        : apiKey(std::move(apiKey)), baseUrl(std::move(baseUrl)), executable(std::move(executable)),
          createdOrder_(createdOrder) {}

    // Orders the configured providers by when they were added.
    std::int64_t createdOrder() const { return createdOrder_; }

    static AIProviderSettings decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const AIProviderSettings&, const AIProviderSettings&) = default;

    // In memory the key itself; the stored forms hold the name of the
    // keychain item that keeps it.
    std::optional<std::string> apiKey;
    std::optional<std::string> baseUrl;
    // For a command-line agent; absent means the agent's default executable.
    std::optional<std::string> executable;

private:
    std::int64_t createdOrder_;
};

// Custom instructions and offered tools of one chat mode.
// JSON: "customInstructions" and "tools" only when present; "tools" is
// written de-duplicated in ascending order and read as it stands.
struct ChatModeConfiguration {
    static constexpr std::string_view codingTypeName = "ChatModeConfiguration";

    std::optional<std::string> customInstructions;
    std::optional<std::vector<std::string>> availableToolIds;

    // Neither instructions nor a tool list.
    bool isEmpty() const { return !customInstructions && !availableToolIds; }

    static ChatModeConfiguration decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const ChatModeConfiguration&, const ChatModeConfiguration&) = default;
};

// Whether one tool may run without asking. JSON: "toolId" and
// "alwaysApprove", both always written and both required.
class ToolPreference {
public:
    static constexpr std::string_view codingTypeName = "ToolPreference";

    ToolPreference(std::string toolReferenceId, bool alwaysApprove)
        : alwaysApprove(alwaysApprove), toolReferenceId_(std::move(toolReferenceId)) {}

    const std::string& toolReferenceId() const { return toolReferenceId_; }

    static ToolPreference decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const ToolPreference&, const ToolPreference&) = default;

    bool alwaysApprove;

private:
    std::string toolReferenceId_;
};

// Whether reasoning is on. JSON: {"isEnabled": bool}; missing or null reads
// as false, any other non-Boolean fails.
struct LLMReasoningSetting {
    static constexpr std::string_view codingTypeName = "LLMReasoningSetting";

    bool isEnabled = false;

    static LLMReasoningSetting decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const LLMReasoningSetting&, const LLMReasoningSetting&) = default;
};

}  // namespace tolvane
