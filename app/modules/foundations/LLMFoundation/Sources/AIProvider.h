#pragma once
// The closed catalogue of AI providers: API-key vendors, command-line coding
// agents and one local inference server. Every provider value is one of the
// eleven entries; a provider is identified, compared, hashed and written by
// its `id` alone; its JSON form is the `id` as a bare string.
//
// Values are immutable handles to entries built once on first use; copy and
// share them freely between threads.
#include "Coding.h"

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct ExternalAgent;
struct LocalInference;

class AIProvider {
public:
    static constexpr std::string_view codingTypeName = "AIProvider";

    // The entries, in the order of `allCases`.
    static const AIProvider& openRouter();
    static const AIProvider& anthropic();
    static const AIProvider& openAI();
    static const AIProvider& groq();
    static const AIProvider& gemini();
    static const AIProvider& claudeCode();
    static const AIProvider& codex();
    static const AIProvider& geminiCLI();
    static const AIProvider& mistral();
    static const AIProvider& inception();
    static const AIProvider& ollama();

    // A fresh list of the eleven entries, in table order.
    static std::vector<AIProvider> allCases();
    // The first entry whose id equals the text exactly (case included).
    static std::optional<AIProvider> fromRawValue(std::string_view rawValue);

    const std::string& id() const { return entry_->id; }
    const std::string& rawValue() const { return entry_->id; }
    const std::string& name() const { return entry_->name; }
    // The name the settings store forms the provider's keychain item from; none for Ollama.
    const std::optional<std::string>& keychainKey() const { return entry_->keychainKey; }
    const std::optional<std::string>& websiteURL() const { return entry_->websiteURL; }
    const std::optional<std::string>& apiKeyCreationURL() const { return entry_->apiKeyCreationURL; }
    const std::optional<std::string>& lowTierModelId() const { return entry_->lowTierModelId; }
    const std::vector<std::string>& modelsEnabledByDefault() const { return entry_->modelsEnabledByDefault; }

    // Built anew at each call.
    std::optional<ExternalAgent> externalAgent() const;
    bool isExternalAgent() const;
    std::optional<LocalInference> localInference() const;
    bool isLocalInference() const;

    // A string that is no provider's id fails as data corrupted with the
    // text "Invalid AIProvider <string>".
    static AIProvider decode(const Decoder& decoder);
    void encode(Encoder& encoder) const { encoder.encodeString(id()); }

    friend bool operator==(const AIProvider& a, const AIProvider& b) { return a.id() == b.id(); }
    // By id, so providers can key ordered maps.
    friend std::strong_ordering operator<=>(const AIProvider& a, const AIProvider& b) { return a.id() <=> b.id(); }

private:
    struct Entry {
        std::string id;
        std::string name;
        std::optional<std::string> keychainKey;
        std::optional<std::string> websiteURL;
        std::optional<std::string> apiKeyCreationURL;
        std::optional<std::string> lowTierModelId;
        std::vector<std::string> modelsEnabledByDefault;
    };

    explicit AIProvider(const Entry* entry) : entry_(entry) {}
    static AIProvider make(const Entry& entry) { return AIProvider(&entry); }

    const Entry* entry_;
};

// A command-line coding agent that a provider stands for.
struct ExternalAgent {
    std::string name;
    std::string defaultExecutableName;
    std::string installationInstructions;
    AIProvider llmProvider;
};

// A local inference server that a provider stands for.
struct LocalInference {
    std::string name;
    std::string executableName;
    std::string defaultBaseUrl;
    std::string installationInstructions;
    AIProvider llmProvider;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AIProvider> {
    std::size_t operator()(const tolvane::AIProvider& provider) const noexcept {
        return std::hash<std::string>{}(provider.id());
    }
};
