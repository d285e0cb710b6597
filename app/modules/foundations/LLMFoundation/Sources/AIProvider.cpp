/*
 * Defines the fixed set of providers. Each is a function that builds an Entry, and an AIProvider
 * from it, once on the first call, then returns a reference that lives for the whole program.
 * allCases lists the providers in one fixed order, and fromRawValue and decode find one by
 * scanning that list for a matching id. externalAgent and localInference recognise particular
 * presets by equality and attach extra details to them.
 */
#include "AIProvider.h"

namespace tolvane {

namespace {

// Links used by more than one entry or agent description, kept in one place so they stay in step.
constexpr std::string_view geminiDeveloperSite = "https://ai.google.dev";
constexpr std::string_view codexDocumentation = "https://developers.openai.com/codex/cli";

}  // namespace

// Both statics are initialised once, thread-safely, on the first call; the entry is declared
// first, so it exists before make reads it.
const AIProvider& AIProvider::openRouter() {
    static const Entry entry{"openrouter", "OpenRouter", "OPENROUTER_API_KEY", "https://openrouter.ai",
                             "https://openrouter.ai/settings/keys", "openai/gpt-3.5-turbo",
                             {"anthropic/claude-opus-4.1", "anthropic/claude-sonnet-4.5", "google/gemini-2.5-pro",
                              "openai/gpt-5"}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::anthropic() {
    static const Entry entry{"anthropic", "Anthropic", "ANTHROPIC_API_KEY", "https://www.anthropic.com/claude",
                             "https://console.anthropic.com/settings/keys", "anthropic/claude-3.5-haiku",
                             {"anthropic/claude-opus-4.1", "anthropic/claude-sonnet-4.5", "anthropic/claude-3.5-haiku"}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::openAI() {
    static const Entry entry{"openai", "OpenAI", "OPENAI_API_KEY", "https://platform.openai.com/docs/models",
                             "https://platform.openai.com/api-keys", "openai/gpt-3.5-turbo",
                             {"openai/gpt-3.5-turbo", "openai/gpt-5"}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::groq() {
    static const Entry entry{"groq", "Groq", "GROQ_API_KEY", "https://groq.com", "https://console.groq.com/keys",
                             "openai/gpt-oss-120b", {"moonshotai/kimi-k2-instruct-0905", "openai/gpt-oss-120b"}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::gemini() {
    static const Entry entry{"gemini", "Google Gemini", "GEMINI_API_KEY", std::string(geminiDeveloperSite),
                             "https://aistudio.google.com/app/apikey", "google/gemini-2.5-flash-lite",
                             {"google/gemini-2.5-pro", "google/gemini-2.5-flash-lite"}};
    static const AIProvider provider = make(entry);
    return provider;
}

// Like the other command-line agent entries below, this one leaves its last three fields empty.
const AIProvider& AIProvider::claudeCode() {
    static const Entry entry{"claudeCode", "Claude Code", "CLAUDE_CODE_PATH", "https://www.anthropic.com/claude-code",
                             std::nullopt, std::nullopt, {}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::codex() {
    static const Entry entry{"codex", "Codex", "CODEX_PATH", std::string(codexDocumentation), std::nullopt,
                             std::nullopt, {}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::geminiCLI() {
    static const Entry entry{"geminiCLI", "Gemini CLI", "GEMINI_CLI_PATH", std::string(geminiDeveloperSite),
                             std::nullopt, std::nullopt, {}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::mistral() {
    static const Entry entry{"mistral", "Mistral", "MISTRAL_API_KEY",
                             "https://docs.mistral.ai/getting-started/models/models_overview/#premier-models",
                             "https://console.mistral.ai/api-keys", "mistral-small", {"mistralai/codestral-2508"}};
    static const AIProvider provider = make(entry);
    return provider;
}

const AIProvider& AIProvider::inception() {
    static const Entry entry{"inception", "Inception", "INCEPTION_API_KEY", "https://www.inceptionlabs.ai",
                             "https://platform.inceptionlabs.ai/dashboard/api-keys", "inception/mercury",
                             {"inception/mercury", "inception/mercury-coder"}};
    static const AIProvider provider = make(entry);
    return provider;
}

// The only entry whose third field is empty as well.
const AIProvider& AIProvider::ollama() {
    static const Entry entry{"ollama", "Ollama", std::nullopt, "https://ollama.com/search", std::nullopt,
                             std::nullopt, {}};
    static const AIProvider provider = make(entry);
    return provider;
}

// Returns fresh copies in a fixed order on each call; which provider fromRawValue matches first
// depends on this order.
std::vector<AIProvider> AIProvider::allCases() {
    return {openRouter(), anthropic(), openAI(),    groq(),      gemini(), claudeCode(),
            codex(),      geminiCLI(), mistral(),   inception(), ollama()};
}

// Linear scan with exact, case-sensitive comparison; an unknown or empty id gives none. Each call
// copies the whole list.
std::optional<AIProvider> AIProvider::fromRawValue(std::string_view rawValue) {
    for (const auto& provider : allCases()) {
        if (provider.id() == rawValue) return provider;
    }
    return std::nullopt;
}

// The JSON form is the bare id string; an unknown id is thrown as a data-corrupted error whose
// message names the bad value.
AIProvider AIProvider::decode(const Decoder& decoder) {
    std::string rawValue = decoder.decodeString();
    auto provider = fromRawValue(rawValue);
    if (!provider) throw decoder.dataCorruptedError("Invalid AIProvider " + rawValue);
    return *provider;
}

// Recognises the three command-line agents by comparing this provider with their presets. Each
// result carries a name, a short name, a documentation link and a copy of this provider; every
// other provider gives none.
std::optional<ExternalAgent> AIProvider::externalAgent() const {
    if (*this == claudeCode()) {
        return ExternalAgent{"Claude Code", "claude",
                             "https://docs.anthropic.com/en/docs/claude-code/setup#standard-installation", *this};
    }
    if (*this == codex()) return ExternalAgent{"Codex", "codex", std::string(codexDocumentation), *this};
    if (*this == geminiCLI()) return ExternalAgent{"Gemini CLI", "gemini", std::string(geminiDeveloperSite), *this};
    return std::nullopt;
}

// Builds the full agent description only to test whether one exists.
bool AIProvider::isExternalAgent() const { return externalAgent().has_value(); }

// Only the local-inference preset yields details; every other provider gives none.
std::optional<LocalInference> AIProvider::localInference() const {
    if (*this == ollama()) {
        return LocalInference{"Ollama", "ollama", "http://localhost:11434", "https://docs.ollama.com/quickstart",
                              *this};
    }
    return std::nullopt;
}

bool AIProvider::isLocalInference() const { return localInference().has_value(); }

}  // namespace tolvane
