/*
 * Tests the MCP server configurations as values and as JSON. For one configuration, equality
 * covers every field and the transport case, while the hash uses only the name, and setDisabled
 * changes only the flag. Transport names parse only when exact. For the server map, the tests
 * check which members are written, that names come from member keys, how one bad entry fails the
 * whole set with a given error kind, and that decoding error texts do not repeat stored values.
 */
#include "SettingsServiceInterface.h"

#include "CodingTestSupport.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace tolvane::testing;

// The positional fields are name, command, args, env, disabled and disabledToolNames, as the JSON
// in the round-trip test shows; here args, env and the tool list are absent and the server is
// enabled.
MCPServerConfiguration stdioServer(std::string name, std::string command) {
    return MCPServerStdioConfiguration{std::move(name), std::move(command), std::nullopt, std::nullopt, false,
                                       std::nullopt};
}

// Two configurations that differ only in command are unequal yet hash alike, so the hash uses only
// the name. An empty env map is also unequal to an absent one.
TEST(MCPServerConfiguration, EqualityCoversEveryFieldButHashingOnlyTheName) {
    auto a = stdioServer("git", "git-mcp");
    auto b = stdioServer("git", "other");
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<MCPServerConfiguration>{}(a), std::hash<MCPServerConfiguration>{}(b));

    auto withEmptyEnv = a;
    withEmptyEnv.asStdio()->env = std::map<std::string, std::string>{};
    EXPECT_NE(a, withEmptyEnv);

    MCPServerConfiguration http = MCPServerHttpConfiguration{"git", "https://x", std::nullopt, false, std::nullopt};
    EXPECT_NE(a, http);
    EXPECT_EQ(http.transportType(), MCPServerConfiguration::TransportType::http);
}

// After setDisabled(true) the value is still the http case, equals the earlier copy with only
// disabled flipped, and keeps its name as id and its tool list.
TEST(MCPServerConfiguration, SettingDisabledKeepsTheCaseAndTheOtherFields) {
    MCPServerConfiguration http =
        MCPServerHttpConfiguration{"docs", "https://x", std::map<std::string, std::string>{{"A", "b"}}, false,
                                   std::vector<std::string>{"t"}};
    auto before = *http.asHttp();
    http.setDisabled(true);
    ASSERT_TRUE(http.asHttp());
    EXPECT_TRUE(http.disabled());
    before.disabled = true;
    EXPECT_EQ(*http.asHttp(), before);
    EXPECT_EQ(http.id(), "docs");
    EXPECT_EQ(http.disabledToolNames(), std::vector<std::string>{"t"});
}

// Only the exact lowercase names parse; other casing, a near name, the empty string and "sse" give
// none.
TEST(MCPServerConfiguration, TransportTypesParseOnlyTheirExactNames) {
    using TransportType = MCPServerConfiguration::TransportType;
    EXPECT_EQ(TransportType::fromRawValue("stdio"), TransportType::stdio);
    EXPECT_EQ(TransportType::fromRawValue("http"), TransportType::http);
    for (std::string_view bad : {"STDIO", "https", "", "sse"}) EXPECT_FALSE(TransportType::fromRawValue(bad)) << bad;
}

// Without sorting, "type" is written first, then the transport's members. The name is not written
// because it is the member key. Empty args are written as [], disabled is written only when true,
// and "/" is escaped as "\/". An empty set is "{}" both ways.
TEST(MCPServerConfigurations, RoundTripWritesTypeFirstAndOnlyMembersThatCarryInformation) {
    MCPServerConfigurations servers{{
        {"git", MCPServerStdioConfiguration{"git", "uvx", std::vector<std::string>{}, std::nullopt, true,
                                            std::vector<std::string>{"push"}}},
        {"docs", MCPServerHttpConfiguration{"docs", "https://example.com/mcp",
                                            std::map<std::string, std::string>{{"Authorization", "Bearer t"}}, false,
                                            std::nullopt}},
    }};
    const std::string json = JSONEncoder().encode(servers);
    EXPECT_EQ(json,
              R"({"docs":{"type":"http","url":"https:\/\/example.com\/mcp","headers":{"Authorization":"Bearer t"}},)"
              R"("git":{"type":"stdio","command":"uvx","args":[],"disabled":true,"disabledToolNames":["push"]}})");
    EXPECT_EQ(fromJSON<MCPServerConfigurations>(json), servers);
    EXPECT_EQ(compactJSON(MCPServerConfigurations{}), "{}");
    EXPECT_EQ(fromJSON<MCPServerConfigurations>("{}"), MCPServerConfigurations{});
}

