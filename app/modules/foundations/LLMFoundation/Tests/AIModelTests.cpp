/*
 * Tests of the model catalogue: the capability corrections made at construction, identity by slug
 * alone, the exact prices of two presets, the JSON form with its omissions and failures, and how a
 * provider–model pairing reads its provider. Each test builds models with the `model` helper or
 * takes a preset, then compares flags, hashes or the exact encoded text with expected values.
 */
#include "LLMFoundation.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tolvane {
namespace {

// Builds a model where only name, slug and the chat and completion flags vary; context size 1000,
// output limit 100, creation time 0, rank 5 and no tool support stay fixed, which is why the JSON
// test expects exactly those numbers.
AIModel model(std::string slug, bool chat, bool completion, std::string name = "m") {
    return AIModel(std::move(name), std::move(slug), std::nullopt, 1000, 100, std::nullopt, std::nullopt,
                   std::nullopt, 0, 5, chat, false, completion);
}

// The expectations show the rule being tested: the lowercase mercury-coder slug with chat becomes
// completion-only, codestral always gains completion and keeps chat as given, a capitalised
// "Inception" slug is left alone because the match is case-sensitive, and any other slug keeps
// both flags.
TEST(AIModel, ConstructionCorrectsTheCapabilitiesOfTwoModels) {
    struct Case {
        std::string slug;
        bool chat, completion;
        bool expectedChat, expectedCompletion;
    } cases[] = {
        {"inception/mercury-coder-small", true, false, false, true},
        {"mistralai/codestral-latest", true, false, true, true},
        {"mistralai/codestral-latest", false, false, false, true},
        {"Inception/mercury-coder-small", true, false, true, false},
        {"openai/gpt-5", true, true, true, true},
    };
    for (const auto& c : cases) {
        auto m = model(c.slug, c.chat, c.completion);
        EXPECT_EQ(m.supportsChat(), c.expectedChat) << c.slug;
        EXPECT_EQ(m.supportsCompletion(), c.expectedCompletion) << c.slug;
    }
    // Decoding does not apply the correction: the same mercury-coder slug read from JSON keeps
    // chat and stays without completion.
    auto decoded = JSONDecoder().decode<AIModel>(
        R"({"name":"m","slug":"inception/mercury-coder-small","contextSize":1,"maxOutputTokens":1,"createdAt":0,)"
        R"("rankForProgramming":1,"supportsChat":true,"supportsTools":false,"supportsCompletion":false})");
    EXPECT_TRUE(decoded.supportsChat());
    EXPECT_FALSE(decoded.supportsCompletion());
}

// Two models with different names and flags but the same slug are equal and hash alike, so a
// changed slug is the only thing that makes them differ.
TEST(AIModel, IdentityIsTheSlug) {
    auto a = model("x/y", true, false, "one");
    auto b = model("x/y", false, true, "two");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AIModel>{}(a), std::hash<AIModel>{}(b));
    EXPECT_NE(a, model("x/z", true, false, "one"));
    EXPECT_EQ(AIModel::claudeSonnet().id(), "anthropic/claude-sonnet-4.5");
    EXPECT_EQ(AIModel::claudeSonnet().rawValue(), "anthropic/claude-sonnet-4.5");

    // A pairing's equality follows its model's slug-based equality, but the provider id string and
    // the provider must also match, as the two inequality checks show.
    AIProviderModel p1("p", AIProvider::anthropic(), a), p2("p", AIProvider::anthropic(), b);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(std::hash<AIProviderModel>{}(p1), std::hash<AIProviderModel>{}(p2));
    EXPECT_NE(p1, AIProviderModel("p", AIProvider::openRouter(), a));
    EXPECT_NE(p1, AIProviderModel("q", AIProvider::anthropic(), a));
}

// The prices are compared exactly as doubles, floating-point tails such as 0.30000000000000004
// included, so any change in how a preset's price is computed breaks these checks.
TEST(AIModel, PresetsCarryTheirPricesUnrounded) {
    const auto& haiku = AIModel::claudeHaiku_3_5();
    ASSERT_TRUE(haiku.defaultPricing());
    EXPECT_EQ(haiku.defaultPricing()->cacheWrite, 1.0);
    EXPECT_EQ(haiku.defaultPricing()->cachedInput, 0.08000000000000002);
    EXPECT_FALSE(haiku.defaultPricing()->inputImage);
    EXPECT_FALSE(haiku.canReason());
    const auto& sonnet = AIModel::claudeSonnet();
    EXPECT_EQ(sonnet.defaultPricing()->cacheWrite, 3.75);
    EXPECT_EQ(sonnet.defaultPricing()->cachedInput, 0.30000000000000004);
    EXPECT_EQ(sonnet.defaultPricing()->inputImage, 4.8);
    EXPECT_TRUE(sonnet.canReason());
    EXPECT_EQ(sonnet.maxOutputTokens(), 64000);
    EXPECT_EQ(sonnet.createdAt(), 1759161676);
    EXPECT_FALSE(sonnet.supportsCompletion());
}

