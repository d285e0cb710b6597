#pragma once
// The model catalogue: a language model as the assistant knows it (limits,
// prices, capabilities), its pairing with a provider, and two presets.
//
// A model is identified, compared and hashed by its `slug` alone; a pairing
// by its id, its provider's id and its model's slug. Construction corrects the
// chat and completion capabilities of two models whatever the caller states;
// decoding takes the stored flags as they are. All values are immutable and
// may be shared between threads freely.
#include "AIProvider.h"
#include "Coding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// List prices in US dollars per million tokens. JSON: "input", "output",
// "cacheWrite", "cachedInput" required, "inputImage" only when present.
struct ModelPricing {
    static constexpr std::string_view codingTypeName = "ModelPricing";

    double input = 0;
    double output = 0;
    double cacheWrite = 0;
    double cachedInput = 0;
    std::optional<double> inputImage;

    // Cache prices derived from the input price: writing costs
    // input × (cacheWriteMult + 1), reading input × cachedInputMult,
    // unrounded.
    static ModelPricing fromMultipliers(double input, double output, double cacheWriteMult, double cachedInputMult,
                                        std::optional<double> inputImage);

    static ModelPricing decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

// Marks a model that can reason. JSON: written as {}; any present, non-null
// value reads as the marker.
struct LLMReasoning {
    static constexpr std::string_view codingTypeName = "LLMReasoning";

    static LLMReasoning decode(const Decoder&) { return {}; }
    void encode(Encoder& encoder) const { encoder.container(); }

    friend bool operator==(const LLMReasoning&, const LLMReasoning&) { return true; }
};

class AIModel {
public:
    static constexpr std::string_view codingTypeName = "AIModel";

    // Applies the capability rules: "inception/mercury-coder-small" never
    // chats; it and "mistralai/codestral-latest" always complete.
    AIModel(std::string name, std::string slug, std::optional<std::string> description, std::int64_t contextSize,
            std::int64_t maxOutputTokens, std::optional<ModelPricing> defaultPricing,
            std::optional<std::string> documentationURL, std::optional<LLMReasoning> reasoning, double createdAt,
            std::int64_t rankForProgramming, bool supportsChat, bool supportsTools, bool supportsCompletion);

    static const AIModel& claudeHaiku_3_5();
    static const AIModel& claudeSonnet();

    const std::string& name() const { return name_; }
    const std::string& slug() const { return slug_; }
    const std::string& id() const { return slug_; }
    const std::string& rawValue() const { return slug_; }
    const std::optional<std::string>& description() const { return description_; }
    std::int64_t contextSize() const { return contextSize_; }
    std::int64_t maxOutputTokens() const { return maxOutputTokens_; }
    const std::optional<ModelPricing>& defaultPricing() const { return defaultPricing_; }
    const std::optional<std::string>& documentationURL() const { return documentationURL_; }
    const std::optional<LLMReasoning>& reasoning() const { return reasoning_; }
    bool canReason() const { return reasoning_.has_value(); }
    // Seconds since 1970-01-01 00:00 UTC.
    double createdAt() const { return createdAt_; }
    std::int64_t rankForProgramming() const { return rankForProgramming_; }
    bool supportsChat() const { return supportsChat_; }
    bool supportsTools() const { return supportsTools_; }
    bool supportsCompletion() const { return supportsCompletion_; }

    // Keeps every stored value, flags included.
    static AIModel decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const AIModel& a, const AIModel& b) { return a.slug_ == b.slug_; }

private:
    struct Stored {};
    AIModel(Stored, std::string name, std::string slug, std::optional<std::string> description,
            std::int64_t contextSize, std::int64_t maxOutputTokens, std::optional<ModelPricing> defaultPricing,
            std::optional<std::string> documentationURL, std::optional<LLMReasoning> reasoning, double createdAt,
            std::int64_t rankForProgramming, bool supportsChat, bool supportsTools, bool supportsCompletion);

    std::string name_;
    std::string slug_;
    std::optional<std::string> description_;
    std::int64_t contextSize_;
    std::int64_t maxOutputTokens_;
    std::optional<ModelPricing> defaultPricing_;
    std::optional<std::string> documentationURL_;
    std::optional<LLMReasoning> reasoning_;
    double createdAt_;
    std::int64_t rankForProgramming_;
    bool supportsChat_;
    bool supportsTools_;
    bool supportsCompletion_;
};

// A model as one provider offers it. JSON: "providerId", "provider" (the
// provider's id) and "modelInfo", all required.
class AIProviderModel {
public:
    static constexpr std::string_view codingTypeName = "AIProviderModel";

    AIProviderModel(std::string providerId, AIProvider provider, AIModel modelInfo)
        : providerId_(std::move(providerId)), provider_(std::move(provider)), modelInfo_(std::move(modelInfo)) {}

    const std::string& providerId() const { return providerId_; }
    const std::string& id() const { return providerId_; }
    const AIProvider& provider() const { return provider_; }
    const AIModel& modelInfo() const { return modelInfo_; }

    static AIProviderModel decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

    friend bool operator==(const AIProviderModel& a, const AIProviderModel& b) {
        return a.providerId_ == b.providerId_ && a.provider_ == b.provider_ && a.modelInfo_ == b.modelInfo_;
    }

private:
    std::string providerId_;
    AIProvider provider_;
    AIModel modelInfo_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::LLMReasoning> {
    std::size_t operator()(const tolvane::LLMReasoning&) const noexcept { return 0; }
};

template <>
struct std::hash<tolvane::AIModel> {
    std::size_t operator()(const tolvane::AIModel& model) const noexcept {
        return std::hash<std::string>{}(model.slug());
    }
};

template <>
struct std::hash<tolvane::AIProviderModel> {
    std::size_t operator()(const tolvane::AIProviderModel& pairing) const noexcept;
};
