#include "ChatMode.h"

namespace tolvane {

std::optional<ChatMode> ChatMode::fromRawValue(std::string_view rawValue) {
    if (rawValue == "agent") return ChatMode(agent);
    if (rawValue == "ask") return ChatMode(ask);
    return std::nullopt;
}

std::vector<ChatMode> ChatMode::allCases() { return {agent, ask}; }

std::string_view ChatMode::rawValue() const { return value_ == agent ? "agent" : "ask"; }

std::string_view ChatMode::id() const { return value_ == agent ? "agentChatMode" : "askChatMode"; }

std::string_view ChatMode::name() const { return value_ == agent ? "Agent" : "Ask"; }

std::string_view ChatMode::description() const {
    return value_ == agent ? "Plan, search, build anything." : "Ask questions about your codebase.";
}

std::string_view ChatMode::systemImageName() const { return value_ == agent ? "infinity" : "bubble"; }

std::string_view ChatMode::commandDisplay() const { return value_ == agent ? "\u2318I" : "\u2318L"; }

std::string_view ChatMode::roleDescription() const {
    if (value_ == agent) {
        return "You are a highly skilled software engineer with extensive knowledge in many programming languages, "
               "frameworks, design patterns, and best practices, but most specifically in iOS and MacOS development "
               "(Swift, Xcode, SwiftUI, ObjC etc)";
    }
    return "You are a knowledgeable technical assistant focused on answering questions and providing information "
           "about software development, technology, and related topics. You are an expert in iOS and MacOS "
           "development (Swift, Xcode, SwiftUI, ObjC etc). You can analyze code, explain concepts, and access "
           "external resources. Make sure to answer the user's questions and don't rush to switch to implementing "
           "code. Include Mermaid diagrams if they help make your response clearer.";
}

}  // namespace tolvane