// Encoding writes members in a fixed order, escapes each "/" as "\/" and leaves out every absent
// optional member; the encoded Sonnet preset decodes and encodes back to the same bytes.
TEST(AIModel, JSONLeavesOutAbsentMembersAndKeepsEverythingElse) {
    EXPECT_EQ(JSONEncoder().encode(model("a/b", true, false)),
              R"({"name":"m","slug":"a\/b","contextSize":1000,"maxOutputTokens":100,"createdAt":0,)"
              R"("rankForProgramming":5,"supportsChat":true,"supportsTools":false,"supportsCompletion":false})");
    const auto& sonnet = AIModel::claudeSonnet();
    const std::string json = JSONEncoder().encode(sonnet);
    EXPECT_EQ(json,
              R"({"name":"claude-4.5-sonnet","slug":"anthropic\/claude-sonnet-4.5","contextSize":200000,)"
              R"("maxOutputTokens":64000,"defaultPricing":{"input":3,"output":15,"cacheWrite":3.75,)"
              R"("cachedInput":0.30000000000000004,"inputImage":4.8},)"
              R"("documentationURL":"https:\/\/www.anthropic.com\/pricing#api","reasoning":{},"createdAt":1759161676,)"
              R"("rankForProgramming":1,"supportsChat":true,"supportsTools":true,"supportsCompletion":false})");
    auto decoded = JSONDecoder().decode<AIModel>(json);
    EXPECT_EQ(JSONEncoder().encode(decoded), json);

    // A fractional "createdAt" of 1.5 is accepted; the cases show that any present, non-null
    // "reasoning" value, even false or a string, makes the model able to reason, while an absent
    // or null one does not.
    const std::string base =
        R"({"name":"m","slug":"s","contextSize":1,"maxOutputTokens":1,"createdAt":1.5,"rankForProgramming":1,)"
        R"("supportsChat":true,"supportsTools":true,"supportsCompletion":true)";
    struct Case {
        std::string reasoning;
        bool canReason;
    } cases[] = {{"", false}, {R"(,"reasoning":null)", false}, {R"(,"reasoning":{})", true},
                 {R"(,"reasoning":false)", true}, {R"(,"reasoning":"yes")", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(JSONDecoder().decode<AIModel>(base + c.reasoning + "}").canReason(), c.canReason) << c.reasoning;
    }
    std::string wrongType = base;
    // Replaces the 15 characters of "createdAt":1.5 with a string value, so the decode fails on a
    // type mismatch rather than on a missing key.
    wrongType.replace(wrongType.find("\"createdAt\":1.5"), 15, "\"createdAt\":\"x\"");
    // Each text throws DecodingError: most required keys missing, a string where a number belongs,
    // and a pricing object holding only its input price.
    for (const std::string& bad : {std::string(R"({"name":"m"})"), wrongType + "}",
                                   base + R"(,"defaultPricing":{"input":1}})"}) {
        EXPECT_THROW(JSONDecoder().decode<AIModel>(bad), DecodingError) << bad;
    }
}

// The "provider" member is read as a provider id, so the display-name spelling "OpenAI" fails,
// while "providerId" is taken as any string and written back unchanged in the same key order.
TEST(AIProviderModel, ReadsItsProviderById) {
    const std::string modelJSON = JSONEncoder().encode(AIModel::claudeHaiku_3_5());
    auto pairing = JSONDecoder().decode<AIProviderModel>(R"({"providerId":"x","provider":"openai","modelInfo":)" +
                                                         modelJSON + "}");
    EXPECT_EQ(pairing.provider(), AIProvider::openAI());
    EXPECT_EQ(pairing.modelInfo(), AIModel::claudeHaiku_3_5());
    EXPECT_EQ(JSONEncoder().encode(pairing), R"({"providerId":"x","provider":"openai","modelInfo":)" + modelJSON + "}");
    EXPECT_THROW(JSONDecoder().decode<AIProviderModel>(R"({"providerId":"x","provider":"OpenAI","modelInfo":)" +
                                                       modelJSON + "}"),
                 DecodingError);
}

}  // namespace
}  // namespace tolvane
