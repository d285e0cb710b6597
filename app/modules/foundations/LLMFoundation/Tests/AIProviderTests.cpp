/*
 * Tests of the provider catalogue: listing order, exact lookup by id, which entries are agents or
 * local inference and what those carry, JSON coding with the kind and path of its errors, and the
 * low-tier model ids.
 */
#include "LLMFoundation.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(AIProvider, AllCasesListsTheElevenEntriesInTableOrder) {
    std::vector<std::string> ids;
    for (const auto& provider : AIProvider::allCases()) ids.push_back(provider.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"openrouter", "anthropic", "openai", "groq", "gemini", "claudeCode", "codex",
                                             "geminiCLI", "mistral", "inception", "ollama"}));
    // Index 2 of the list is the same entry as the named accessor, so table order and accessors
    // agree.
    EXPECT_EQ(AIProvider::allCases()[2], AIProvider::openAI());
}

TEST(AIProvider, LookupMatchesWholeIdsWithCaseOnly) {
    EXPECT_EQ(AIProvider::fromRawValue("openai"), AIProvider::openAI());
    EXPECT_EQ(AIProvider::fromRawValue("claudeCode"), AIProvider::claudeCode());
    // Case changes, an empty string, trailing space and an environment-style name all fail, so
    // lookup is exact string equality with ids only.
    for (std::string_view bad : {"OpenAI", "Anthropic", "", "claudecode", "OPENAI_API_KEY", "openai "}) {
        EXPECT_FALSE(AIProvider::fromRawValue(bad)) << bad;
    }
}

// Checked over every entry: exactly claudeCode, codex and geminiCLI are agents, only ollama is
// local inference and lacks a keychain key, and each agent's keychain key ends in "_PATH" with no
// API-key creation link.
TEST(AIProvider, AgentsAndLocalInferenceAreTheRightProviders) {
    for (const auto& provider : AIProvider::allCases()) {
        bool agent = provider == AIProvider::claudeCode() || provider == AIProvider::codex() ||
                     provider == AIProvider::geminiCLI();
        EXPECT_EQ(provider.isExternalAgent(), agent) << provider.id();
        EXPECT_EQ(provider.isLocalInference(), provider == AIProvider::ollama()) << provider.id();
        EXPECT_EQ(provider.keychainKey().has_value(), provider != AIProvider::ollama()) << provider.id();
        if (agent) {
            EXPECT_TRUE(provider.keychainKey()->ends_with("_PATH"));
            EXPECT_FALSE(provider.apiKeyCreationURL());
        }
    }
    auto claude = AIProvider::claudeCode().externalAgent();
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->llmProvider, AIProvider::claudeCode());
    EXPECT_EQ(claude->defaultExecutableName, "claude");
    EXPECT_EQ(AIProvider::geminiCLI().externalAgent()->defaultExecutableName, "gemini");
    EXPECT_EQ(AIProvider::gemini().websiteURL(), AIProvider::geminiCLI().websiteURL());
    auto ollama = AIProvider::ollama().localInference();
    ASSERT_TRUE(ollama);
    EXPECT_EQ(ollama->defaultBaseUrl, "http://localhost:11434");
    EXPECT_EQ(ollama->executableName, "ollama");
}

TEST(AIProvider, CodesAsItsIdAndRejectsAnythingElse) {
    EXPECT_EQ(JSONEncoder().encode(AIProvider::anthropic()), R"("anthropic")");
    EXPECT_EQ(JSONDecoder().decode<AIProvider>(R"("claudeCode")"), AIProvider::claudeCode());
    // The second array element fails, so the error is data corrupted, names the offending text and
    // points at coding path "[1]".
    try {
        JSONDecoder().decode<std::vector<AIProvider>>(R"(["openai","OpenAI"])");
        ADD_FAILURE() << "decoded a display name";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.context().debugDescription, "Invalid AIProvider OpenAI");
        EXPECT_EQ(bracketedCodingPath(error.context().codingPath), "[1]");
    }
    // A number fails as a type mismatch before any id comparison, so its message does not carry
    // the "Invalid AIProvider" text.
    try {
        JSONDecoder().decode<AIProvider>("3");
        ADD_FAILURE() << "decoded a number";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.context().debugDescription.find("AIProvider "), std::string::npos);
    }
}

// openRouter and openAI share one low-tier id, and codex has none.
TEST(AIProvider, LowTierModels) {
    EXPECT_EQ(AIProvider::openRouter().lowTierModelId(), "openai/gpt-3.5-turbo");
    EXPECT_EQ(AIProvider::openAI().lowTierModelId(), "openai/gpt-3.5-turbo");
    EXPECT_EQ(AIProvider::mistral().lowTierModelId(), "mistral-small");
    EXPECT_FALSE(AIProvider::codex().lowTierModelId());
}

}  // namespace
}  // namespace tolvane