// Empty env, headers and tool lists are left out, so they read back absent, and the round trip
// compares unequal because empty and absent differ.
TEST(MCPServerConfigurations, EmptyOptionalsAreNotWrittenAndReadBackAbsent) {
    MCPServerConfigurations servers{{
        {"a", MCPServerStdioConfiguration{"a", "run", std::nullopt, std::map<std::string, std::string>{}, false,
                                          std::vector<std::string>{}}},
        {"b", MCPServerHttpConfiguration{"b", "u", std::map<std::string, std::string>{}, false, std::nullopt}},
    }};
    EXPECT_EQ(compactJSON(servers), R"({"a":{"command":"run","type":"stdio"},"b":{"type":"http","url":"u"}})");
    auto readBack = fromJSON<MCPServerConfigurations>(compactJSON(servers));
    EXPECT_NE(readBack, servers);
    EXPECT_FALSE(readBack.configurations.at("a").asStdio()->env);
    EXPECT_FALSE(readBack.configurations.at("a").disabledToolNames());
    EXPECT_FALSE(readBack.configurations.at("b").asHttp()->headers);
}

// The member key replaces the stored name, so "other" under "key" reads back as "key". With no
// "type" the entry is stdio. Members of the other transport and unknown members are dropped, a
// null "disabled" reads as false, and an empty key is accepted.
TEST(MCPServerConfigurations, NamesComeFromMemberNamesAndForeignMembersAreDropped) {
    MCPServerConfigurations renamed{{{"key", MCPServerStdioConfiguration{"other", "c", std::nullopt, std::nullopt,
                                                                         false, std::nullopt}}}};
    auto readBack = fromJSON<MCPServerConfigurations>(compactJSON(renamed));
    EXPECT_EQ(readBack.configurations.at("key").name(), "key");

    auto read = fromJSON<MCPServerConfigurations>(
        R"({"":{"command":"c","url":"u","headers":{"a":"b"},"extra":1},"h":{"type":"http","url":"u","command":"c","disabled":null}})");
    ASSERT_TRUE(read.configurations.at("").isStdio());
    EXPECT_FALSE(read.configurations.at("h").disabled());
    EXPECT_EQ(compactJSON(read), R"({"":{"command":"c","type":"stdio"},"h":{"type":"http","url":"u"}})");
}

// Each bad entry sits beside a valid one, and the whole decode must fail with the listed kind. An
// unknown type name is dataCorrupted, a null is valueNotFound, a wrong JSON type is typeMismatch,
// and a missing command or url is keyNotFound.
TEST(MCPServerConfigurations, OneBadServerFailsTheWholeSet) {
    const std::string valid = R"("ok":{"command":"c"},)";
    struct Case {
        std::string_view server;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"type":"STDIO","command":"c"})", dataCorrupted},
        {R"({"type":"sse","url":"u"})", dataCorrupted},
        {R"({"type":null,"command":"c"})", valueNotFound},
        {R"({"type":1,"command":"c"})", typeMismatch},
        {R"({})", keyNotFound},
        {R"({"type":"http"})", keyNotFound},
        {R"({"command":null})", valueNotFound},
        {R"({"command":2})", typeMismatch},
        {R"({"command":"c","args":"a b"})", typeMismatch},
        {R"({"command":"c","args":[1]})", typeMismatch},
        {R"({"command":"c","env":{"A":1}})", typeMismatch},
        {R"({"type":"http","url":"u","headers":["h"]})", typeMismatch},
        {R"({"command":"c","disabled":"yes"})", typeMismatch},
        {R"(null)", valueNotFound},
        {R"("c")", typeMismatch},
        {R"([])", typeMismatch},
    };
    for (const auto& c : cases) {
        // For the case {} the text is {"ok":{"command":"c"},"bad":{}}.
        std::string json = "{" + valid + R"("bad":)" + std::string(c.server) + "}";
        EXPECT_EQ(decodingFailure<MCPServerConfigurations>(json), c.kind) << c.server;
    }
    EXPECT_EQ(decodingFailure<MCPServerConfigurations>("[]"), typeMismatch);
}

// The three inputs fail on a nested env value, an array header value and an unknown type name.
// Each places the stored text where the error arises, and neither the debug nor the localized
// description may contain it.
TEST(MCPServerConfigurations, DecodingErrorsNeverQuoteStoredValues) {
    const std::string secret = "sk-live-0123456789";
    for (std::string json : {R"({"s":{"command":"c","env":{"TOKEN":")" + secret + R"(","N":{"v":")" + secret + R"("}}}})",
                             R"({"h":{"type":"http","url":")" + secret + R"(","headers":{"Authorization":[")" + secret + R"("]}}})",
                             R"({"t":{"type":")" + secret + R"(","url":"u"}})"}) {
        try {
            fromJSON<MCPServerConfigurations>(json);
            ADD_FAILURE() << "decoded " << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.debugDescription().find(secret), std::string::npos) << error.debugDescription();
            EXPECT_EQ(error.localizedDescription().find(secret), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tolvane
