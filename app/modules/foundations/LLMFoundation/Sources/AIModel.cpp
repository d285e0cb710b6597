/*
 * Builds, encodes and decodes the model catalogue types. The public AIModel constructor delegates
 * to a private tagged constructor that stores its arguments as given, then overrides the chat and
 * completion flags for two slugs. decode uses the tagged constructor directly, so stored flags
 * survive a round trip unchanged. The two presets are built once on first use and returned by
 * reference. Pricing derives cache prices from multipliers, and the pairing hash mixes providerId,
 * the provider's id and the model slug.
 */
#include "AIModel.h"

namespace tolvane {

namespace {

// Slugs the public constructor singles out: the first loses chat, and both gain completion.
constexpr std::string_view completionOnlySlug = "inception/mercury-coder-small";
constexpr std::string_view alwaysCompletesSlug = "mistralai/codestral-latest";
// Documentation link shared by both presets.
constexpr std::string_view anthropicPricingPage = "https://www.anthropic.com/pricing#api";

}  // namespace

// Both cache prices scale the input price. With input 3.0 and multipliers 0.25 and 0.1, cacheWrite
// is 3.0 × 1.25 = 3.75 and cachedInput is about 0.3, with no rounding.
ModelPricing ModelPricing::fromMultipliers(double input, double output, double cacheWriteMult, double cachedInputMult,
                                           std::optional<double> inputImage) {
    return {input, output, input * (cacheWriteMult + 1.0), input * cachedInputMult, inputImage};
}

// Keys match encode. The four prices go through decode as required keys, while a missing
// inputImage leaves that field empty.
ModelPricing ModelPricing::decode(const Decoder& decoder) {
    auto members = decoder.container();
    ModelPricing pricing;
    pricing.input = members.decode<double>("input");
    pricing.output = members.decode<double>("output");
    pricing.cacheWrite = members.decode<double>("cacheWrite");
    pricing.cachedInput = members.decode<double>("cachedInput");
    pricing.inputImage = members.decodeIfPresent<double>("inputImage");
    return pricing;
}

void ModelPricing::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("input", input);
    members.encode("output", output);
    members.encode("cacheWrite", cacheWrite);
    members.encode("cachedInput", cachedInput);
    // Omits the key when there is no image price, which decode reads back as empty.
    members.encodeIfPresent("inputImage", inputImage);
}

AIModel::AIModel(std::string name, std::string slug, std::optional<std::string> description, std::int64_t contextSize,
                 std::int64_t maxOutputTokens, std::optional<ModelPricing> defaultPricing,
                 std::optional<std::string> documentationURL, std::optional<LLMReasoning> reasoning,
                 double createdAt, std::int64_t rankForProgramming, bool supportsChat, bool supportsTools,
                 bool supportsCompletion)
    : AIModel(Stored{}, std::move(name), std::move(slug), std::move(description), contextSize, maxOutputTokens,
              std::move(defaultPricing), std::move(documentationURL), reasoning, createdAt, rankForProgramming,
              supportsChat, supportsTools, supportsCompletion) {
    // Compares slug_ rather than the parameter, because the parameter was moved into the member by
    // the delegated constructor and its contents are now unspecified. The rules run after the
    // values are stored, so they win over any flags the caller passed.
    if (slug_ == completionOnlySlug) supportsChat_ = false;
    if (slug_ == completionOnlySlug || slug_ == alwaysCompletesSlug) supportsCompletion_ = true;
}

// Tag-selected constructor that stores every argument untouched; decode needs it so that flags
// read from data are not corrected a second time.
AIModel::AIModel(Stored, std::string name, std::string slug, std::optional<std::string> description,
                 std::int64_t contextSize, std::int64_t maxOutputTokens, std::optional<ModelPricing> defaultPricing,
                 std::optional<std::string> documentationURL, std::optional<LLMReasoning> reasoning,
                 double createdAt, std::int64_t rankForProgramming, bool supportsChat, bool supportsTools,
                 bool supportsCompletion)
    : name_(std::move(name)),
      slug_(std::move(slug)),
      description_(std::move(description)),
      contextSize_(contextSize),
      maxOutputTokens_(maxOutputTokens),
      defaultPricing_(std::move(defaultPricing)),
      documentationURL_(std::move(documentationURL)),
      reasoning_(reasoning),
      createdAt_(createdAt),
      rankForProgramming_(rankForProgramming),
      supportsChat_(supportsChat),
      supportsTools_(supportsTools),
      supportsCompletion_(supportsCompletion) {}

