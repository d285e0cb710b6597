/*
 * These tests exercise the Coding layer from both ends: a type supplies a static decode and an
 * encode member, or a Coding specialization, that read and write through Decoder and Encoder
 * containers, and JSONDecoder and JSONEncoder connect those containers to JSON text. Transport,
 * Server and Workspace form a small nested settings record that the round-trip and failure tests
 * share. decodingFailure runs a decode that must throw and hands back the DecodingError, so a test
 * can check its kind, coding path and messages. Other tests cover exact number ranges, the keyed
 * and unkeyed readers, paths that outlive their containers, encoder containers, user info, type
 * names, and parseJSON agreeing with nlohmann::json up to a nesting limit.
 */
#include "Coding.h"
#include "JSONDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tolvane {
namespace {

using Json = nlohmann::ordered_json;

// An enum can have no member functions, so the generic decode<T> and encode calls reach Transport
// through the Coding specialization below.
enum class Transport { stdio, http };

}  // namespace

template <>
struct Coding<Transport> {
    // Only the exact lowercase texts map to a case. "STDIO" falls through to the throw, and
    // because the error comes from the decoder it carries the decoder's path (.servers[0].type in
    // the failure table).
    static Transport decode(const Decoder& decoder) {
        std::string text = decoder.decodeString();
        if (text == "stdio") return Transport::stdio;
        if (text == "http") return Transport::http;
        throw decoder.dataCorruptedError("Cannot initialize Transport from an invalid String value.");
    }
    // With two enumerators, everything that is not stdio is written as "http".
    static void encode(Transport value, Encoder& encoder) {
        encoder.encodeString(value == Transport::stdio ? "stdio" : "http");
    }
};

namespace {

// Only name is required. args stays an optional so that an absent list and an empty list remain
// different. env, transport and port fall back to defaults, and encode leaves out members that
// hold those defaults.
struct Server {
    std::string name;
    std::optional<std::vector<std::string>> args;
    std::map<std::string, std::string> env;
    Transport transport = Transport::stdio;
    int port = 0;

    friend bool operator==(const Server&, const Server&) = default;

    // Members are read by key from one keyed container, so their order in the text does not
    // matter. The field transport is stored under the JSON key "type".
    static Server decode(const Decoder& decoder) {
        auto members = decoder.container();
        Server server;
        server.name = members.decode<std::string>("name");
        // A missing key and a null value both give nullopt here, which is why "web" (written
        // without args) decodes back equal.
        server.args = members.decodeIfPresent<std::vector<std::string>>("args");
        // When env is absent it becomes an empty map. This matches encode, which skips an empty
        // env, so the round trip compares equal.
        server.env = members.decodeIfPresent<std::map<std::string, std::string>>("env").value_or(decltype(env){});
        server.transport = members.decodeIfPresent<Transport>("type").value_or(Transport::stdio);
        // A port of 0 stands for "none"; encode omits it and decode restores it.
        server.port = members.decodeIfPresent<int>("port").value_or(0);
        return server;
    }

    // "type" is written before "name", against the order of the fields. The round-trip test's
    // expected text shows that members come out in the order encode writes them.
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("type", transport);
        members.encode("name", name);
        // For nullopt this writes no member at all, unlike the plain encode of owner in Workspace.
        members.encodeIfPresent("args", args);
        if (!env.empty()) members.encode("env", env);
        if (port != 0) members.encode("port", port);
    }
};

// codingTypeName replaces the struct's own name in type names. NamesTypesThePlatformWay expects
// Optional<WorkspaceSettings>.
struct Workspace {
    static constexpr std::string_view codingTypeName = "WorkspaceSettings";
    std::vector<Server> servers;
    std::optional<std::string> owner;

    friend bool operator==(const Workspace&, const Workspace&) = default;

    static Workspace decode(const Decoder& decoder) {
        auto members = decoder.container();
        // A braced initializer list evaluates its elements left to right, so "servers" is always
        // read (and can fail) before "owner".
        return {members.decode<std::vector<Server>>("servers"), members.decodeIfPresent<std::string>("owner")};
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("servers", servers);
        // Plain encode of an empty optional writes a null member. decodeIfPresent reads that null
        // back as nullopt, so the round trip holds.
        members.encode("owner", owner);  // null when absent
    }
};

