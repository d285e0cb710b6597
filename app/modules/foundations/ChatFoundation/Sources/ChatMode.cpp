/*
 * Implements the ChatMode accessors from one table with a row per case, holding its raw value, id
 * and display texts. enumerationTable builds the table under the type name "ChatMode".
 * fromRawValue, allCases and rawValue go through the table's own lookups, and every other accessor
 * reads one field of the row for the current case.
 */
#include "ChatMode.h"

#include "Coding.h"

namespace tolvane {

namespace {

// The value field ties a row to its Case enumerator; rawValue is the stored form that fromRawValue
// matches, while id is a separate text.
struct ChatModeRow {
    ChatMode value;
    std::string_view rawValue;
    std::string_view id;
    std::string_view name;
    std::string_view description;
    std::string_view systemImageName;
    std::string_view commandDisplay;
    std::string_view roleDescription;
};

// A new Case needs a row here with every field filled, since each accessor reads its row without a
// fallback.
constexpr auto chatModes = enumerationTable<ChatModeRow>("ChatMode", {
    {ChatMode::agent, "agent", "agentChatMode", "Agent", "Plan, search, build anything.", "infinity", "\u2318I",
     "You are a highly skilled software engineer with extensive knowledge in many programming languages, "
     "frameworks, design patterns, and best practices, but most specifically in iOS and MacOS development "
     "(Swift, Xcode, SwiftUI, ObjC etc)"},
    {ChatMode::ask, "ask", "askChatMode", "Ask", "Ask questions about your codebase.", "bubble", "\u2318L",
     "You are a knowledgeable technical assistant focused on answering questions and providing information "
     "about software development, technology, and related topics. You are an expert in iOS and MacOS "
     "development (Swift, Xcode, SwiftUI, ObjC etc). You can analyze code, explain concepts, and access "
     "external resources. Make sure to answer the user's questions and don't rush to switch to implementing "
     "code. Include Mermaid diagrams if they help make your response clearer."},
});

}  // namespace

// Gives nullopt for any text that is not a row's raw value, the id strings included.
std::optional<ChatMode> ChatMode::fromRawValue(std::string_view rawValue) { return chatModes.fromRawValue(rawValue); }

std::span<const ChatMode> ChatMode::allCases() { return chatModes.allCases(); }

std::string_view ChatMode::rawValue() const { return chatModes.rawValue(*this); }

// id comes from its own field and is never matched by fromRawValue.
std::string_view ChatMode::id() const { return chatModes.row(*this).id; }

std::string_view ChatMode::name() const { return chatModes.row(*this).name; }

std::string_view ChatMode::description() const { return chatModes.row(*this).description; }

std::string_view ChatMode::systemImageName() const { return chatModes.row(*this).systemImageName; }

std::string_view ChatMode::commandDisplay() const { return chatModes.row(*this).commandDisplay; }

std::string_view ChatMode::roleDescription() const { return chatModes.row(*this).roleDescription; }

}  // namespace tolvane