// Built on the first call and kept for the program's life, since function-local static
// initialisation is thread-safe, so callers may hold the reference. It passes through the public
// constructor, but its slug matches neither rule. Cache write is 0.8 × 1.25 = 1.0 and cached input
// is 0.8 × 0.1 = 0.08.
const AIModel& AIModel::claudeHaiku_3_5() {
    static const AIModel model("claude-3.5-haiku", "anthropic/claude-3.5-haiku", std::nullopt, 200000, 8192,
                               ModelPricing::fromMultipliers(0.8, 4.0, 0.25, 0.1, std::nullopt),
                               std::string(anthropicPricingPage), std::nullopt, 1730678400, 2, true, true, false);
    return model;
}

// Same once-only construction; the empty LLMReasoning marker makes canReason true, and 4.8 fills
// the image price.
const AIModel& AIModel::claudeSonnet() {
    static const AIModel model("claude-4.5-sonnet", "anthropic/claude-sonnet-4.5", std::nullopt, 200000, 64000,
                               ModelPricing::fromMultipliers(3.0, 15.0, 0.25, 0.1, 4.8),
                               std::string(anthropicPricingPage), LLMReasoning{}, 1759161676, 1, true, true, false);
    return model;
}

// Reads every key into locals first, because AIModel has no default constructor. It then builds
// through the tagged constructor, keeping the flags as stored, even for the two slugs the public
// constructor corrects.
AIModel AIModel::decode(const Decoder& decoder) {
    auto members = decoder.container();
    auto name = members.decode<std::string>("name");
    auto slug = members.decode<std::string>("slug");
    auto description = members.decodeIfPresent<std::string>("description");
    auto contextSize = members.decode<std::int64_t>("contextSize");
    auto maxOutputTokens = members.decode<std::int64_t>("maxOutputTokens");
    auto pricing = members.decodeIfPresent<ModelPricing>("defaultPricing");
    auto documentationURL = members.decodeIfPresent<std::string>("documentationURL");
    auto reasoning = members.decodeIfPresent<LLMReasoning>("reasoning");
    auto createdAt = members.decode<double>("createdAt");
    auto rank = members.decode<std::int64_t>("rankForProgramming");
    auto supportsChat = members.decode<bool>("supportsChat");
    auto supportsTools = members.decode<bool>("supportsTools");
    auto supportsCompletion = members.decode<bool>("supportsCompletion");
    return AIModel(Stored{}, std::move(name), std::move(slug), std::move(description), contextSize, maxOutputTokens,
                   std::move(pricing), std::move(documentationURL), reasoning, createdAt, rank, supportsChat,
                   supportsTools, supportsCompletion);
}

void AIModel::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("name", name_);
    members.encode("slug", slug_);
    members.encodeIfPresent("description", description_);
    members.encode("contextSize", contextSize_);
    members.encode("maxOutputTokens", maxOutputTokens_);
    members.encodeIfPresent("defaultPricing", defaultPricing_);
    members.encodeIfPresent("documentationURL", documentationURL_);
    members.encodeIfPresent("reasoning", reasoning_);
    members.encode("createdAt", createdAt_);
    members.encode("rankForProgramming", rankForProgramming_);
    members.encode("supportsChat", supportsChat_);
    members.encode("supportsTools", supportsTools_);
    members.encode("supportsCompletion", supportsCompletion_);
}

// The provider is stored as its id and read by AIProvider::decode, which throws for an id it does
// not know.
AIProviderModel AIProviderModel::decode(const Decoder& decoder) {
    auto members = decoder.container();
    auto providerId = members.decode<std::string>("providerId");
    auto provider = members.decode<AIProvider>("provider");
    return AIProviderModel(std::move(providerId), std::move(provider), members.decode<AIModel>("modelInfo"));
}

void AIProviderModel::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("providerId", providerId_);
    members.encode("provider", provider_);
    members.encode("modelInfo", modelInfo_);
}

}  // namespace tolvane

// Mixes providerId, the provider's id and the model slug, in this fixed order, with the same
// formula as combineHashes, starting from seed 0. Pointers avoid copying the strings into the
// initializer list.
std::size_t std::hash<tolvane::AIProviderModel>::operator()(const tolvane::AIProviderModel& pairing) const noexcept {
    std::size_t seed = 0;
    for (const std::string* part : {&pairing.providerId(), &pairing.provider().id(), &pairing.modelInfo().slug()}) {
        seed ^= std::hash<std::string>{}(*part) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
}
