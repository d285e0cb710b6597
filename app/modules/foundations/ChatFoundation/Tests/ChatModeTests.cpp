/*
 * Checks that only the raw values parse back to a ChatMode, and that the role texts and shortcut
 * strings have their exact lengths, endings and bytes.
 */
#include "ChatFoundation.h"

#include <gmock/gmock.h>

namespace tolvane {
namespace {

TEST(ChatMode, OnlyTheRawValuesNameAMode) {
    EXPECT_THAT(ChatMode::allCases(), ::testing::ElementsAre(ChatMode::agent, ChatMode::ask));
    // Every case must round-trip through its raw value.
    for (auto mode : ChatMode::allCases()) EXPECT_EQ(ChatMode::fromRawValue(mode.rawValue()), mode);
    for (std::string_view bad : {"agentChatMode", "askChatMode", "Agent", "AGENT", "ASK", ""}) {
        EXPECT_FALSE(ChatMode::fromRawValue(bad)) << bad;
    }
    EXPECT_EQ(ChatMode(ChatMode::agent).id(), "agentChatMode");
    EXPECT_EQ(ChatMode(ChatMode::agent).rawValue(), "agent");
}

TEST(ChatMode, TextsHaveTheirExactLengthsAndEndings) {
    ChatMode agent = ChatMode::agent, ask = ChatMode::ask;
    // Counted in characters; every character of the role texts is ASCII.
    EXPECT_EQ(agent.roleDescription().size(), 232u);
    EXPECT_EQ(ask.roleDescription().size(), 467u);
    EXPECT_TRUE(agent.roleDescription().ends_with("etc)"));
    EXPECT_TRUE(ask.roleDescription().ends_with("clearer."));
    // Compared byte for byte, so any other encoding of the same shortcut would fail.
    EXPECT_EQ(agent.commandDisplay(), "\xE2\x8C\x98I");
    EXPECT_EQ(ask.commandDisplay(), "\xE2\x8C\x98L");
}

}  // namespace
}  // namespace tolvane