// The callback must throw a DecodingError. If it returns normally, the test gets a non-fatal
// failure and a placeholder dataCorrupted error comes back, so the caller's further checks still
// run. Exceptions of other types pass through.
DecodingError decodingFailure(std::string_view text, const std::function<void(std::string_view)>& decode) {
    try {
        decode(text);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded " << text;
    return DecodingError::dataCorrupted({});
}

// This is the common case: a fresh JSONDecoder decodes the whole text as T.
template <typename T>
DecodingError decodingFailure(std::string_view text) {
    return decodingFailure(text, [](std::string_view data) { JSONDecoder().decode<T>(data); });
}

// The expected text pins several rules at once: the first server has no port member (its port is
// 0), the second has no args or env, "/" is written as "\/", and the absent owner appears as null.
// Decoding that text must then give back an equal Workspace under the defaulted operator==.
TEST(Coding, RoundTripsARecordInDeclarationOrder) {
    Workspace workspace{{{"files", std::vector<std::string>{"--root", "/tmp"}, {{"TOKEN", "t"}}, Transport::stdio, 0},
                         {"web", std::nullopt, {}, Transport::http, 8080}},
                        std::nullopt};
    std::string text = JSONEncoder().encode(workspace);
    EXPECT_EQ(text,
              R"({"servers":[{"type":"stdio","name":"files","args":["--root","\/tmp"],"env":{"TOKEN":"t"}},)"
              R"({"type":"http","name":"web","port":8080}],"owner":null})");
    EXPECT_EQ(JSONDecoder().decode<Workspace>(text), workspace);
}

// sortingKeys orders the members by key no matter in which order encode wrote them, and it turns
// on sortedKeys alone, without pretty printing.
TEST(Coding, SortingEncoderGivesTheStoredCompactForm) {
    struct Internal {
        bool pointRelease = false;
        std::vector<std::string> knownIds;
        std::string level = "info";
        bool diskLogging = false;
        void encode(Encoder& encoder) const {
            auto members = encoder.container();
            members.encode("pointReleaseXcodeExtensionToDebugApp", pointRelease);
            members.encode("knownToolReferenceIds", knownIds);
            members.encode("defaultLogLevel", level);
            members.encode("enableDiskLogging", diskLogging);
        }
    };
    EXPECT_EQ(JSONEncoder::sortingKeys().encode(Internal{}),
              R"({"defaultLogLevel":"info","enableDiskLogging":false,"knownToolReferenceIds":[],)"
              R"("pointReleaseXcodeExtensionToDebugApp":false})");
    EXPECT_EQ(JSONEncoder::sortingKeys().outputFormatting, (JSONOutputFormatting{.sortedKeys = true}));
}

// Each row gives the input, the expected kind, the dotted path and the debugDescription. For
// keyNotFound the path stops at the container (.servers[0]) and the key itself comes from key().
// Every other kind includes the offending key or index. Failures at the top level, including text
// that does not parse, have an empty path. 80.5 read as an Int is dataCorrupted rather than
// typeMismatch, because it is a number, just not one an Int holds.
TEST(Coding, ReportsEachKindOfDecodingFailureWithItsPath) {
    struct Case {
        std::string text;
        DecodingError::Kind kind;
        std::string path;
        std::string detail;
    } cases[] = {
        {R"({"servers":[{"name":3}]})", DecodingError::Kind::typeMismatch, ".servers[0].name",
         "Expected to decode String but found a number instead."},
        {R"({"servers":[{}]})", DecodingError::Kind::keyNotFound, ".servers[0]", R"(No value associated with key "name".)"},
        {R"({"servers":[{"name":null}]})", DecodingError::Kind::valueNotFound, ".servers[0].name",
         "Expected String value but found null instead."},
        {R"({"servers":[{"name":"a","args":["x",1]}]})", DecodingError::Kind::typeMismatch, ".servers[0].args[1]",
         "Expected to decode String but found a number instead."},
        {R"({"servers":[{"name":"a","env":{"K":true}}]})", DecodingError::Kind::typeMismatch, ".servers[0].env.K",
         "Expected to decode String but found a boolean instead."},
        // A dictionary's key that reads as an integer shows as one.
        {R"({"servers":[{"name":"a","env":{"-05":true}}]})", DecodingError::Kind::typeMismatch, ".servers[0].env[-5]",
         "Expected to decode String but found a boolean instead."},
        {R"({"servers":[{"name":"a","type":"STDIO"}]})", DecodingError::Kind::dataCorrupted, ".servers[0].type",
         "Cannot initialize Transport from an invalid String value."},
        {R"({"servers":[{"name":"a","port":80.5}]})", DecodingError::Kind::dataCorrupted, ".servers[0].port",
         "Parsed JSON number does not fit in Int."},
        {R"({"servers":{}})", DecodingError::Kind::typeMismatch, ".servers",
         "Expected to decode Array<Any> but found an object instead."},
        {R"([])", DecodingError::Kind::typeMismatch, "",
         "Expected to decode Dictionary<String, Any> but found an array instead."},
        {R"(null)", DecodingError::Kind::valueNotFound, "", "Expected Dictionary<String, Any> value but found null instead."},
        {R"({"servers":)", DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON."},
        {"", DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON."},
    };
    // The tuple is unpacked by position, so its order has to match the members of Case.
    for (const auto& [text, kind, path, detail] : cases) {
        DecodingError error = decodingFailure<Workspace>(text);
        EXPECT_EQ(error.kind(), kind) << text;
        EXPECT_EQ(dottedCodingPath(error.context().codingPath), path) << text;
        EXPECT_EQ(error.context().debugDescription, detail) << text;
        // localizedDescription has only two texts: one for keyNotFound and valueNotFound, and one
        // for every other kind.
        bool missing = kind == DecodingError::Kind::keyNotFound || kind == DecodingError::Kind::valueNotFound;
        EXPECT_EQ(error.localizedDescription(), missing ? "The data couldn't be read because it is missing."
                                                        : "The data couldn't be read because it isn't in the correct format.");
    }
    // key() names the missing member of a keyNotFound error, and expectedType() gives the platform
    // name of the type a typeMismatch wanted.
    EXPECT_EQ(decodingFailure<Workspace>(R"({"servers":[{}]})").key(), CodingKey::member("name"));
    EXPECT_EQ(decodingFailure<Workspace>(R"({"servers":[{"name":3}]})").expectedType(), "String");
}

// debugDescription is "Error at coding path: '<dotted path>': <description>". When there is an
// underlying error, " Underlying error: " and that error's debugDescription follow; its
// localizedDescription is not used. The bracketed form lists keys and indices separated by commas,
// and an empty path gives "[]".
TEST(Coding, DebugDescriptionRendersThePathAndTheUnderlyingError) {
    struct Underlying final : Error {
        std::string localizedDescription() const override { return "x"; }
        std::string debugDescription() const override { return "bad byte"; }
    };
    DecodingError nested = DecodingError::typeMismatch(
        "Int", {{CodingKey::member("settings"), CodingKey::index(0), CodingKey::member("name")}, "Wrong.", std::nullopt});
    EXPECT_EQ(nested.debugDescription(), "Error at coding path: '.settings[0].name': Wrong.");
    EXPECT_EQ(bracketedCodingPath(nested.context().codingPath), "[settings, 0, name]");
    EXPECT_EQ(bracketedCodingPath({}), "[]");

    DecodingError top = DecodingError::dataCorrupted({{}, "Not JSON.", AnyError(Underlying{})});
    EXPECT_EQ(top.debugDescription(), "Error at coding path: '': Not JSON. Underlying error: bad byte");
}

// The three inputs are an unterminated string, a bare word and a byte that is not UTF-8. Each must
// give dataCorrupted with an underlying parse error. The description may give where parsing failed
// but must not contain any of the input text.
TEST(Coding, NeverQuotesTheInputInParseErrors) {
    for (std::string text : {R"({"apiKey":"sk-live-123)", R"({"apiKey":sk-live-123})", "{\"apiKey\":\"sk-live-123\xff\"}"}) {
        DecodingError error = decodingFailure<Workspace>(text);
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        ASSERT_TRUE(error.context().underlyingError);
        EXPECT_NE(error.debugDescription().find("Underlying error: parse error at"), std::string::npos)
            << error.debugDescription();
        EXPECT_EQ(error.debugDescription().find("sk-"), std::string::npos) << error.debugDescription();
    }
}

// A JSON number reads into an integer type whenever its value is a whole number inside that type's
// range, whatever its spelling: 3.0 and 1e2 read as 3 and 100. Both int64 bounds and the uint64
// maximum are accepted exactly.
TEST(Coding, ReadsNumbersOnlyWhenTheTypeHoldsThemExactly) {
    auto readInt64 = [](std::string_view text) { return JSONDecoder().decode<std::int64_t>(text); };
    EXPECT_EQ(readInt64("3.0"), 3);
    EXPECT_EQ(readInt64("1e2"), 100);
    EXPECT_EQ(readInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(readInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(JSONDecoder().decode<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(JSONDecoder().decode<double>("7"), 7.0);

    // Each of these is a number but does not fit: 2^63 is one past the int64 maximum, 9.3e18 is
    // above it (about 9.22e18), 0.5 has a fraction, -1 is negative for unsigned, 300 is above the
    // int8 limit of 127, and 1e39 is above the float maximum of about 3.4e38. All of them must be
    // dataCorrupted, not typeMismatch.
    struct Case {
        std::string text;
        std::function<void(std::string_view)> decode;
    } outOfRange[] = {
        {"9223372036854775808", [](auto t) { JSONDecoder().decode<std::int64_t>(t); }},
        {"9.3e18", [](auto t) { JSONDecoder().decode<std::int64_t>(t); }},
        {"0.5", [](auto t) { JSONDecoder().decode<int>(t); }},
        {"-1", [](auto t) { JSONDecoder().decode<unsigned>(t); }},
        {"300", [](auto t) { JSONDecoder().decode<std::int8_t>(t); }},
        {"1e39", [](auto t) { JSONDecoder().decode<float>(t); }},
    };
    for (const auto& [text, decode] : outOfRange) {
        EXPECT_EQ(decodingFailure(text, decode).kind(), DecodingError::Kind::dataCorrupted) << text;
    }
    // Booleans and numbers never stand in for each other, nor for text.
    EXPECT_EQ(decodingFailure<bool>("1").kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingFailure<int>("true").kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingFailure<std::string>("1").kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingFailure<double>("\"1\"").kind(), DecodingError::Kind::typeMismatch);
}

// A keyed reader tells three states apart. decodeNil is true for null, false for any other present
// value, and throws for a missing key. decodeIfPresent gives nullopt for missing or null but
// throws when the value is present and of the wrong type. allKeys keeps document order, because
// the document is an ordered_json.
TEST(Coding, KeyedReaderTellsMissingNullAndPresentApart) {
    Json document = Json::parse(R"({"z":1,"n":null,"s":"x"})");
    Decoder decoder(document, {}, CodingUserInfo{});
    auto members = decoder.container();
    EXPECT_EQ(members.allKeys(), (std::vector<std::string>{"z", "n", "s"}));
    EXPECT_TRUE(members.contains("n"));
    EXPECT_FALSE(members.contains("m"));
    EXPECT_TRUE(members.decodeNil("n"));
    EXPECT_FALSE(members.decodeNil("s"));
    EXPECT_THROW(members.decodeNil("m"), DecodingError);
    EXPECT_EQ(members.decodeIfPresent<std::string>("m"), std::nullopt);
    EXPECT_EQ(members.decodeIfPresent<std::string>("n"), std::nullopt);
    EXPECT_EQ(members.decodeIfPresent<std::string>("s"), "x");
    EXPECT_THROW(members.decodeIfPresent<std::string>("z"), DecodingError);  // present but wrong: an error
    // A plain decode of an optional turns null into nullopt instead of failing with valueNotFound.
    EXPECT_EQ(members.decode<std::optional<int>>("n"), std::nullopt);
    // memberDecoder views the member's value and adds the key to the path. The container's own
    // path stays as it was.
    EXPECT_EQ(members.memberDecoder("z").json(), Json(1));
    EXPECT_EQ(members.codingPath(), CodingPath{});
    EXPECT_EQ(members.memberDecoder("z").codingPath(), CodingPath{CodingKey::member("z")});
}

// In each chain below, every intermediate container is a temporary destroyed at the end of its
// full expression. The decoders and encoders that are kept must still report every step. A member
// reached through forEachMember carries the key "7" as a dictionaryKey, not as a member.
TEST(Coding, ValuesKeepTheirPathAfterTheContainersTheyCameFromAreGone) {
    // Paths are built late; a value or container kept past the temporaries
    // it was read or written through must still know where it is.
    Json document = Json::parse(R"({"a":[{"7":{"b":"x"}}]})");
    const CodingUserInfo userInfo;
    const Decoder value = Decoder(document, {}, userInfo).container().nestedUnkeyedContainer("a").nestedContainer()
                              .memberDecoder("7").container().memberDecoder("b");
    EXPECT_EQ(bracketedCodingPath(value.codingPath()), "[a, 0, 7, b]");
    // elementDecoder reads the element at the current index, 0 here, and the path of a container
    // made from it includes that index.
    const auto element = Decoder(document, {}, userInfo).container().nestedUnkeyedContainer("a").elementDecoder();
    EXPECT_EQ(bracketedCodingPath(element.container().codingPath()), "[a, 0]");
    std::optional<CodingPath> seen;
    Decoder(document, {}, userInfo).container().nestedUnkeyedContainer("a").nestedContainer().forEachMember(
        [&](const std::string&, const Decoder& member) { seen = member.container().memberDecoder("b").codingPath(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (CodingPath{CodingKey::member("a"), CodingKey::index(0), CodingKey::dictionaryKey("7"),
                                 CodingKey::member("b")}));

    struct Writer {
        void encode(Encoder& encoder) const {
            // The NaN is written only after every container in the chain is gone. The
            // EncodingError must still name .list[0].v, which shows the path is kept by the
            // encoder itself.
            Encoder kept = encoder.container().nestedUnkeyedContainer("list").nestedContainer().memberEncoder("v");
            EXPECT_EQ(bracketedCodingPath(kept.codingPath()), "[list, 0, v]");
            kept.encodeDouble(std::nan(""));
        }
    };
    try {
        JSONEncoder().encode(Writer{});
        ADD_FAILURE();
    } catch (const EncodingError& error) {
        EXPECT_EQ(dottedCodingPath(error.context().codingPath), ".list[0].v");
    }
}

// Containers outlive the decoders they came from and still know where they are.
TEST(Coding, ADecoderStartedAtAPathReportsItBeforeItsOwnSteps) {
    // The Decoder is built with a starting path of [outer, 2], and every path it reports begins
    // with those two steps. The cases check each way a path can end: a wrong type ends at the key,
    // a missing key ends at the container, a dictionary member "7" is written as [7], and
    // dataCorruptedError given a key adds that key.
    const Json document = Json::parse(R"({"list":[{"n":"x","m":{"7":true}}]})");
    const CodingUserInfo userInfo;
    const Decoder decoder(document, {CodingKey::member("outer"), CodingKey::index(2)}, userInfo);
    auto element = decoder.container().nestedUnkeyedContainer("list").nestedContainer();
    EXPECT_EQ(dottedCodingPath(element.codingPath()), ".outer[2].list[0]");
    const struct {
        std::function<void()> read;
        std::string path;
    } cases[] = {
        {[&] { element.decode<int>("n"); }, ".outer[2].list[0].n"},
        {[&] { element.decode<int>("gone"); }, ".outer[2].list[0]"},
        {[&] { element.nestedContainer("m").forEachMember([](const std::string&, const Decoder& value) {
             value.decode<int>();
         }); },
         ".outer[2].list[0].m[7]"},
        {[&] { throw element.dataCorruptedError("n", "Wrong."); }, ".outer[2].list[0].n"},
    };
    // Each read must throw a DecodingError. If a read returns instead, the test fails and names
    // the path that was expected.
    for (const auto& [read, path] : cases) {
        try {
            read();
            ADD_FAILURE() << path << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(dottedCodingPath(error.context().codingPath), path);
        }
    }
}

// The unkeyed reader moves forward only past values it has read. decodeNil moves on when the value
// is null and returns true. When it returns false, as for "a", the index stays where it was.
TEST(Coding, UnkeyedReaderStepsOnlyPastWhatItRead) {
    Json document = Json::parse(R"([null, "a", 2])");
    Decoder decoder(document, {}, CodingUserInfo{});
    auto elements = decoder.unkeyedContainer();
    EXPECT_EQ(elements.count(), 3u);
    EXPECT_TRUE(elements.decodeNil());
    EXPECT_FALSE(elements.decodeNil());
    // The failed decode<int> of "a" leaves the index at 1, so the next decode<string> still reads
    // "a".
    EXPECT_THROW(elements.decode<int>(), DecodingError);  // a failed read stays put
    EXPECT_EQ(elements.currentIndex(), 1u);
    EXPECT_EQ(elements.decode<std::string>(), "a");
    // decodeIfPresent reads the 2 and moves to index 3, which is the end.
    EXPECT_EQ(elements.decodeIfPresent<int>(), 2);
    EXPECT_TRUE(elements.isAtEnd());
    // Reading past the end is valueNotFound, and the path names the index that would have been
    // read, [3].
    try {
        elements.decode<int>();
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
        EXPECT_EQ(dottedCodingPath(error.context().codingPath), "[3]");
        EXPECT_EQ(error.context().debugDescription, "Unkeyed container is at end.");
    }
}

// Containers taken before their parent grows by 100 members must still write into it afterwards.
// Writing "k0" a second time replaces its value where it stands. Counting members: first, list, k0
// to k99, null and empty make 104.
TEST(Coding, EncoderKeepsContainersValidAndReplacesRewrittenKeysInPlace) {
    struct Writer {
        void encode(Encoder& encoder) const {
            auto top = encoder.container();
            auto nested = top.nestedContainer("first");
            auto list = top.nestedUnkeyedContainer("list");
            for (int i = 0; i < 100; ++i) top.encode("k" + std::to_string(i), i);  // the parent grows
            nested.encode("late", true);
            list.encode("x");
            // The parent object already holds first, list and k0 to k99, so "k0" keeps index 2
            // with its new value.
            top.encode("k0", "replaced");
            top.encodeIfPresent("absent", std::optional<int>());
            top.encode("null", std::optional<int>());
            // Asking for a member encoder adds the key at once. Nothing written through it leaves
            // that member as an empty object.
            auto empty = top.memberEncoder("empty");  // writes nothing: an empty object
            (void)empty;
        }
    };
    Json json = JSONEncoder().encodeToJSON(Writer{});
    EXPECT_EQ(json["first"], Json::parse(R"({"late":true})"));
    EXPECT_EQ(json["list"], Json::parse(R"(["x"])"));
    EXPECT_EQ(json["k0"], "replaced");
    EXPECT_EQ(std::next(json.begin(), 2).key(), "k0");  // kept its place
    EXPECT_FALSE(json.contains("absent"));
    EXPECT_TRUE(json["null"].is_null());
    EXPECT_EQ(json["empty"], Json::object());
    EXPECT_EQ(json.size(), 104u);
}

// A non-finite double is refused wherever it sits. Here NaN is element 1 of the map entry
// "ratios", so the path is .ratios[1]. The same holds for infinity at the top level, where the
// path is empty.
TEST(Coding, EncoderRefusesNonFiniteNumbersWithTheirPath) {
    std::map<std::string, std::vector<double>> values{{"ratios", {1.0, std::nan("")}}};
    try {
        JSONEncoder().encode(values);
        ADD_FAILURE();
    } catch (const EncodingError& error) {
        EXPECT_EQ(dottedCodingPath(error.context().codingPath), ".ratios[1]");
        EXPECT_EQ(error.localizedDescription(), "The data couldn't be written because it isn't in the correct format.");
    }
    EXPECT_THROW(JSONEncoder().encode(std::numeric_limits<double>::infinity()), EncodingError);
}

// findUserInfo<bool> gives a pointer only when the entry exists and holds a bool. A string "yes"
// therefore leaves the flag off, as the second expectation shows. When skipping is on, flag is
// still written if it is true, because that is not its default.
TEST(Coding, TypesSeeTheUserInfoOfTheirCoder) {
    struct Defaults {
        bool flag = false;
        void encode(Encoder& encoder) const {
            const bool* skip = findUserInfo<bool>(encoder.userInfo(), "doNotEncodeDefaultValues");
            auto members = encoder.container();
            if (!(skip && *skip) || flag) members.encode("flag", flag);
        }
    };
    JSONEncoder encoder;
    EXPECT_EQ(encoder.encode(Defaults{}), R"({"flag":false})");
    encoder.userInfo["doNotEncodeDefaultValues"] = std::string("yes");  // not a Boolean: off
    EXPECT_EQ(encoder.encode(Defaults{}), R"({"flag":false})");
    encoder.userInfo["doNotEncodeDefaultValues"] = true;
    EXPECT_EQ(encoder.encode(Defaults{}), "{}");
    EXPECT_EQ(encoder.encode(Defaults{true}), R"({"flag":true})");
}

// Names follow the platform's spelling. Containers nest their element names, a codingTypeName
// member replaces a struct's name (WorkspaceSettings), and the enum is named Transport.
TEST(Coding, NamesTypesThePlatformWay) {
    EXPECT_EQ(codingTypeName<bool>(), "Bool");
    EXPECT_EQ(codingTypeName<int>(), "Int");
    EXPECT_EQ(codingTypeName<std::vector<std::string>>(), "Array<String>");
    EXPECT_EQ((codingTypeName<std::map<std::string, Server>>()), "Dictionary<String, Server>");
    EXPECT_EQ(codingTypeName<std::optional<Workspace>>(), "Optional<WorkspaceSettings>");
    EXPECT_EQ(codingTypeName<Transport>(), "Transport");
}

// parseJSON builds its documents itself; they are the JSON library's own, to
// the order of members and the type of each number, and so are its errors.
TEST(Coding, ParsesDocumentsAsTheJSONLibraryDoes) {
    using Json = nlohmann::ordered_json;
    // These documents cover repeated keys, empty and NUL keys, scalars at the top level, integers
    // at the uint64 and int64 limits, -0.0, escapes and surrogate pairs. Comparing value, dump and
    // type() catches, for example, a number that parses to the same value but as a signed instead
    // of an unsigned integer or a float.
    const std::string documents[] = {
        R"({"b":1,"a":[true,false,null],"c":{"z":{},"y":[]}})",
        R"([{"id":"x","items":[1,-2,3.5,1e3,18446744073709551615,-9223372036854775808]},[],[[[]]],"\u00e9\n"])",
        R"({"k":1,"j":2,"k":{"deep":[1,2]},"i":3,"j":[4]})",
        R"({"":0,"\u0000":1})",
        R"(  "text"  )",
        "42",
        "-0.0",
        "null",
        R"({"a":{"a":{"a":{"a":[{"a":1},{"b":2},{"a":3,"a":4}]}}}})",
        R"({"n":[0,-0,123456789012345678,-123456789012345678,1234567890123456789,7],"s":"a\"b\\c\/d\b\f\n\r\t"})",
        " \t\n\r[ 1 , { \"a\" : true , \"b\" : [ ] } , \"\" ]\r\n",
        "[\"caf\xc3\xa9\", 0.5, -1e-3, 1E2]",
        R"(["\u00e9\ud83d\ude00", {"\u0041":1}])",
    };
    // Objects large enough to be looked up by index, repeated keys among
    // them, read by both readers (the second has a key that is not ASCII).
    std::vector<std::string> all(std::begin(documents), std::end(documents));
    // Each generated object has 40 members and then repeats keys 7, 39 and 0 with new values of
    // other types. The second object uses a prefix that is not ASCII.
    for (const std::string& name : {std::string("k"), std::string("\u00e9")}) {
        std::string text = "{";
        for (int i = 0; i < 40; ++i) text += "\"" + name + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += "\"" + name + "7\":\"again\",\"" + name + "39\":[1],\"" + name + "0\":{}}";
        all.push_back(text);
    }
    for (const std::string& text : all) {
        const Json parsed = parseJSON(text);
        const Json expected = Json::parse(text);
        EXPECT_EQ(parsed, expected) << text;
        EXPECT_EQ(parsed.dump(), expected.dump()) << text;
        EXPECT_EQ(parsed.type(), expected.type()) << text;
    }
    // Each text here must be rejected by nlohmann::json, and parseJSON's debugDescription must
    // contain the library's own description of the error. 1e999 is rejected by the library as
    // out_of_range, not as a parse error, so it is matched against "A number is out of range.".
    const std::string failures[] = {R"({"a":1,})", R"({"a" 1})", "[1,2", "[1]]", "{}{}", "1e999", R"(["\x"])", "",
                                    "[01]", "[-]", R"({"a":tru})", "[\"\x01\"]", R"("abc)", "[1,]", "{,}",
                                    R"({"a":1 "b":2})", "[\"\xff\"]", "-", "[1.]"};
    for (const std::string& text : failures) {
        std::string expected;
        try {
            const Json ignored = Json::parse(text);
        } catch (const Json::parse_error& error) {
            expected = error.what();
            // This keeps only the library's description of the error. It drops the bracketed
            // exception id in front and the "; last read" part that quotes the input.
            expected = expected.substr(expected.find("] ") + 2);
            expected = expected.substr(0, expected.find("; last read"));
        } catch (const Json::out_of_range&) {
            expected = "A number is out of range.";
        }
        // This guards the list: an entry that the library would accept would otherwise go untested
        // without any notice.
        ASSERT_FALSE(expected.empty()) << text;
        const DecodingError failure = decodingFailure(text, [](std::string_view data) { parseJSON(data); });
        EXPECT_NE(failure.debugDescription().find(expected), std::string::npos)
            << text << ": " << failure.debugDescription() << " lacks " << expected;
    }
}

// An object of many members is read in time proportional to them, not to
// their square, repeated keys included.
TEST(Coding, ReadsObjectsOfManyMembers) {
    // The object has 100000 distinct members and then repeats the first key. Its size therefore
    // stays at count, the first member takes the value true in place, and the last member is
    // 99999.
    constexpr int count = 100000;
    for (const std::string& name : {std::string("k"), std::string("\u00e9")}) {
        std::string text = "{";
        for (int i = 0; i < count; ++i) text += "\"" + name + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += "\"" + name + "0\":true}";
        const nlohmann::ordered_json document = parseJSON(text);
        ASSERT_EQ(document.size(), std::size_t{count}) << name;
        EXPECT_EQ(document.front(), true) << name;
        EXPECT_EQ(document.back(), count - 1) << name;
        // The same members before a value nested too deeply: refused, as fast.
        text.back() = ',';
        // The closing brace was replaced by a comma, so "deep" becomes one more member. Its 600
        // levels are more than the parser allows.
        text += "\"deep\":" + std::string(600, '[') + std::string(600, ']') + "}";
        const DecodingError error = decodingFailure(text, [](std::string_view data) { parseJSON(data); });
        EXPECT_NE(error.debugDescription().find("Too many nested"), std::string::npos) << name;
    }
}

// 500 levels parse. 100000 levels must fail as dataCorrupted with a "Too many nested" message
// instead of being parsed.
TEST(Coding, RefusesDocumentsNestedTooDeeply) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parseJSON(nested(500)));
    DecodingError error = decodingFailure(nested(100000), [](std::string_view text) { parseJSON(text); });
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_NE(error.debugDescription().find("Too many nested"), std::string::npos);

    // The limit is 512 levels; brackets inside strings do not count, and a
    // syntax error before the depth is passed is reported as such.
    const struct {
        // Case by case: 512 levels parse and 513 fail. Brackets inside a string are not counted,
        // so the outer array plus 511 levels makes exactly 512. After an escaped backslash the
        // string closes, so the 600 levels that follow do count. The "[x" case must report a
        // syntax error, because the bad character comes before the limit is reached. 600 openers
        // closed by braces still fail on depth, because the limit is passed before any closer is
        // read.
        std::string text;
        std::optional<std::string> failure;
    } cases[] = {
        {nested(512), std::nullopt},
        {nested(513), "Too many nested"},
        {R"([" [[[ \" ", )" + nested(511) + "]", std::nullopt},
        {R"(["\\", )" + nested(600) + "]", "Too many nested"},
        {"[x" + nested(600), "syntax error"},
        {std::string(600, '[') + std::string(600, '}'), "Too many nested"},
    };
    for (const auto& c : cases) {
        if (!c.failure) {
            EXPECT_NO_THROW(parseJSON(c.text)) << c.text.substr(0, 20);
            continue;
        }
        // An expected failure is matched against the debugDescription. Only the first 20
        // characters of the input are printed, so a failure message stays short.
        const DecodingError failure = decodingFailure(c.text, [](std::string_view text) { parseJSON(text); });
        EXPECT_NE(failure.debugDescription().find(*c.failure), std::string::npos)
            << c.text.substr(0, 20) << ": " << failure.debugDescription();
    }
}

}  // namespace
}  // namespace tolvane
