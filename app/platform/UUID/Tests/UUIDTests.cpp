/*
 * Checks the printed form, the randomness and the parsing of UUID.
 */
#include "UUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <unordered_set>

namespace tolvane {
namespace {

TEST(UUID, TextIsUpperCase36CharactersOfARandomVersion4Identifier) {
    // The third group must begin with 4 (version 4) and the fourth with 8, 9, A or B. Inserting
    // into the unordered_set also exercises the std::hash specialisation, and all 100 new values
    // must be distinct.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        UUID uuid;
        EXPECT_TRUE(std::regex_match(uuid.uuidString(), form)) << uuid.uuidString();
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(UUID, ParsesItsOwnTextAndLowerCaseButNothingElse) {
    UUID uuid;
    EXPECT_EQ(UUID::fromString(uuid.uuidString()), uuid);
    auto lower = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Refused: empty, no hyphens, 35 characters, a non-hex "G", and a trailing space that makes
    // 37.
    for (std::string_view bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                                 "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F "}) {
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    }
}

}  // namespace
}  // namespace tolvane
