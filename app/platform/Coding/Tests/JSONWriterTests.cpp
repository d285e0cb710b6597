/*
 * These tests cover writeJSON, which turns an ordered_json document into compact or pretty text,
 * with its own order of members or sorted keys. It escapes "/" and control characters, writes
 * other UTF-8 as it is, and refuses non-finite numbers and text that is not UTF-8, naming the
 * path. writeThroughEncoder replays a document through Encoder calls, so the text JSONEncoder
 * writes directly and the forms EncodedJSON gives after encodeOnce (document, text, objectText,
 * memberDocument) can each be checked against writeJSON of the same document in every formatting.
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

// Members deliberately out of alphabetical order, with nesting and both
// kinds of empty container.
Json sample() {
    // ordered_json keeps the order of insertion, so the unsorted forms list b, a, e, f.
    Json value = Json::object();
    value["b"] = Json::array({1, 2.5, true, nullptr});
    value["a"] = Json::object({{"y", "z"}, {"x", "w"}});
    value["e"] = Json::object();
    value["f"] = Json::array();
    return value;
}

// The pretty form indents by two spaces and writes " : " between a key and its value. An empty
// object or array there is written as its opener, a blank line and its closer, the closer at the
// member's indent.
TEST(JSONWriter, WritesCompactAndPrettyFormsByteForByte) {
    struct Case {
        JSONOutputFormatting formatting;
        std::string expected;
    } cases[] = {
        {{}, R"({"b":[1,2.5,true,null],"a":{"y":"z","x":"w"},"e":{},"f":[]})"},
        {{.sortedKeys = true}, R"({"a":{"x":"w","y":"z"},"b":[1,2.5,true,null],"e":{},"f":[]})"},
        {{.prettyPrinted = true},
         "{\n"
         "  \"b\" : [\n"
         "    1,\n"
         "    2.5,\n"
         "    true,\n"
         "    null\n"
         "  ],\n"
         "  \"a\" : {\n"
         "    \"y\" : \"z\",\n"
         "    \"x\" : \"w\"\n"
         "  },\n"
         "  \"e\" : {\n"
         "\n"
         "  },\n"
         "  \"f\" : [\n"
         "\n"
         "  ]\n"
         "}"},
        {{.prettyPrinted = true, .sortedKeys = true},
         "{\n"
         "  \"a\" : {\n"
         "    \"x\" : \"w\",\n"
         "    \"y\" : \"z\"\n"
         "  },\n"
         "  \"b\" : [\n"
         "    1,\n"
         "    2.5,\n"
         "    true,\n"
         "    null\n"
         "  ],\n"
         "  \"e\" : {\n"
         "\n"
         "  },\n"
         "  \"f\" : [\n"
         "\n"
         "  ]\n"
         "}"},
    };
    for (const auto& [formatting, expected] : cases) {
        EXPECT_EQ(writeJSON(sample(), formatting), expected)
            << "pretty " << formatting.prettyPrinted << " sorted " << formatting.sortedKeys;
    }
}

TEST(JSONWriter, WritesEmptyTopLevelContainersWithABlankLineWhenPretty) {
    EXPECT_EQ(writeJSON(Json::object(), {.prettyPrinted = true}), "{\n\n}");
    EXPECT_EQ(writeJSON(Json::array(), {.prettyPrinted = true}), "[\n\n]");
    EXPECT_EQ(writeJSON(Json::object()), "{}");
    EXPECT_EQ(writeJSON(Json::array()), "[]");
}

TEST(JSONWriter, EscapesQuotesBackslashesSlashesAndControlCharactersOnly) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"https://example.org/a", R"("https:\/\/example.org\/a")"},
        {"\x1b", R"("\u001b")"},
        {std::string("\0\x1f", 2), R"("\u0000\u001f")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {"\b\f\v", R"("\b\f\u000b")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {"\x7f", "\"\x7f\""},                              // DEL is not a control character in JSON
        {"é ü 日本 😀 \u2028", "\"é ü 日本 😀 \u2028\""},  // raw UTF-8, no \u escapes
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(writeJSON(Json(text)), expected);
        // A key is written like any other string.
        EXPECT_EQ(writeJSON(Json::object({{text, 1}})), "{" + expected + ":1}");
    }
}

// Plain text is skipped several bytes at a time: a byte that needs care is
// found wherever it sits in a long run, and next to bytes that look like it.
TEST(JSONWriter, FindsEveryByteNeedingAnEscapeAtAnyPlaceInALongString) {
    // An empty written value marks a byte that must be refused: 0x9f is a continuation byte with
    // no lead byte before it.
    struct Case {
        std::string byte;
        std::string written;
    } cases[] = {
        {"\"", "\\\""}, {"\\", "\\\\"}, {"/", "\\/"},     {"\n", "\\n"}, {std::string(1, '\0'), "\\u0000"},
        {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"é", "é"}, {"!", "!"},    {"0", "0"},
        {"_", "_"},          {"\x20", " "},    {"\x9f", ""},
    };
    for (const auto& [byte, written] : cases) {
        // The prefix length runs from 0 to 20, so the byte under test lands at every offset from
        // the start up to 20.
        for (std::size_t at = 0; at <= 20; ++at) {
            // Neighbours one above the escaped bytes ('#', ']', '0', '!').
            const std::string before = std::string("#]0!#]0!#]0!#]0!#]0!").substr(0, at);
            const std::string after = "ab]cd#ef0gh!ijklmnop";
            const std::string text = before + byte + after;
            if (written.empty()) {
                // A lone continuation byte is no UTF-8, wherever it is.
                EXPECT_THROW(writeJSON(Json(text)), EncodingError) << "at " << at;
                continue;
            }
            const std::string expected = "\"" + before + written + after + "\"";
            EXPECT_EQ(writeJSON(Json(text)), expected) << "at " << at;
        }
    }
}

// Escapes and UTF-8 deep inside a long string, past many plain words.
TEST(JSONWriter, WritesLongStringsWithEscapesAndUTF8AcrossTheirWholeLength) {
    for (std::size_t at : {4090, 4093, 4094, 4095, 4096, 8191}) {
        const std::string text = std::string(at, 'a') + "/\u00e9\n\x01" + std::string(5000, 'b') + "\"";
        const std::string expected =
            "\"" + std::string(at, 'a') + "\\/\u00e9\\n\\u0001" + std::string(5000, 'b') + "\\\"\"";
        EXPECT_EQ(writeJSON(Json(text)), expected) << at;
        // A lone lead byte far into the text.
        EXPECT_THROW(writeJSON(Json(std::string(at, 'a') + "\xc3" + std::string(5000, 'b'))), EncodingError) << at;
    }
}

TEST(JSONWriter, SortsKeysByUTF8Bytes) {
    // U+FF21 sorts before U+1F600 in UTF-8 (EF.. < F0..), though not in UTF-16.
    Json value = Json::object({{"\U0001F600", 1}, {"\uFF21", 2}, {"é", 3}, {"b", 4}, {"B", 5}, {"a", 6}, {"", 7}});
    // The byte order gives "" first, then "B" (0x42), "a", "b", "é" (C3 A9), U+FF21 (EF BC A1) and
    // the emoji (F0 9F 98 80).
    EXPECT_EQ(writeJSON(value, {.sortedKeys = true}), "{\"\":7,\"B\":5,\"a\":6,\"b\":4,\"é\":3,\"Ａ\":2,\"😀\":1}");
}

// Floats are written with the fewest digits that parse back to the same double. 3.0 becomes "3"
// and 0.30000000000000004 needs all 17 digits. Exponents carry a sign and at least two digits, as
// in "1e+21" and "1.5e-07". The integer limits are written exactly.
TEST(JSONWriter, WritesNumbersInTheirShortestForm) {
    struct Case {
        Json number;
        std::string expected;
    } cases[] = {
        {3.0, "3"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-07"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {250, "250"},
    };
    for (const auto& [number, expected] : cases) {
        EXPECT_EQ(writeJSON(number), expected);
        if (number.is_number_float()) {
            EXPECT_EQ(Json::parse(expected).get<double>(), number.get<double>());
        }
    }
}

// NaN, both infinities, a lead byte with no continuation, an encoded surrogate and an overlong
// encoding are each refused, with the path of the offending value, in compact and in pretty form
// alike.
TEST(JSONWriter, RefusesValuesWithoutAJSONFormAndNamesWhere) {
    struct Case {
        Json value;
        std::string path;
    } cases[] = {
        {Json::object({{"a", Json::array({1, std::nan("")})}}), ".a[1]"},
        {Json::array({std::numeric_limits<double>::infinity()}), "[0]"},
        {Json::object({{"k", -std::numeric_limits<double>::infinity()}}), ".k"},
        {Json::object({{"s", std::string("bad \xC3(")}}), ".s"},
        {Json(std::string("\xED\xA0\x80")), ""},  // a UTF-16 surrogate
        {Json(std::string("\xC0\xAF")), ""},      // an overlong "/"
    };
    for (const auto& [value, path] : cases) {
        for (bool pretty : {false, true}) {
            try {
                writeJSON(value, {.prettyPrinted = pretty});
                // The replace handler lets the failure message print a value whose string is not
                // UTF-8.
                ADD_FAILURE() << "wrote " << value.dump(-1, ' ', false, Json::error_handler_t::replace);
            } catch (const EncodingError& error) {
                EXPECT_EQ(dottedCodingPath(error.context().codingPath), path);
            }
        }
    }
}

// Whatever its script writes into the encoder.
struct Scripted {
    // Scripted fits an arbitrary function to the encode member that the encoders call.
    std::function<void(Encoder&)> script;
    void encode(Encoder& encoder) const { script(encoder); }
};

// Writes a document through the encoder, member by member; a string
// "@held" is written as `held` when it is given.
void writeThroughEncoder(const Json& value, Encoder& encoder, const Scripted* held = nullptr) {
    // Each JSON type goes to the matching Encoder call. An object goes member by member through
    // memberEncoder and an array element by element through elementEncoder. null, and any other
    // type, becomes encodeNil.
    switch (value.type()) {
    case Json::value_t::object: {
        auto members = encoder.container();
        for (const auto& [key, member] : value.items()) {
            Encoder memberEncoder = members.memberEncoder(key);
            writeThroughEncoder(member, memberEncoder, held);
        }
        return;
    }
    case Json::value_t::array: {
        auto elements = encoder.unkeyedContainer();
        for (const Json& element : value) {
            Encoder elementEncoder = elements.elementEncoder();
            writeThroughEncoder(element, elementEncoder, held);
        }
        return;
    }
    case Json::value_t::string:
        // The marker is replaced at every depth where it occurs, so one held value can appear
        // several times in a shape.
        if (held && value == "@held") {
            held->encode(encoder);
            return;
        }
        encoder.encodeString(value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean: encoder.encodeBool(value.get<bool>()); return;
    case Json::value_t::number_integer: encoder.encodeSigned(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: encoder.encodeUnsigned(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: encoder.encodeDouble(value.get<double>()); return;
    default: encoder.encodeNil(); return;
    }
}

Scripted throughEncoder(Json value) {
    // The document is moved into the lambda, so the Scripted owns its own copy.
    return {[value = std::move(value)](Encoder& encoder) { writeThroughEncoder(value, encoder); }};
}

// `shape` with `held` written wherever it has the string "@held".
Scripted holding(Json shape, Scripted held) {
    // held is captured by value, and &held points at the lambda's own copy, which lives as long as
    // the returned Scripted.
    return {[shape = std::move(shape), held = std::move(held)](Encoder& encoder) {
        writeThroughEncoder(shape, encoder, &held);
    }};
}

// These are the four combinations of prettyPrinted and sortedKeys.
constexpr JSONOutputFormatting everyForm[] = {{}, {.sortedKeys = true}, {.prettyPrinted = true},
                                              {.prettyPrinted = true, .sortedKeys = true}};

// The encoder writes its text straight from what it was given; that text must
// be the one its document gives, in every form.
TEST(JSONWriter, EncoderTextMatchesItsDocumentWrittenOut) {
    // sizeof minus one keeps the NUL inside the text but drops the terminator. Building the string
    // from the pointer alone would stop at that NUL.
    static constexpr char escapeBytes[] = "q\"b\\s/ \b\f\n\r\t \x01\x1f\x7f \0 end";
    const std::string escapes(escapeBytes, sizeof escapeBytes - 1);
    struct Case {
        std::string name;
        Scripted value;
        // An empty compact means the case has no fixed text. Only cases that give one check
        // JSONEncoder's compact output against it.
        std::string compact = {};  // when the case knows its text
    } cases[] = {
        {"mixed", throughEncoder(sample())},
        {"escapes", throughEncoder(Json::object({{escapes, escapes}, {"k/", Json::array({escapes})}}))},
        {"non-ASCII and key order",
         throughEncoder(Json::object({{"\U0001F600", "日本"}, {"\uFF21", "é"}, {"b", 1}, {"B", 2}, {"", 3}}))},
        {"nesting and empty containers",
         throughEncoder(Json::array({Json::object({{"a", Json::array({Json::array(), Json::object()})}}),
                                     Json::array({Json::array({Json::object({{"z", nullptr}})})})}))},
        {"numbers",
         throughEncoder(Json::array({0, -1, 250, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::uint64_t>::max(), 3.0, -0.0, 0.1, 1e21, 1.5e-7,
                                     0.30000000000000004}))},
        {"scalar", throughEncoder(Json("text"))},
        {"nothing written", {[](Encoder&) {}}, "{}"},
        {"member written twice",
         {[](Encoder& encoder) {
             // Writing "b" again changes its value and its type, but it keeps its first place.
             auto members = encoder.container();
             members.encode("b", 1);
             members.encode("a", 2);
             members.encode("b", std::string("again"));
         }},
         R"({"b":"again","a":2})"},
        {"keys in order, then repeated",
         {[](Encoder& encoder) {
             // a and t keep their places when rewritten, and u, written again after v, stays
             // before v.
             auto members = encoder.container();
             for (char key = 'a'; key <= 't'; ++key) members.encode(std::string(1, key), 0);
             members.encode("a", 1);
             members.encode("u", 2);
             members.encode("t", 3);
             members.encode("v", 4);
             members.encode("u", 5);
         }},
         R"({"a":1,"b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0,"i":0,"j":0,"k":0,"l":0,"m":0,"n":0,"o":0,"p":0,)"
         R"("q":0,"r":0,"s":0,"t":3,"u":5,"v":4})"},
    };
    // For each case and each formatting, three texts must agree with writeJSON of the encoded
    // document: JSONEncoder's direct text, encodeOnce's document, and that document's text().
    for (const auto& [name, value, compact] : cases) {
        if (!compact.empty()) {
            EXPECT_EQ(JSONEncoder().encode(value), compact) << name;
        }
        const Json document = JSONEncoder().encodeToJSON(value);
        const EncodedJSON encoded = JSONEncoder().encodeOnce(value);
        EXPECT_EQ(encoded.document(), document) << name;
        for (JSONOutputFormatting formatting :
             {JSONOutputFormatting{}, JSONOutputFormatting{.sortedKeys = true},
              JSONOutputFormatting{.prettyPrinted = true}, JSONOutputFormatting{.prettyPrinted = true, .sortedKeys = true}}) {
            const std::string expected = writeJSON(document, formatting);
            EXPECT_EQ(JSONEncoder(formatting).encode(value), expected)
                << name << " pretty " << formatting.prettyPrinted << " sorted " << formatting.sortedKeys;
            EXPECT_EQ(encoded.text(formatting), expected) << name;
        }
    }
}

// An encoded object written with some of its members left out and others
// added gives the text of that object's document.
TEST(JSONWriter, EncodedObjectWithMembersLeftOutAndAddedMatchesItsDocument) {
    // objectText keeps the members of the encoded object that keep accepts, in their order, then
    // adds the members of added after them. The expected value is built the same way in an
    // ordered_json, and sorted form sorts both. With nothing kept and nothing added, the result is
    // an empty object.
    const Json value = {{"b", {{"x", 1}, {"a", {true, nullptr}}}}, {"a", "text/with/slashes"}, {"d", -2.5}, {"c", 7}};
    const EncodedJSON encoded = JSONEncoder().encodeOnce(throughEncoder(value));
    struct Case {
        std::string name;
        std::function<bool(std::string_view)> keep;
        Json added;
    } cases[] = {
        {"every member", [](std::string_view) { return true; }, Json::object()},
        {"some left out", [](std::string_view name) { return name != "b" && name != "c"; }, Json::object()},
        {"members added", [](std::string_view name) { return name != "d"; },
         Json{{"zz", {{"k", {1, 2}}}}, {"B", "x"}, {"aa", Json::object()}}},
        {"none kept", [](std::string_view) { return false; }, Json{{"only", 1}}},
        {"nothing at all", [](std::string_view) { return false; }, Json::object()},
    };
    for (const auto& [name, keep, added] : cases) {
        Json expected = Json::object();
        for (const auto& [key, member] : value.items()) {
            if (keep(key)) expected[key] = member;
        }
        for (const auto& [key, member] : added.items()) expected[key] = member;
        for (JSONOutputFormatting formatting :
             {JSONOutputFormatting{}, JSONOutputFormatting{.prettyPrinted = true, .sortedKeys = true}}) {
            EXPECT_EQ(encoded.objectText(formatting, keep, added), writeJSON(expected, formatting)) << name;
        }
    }
    // memberDocument gives one member's document. It gives nullopt for a key that is not there and
    // for a value that is not an object.
    EXPECT_EQ(encoded.memberDocument("b"), value["b"]);
    EXPECT_EQ(encoded.memberDocument("nothing"), std::nullopt);
    EXPECT_EQ(JSONEncoder().encodeOnce(throughEncoder(Json::array({1}))).memberDocument("a"), std::nullopt);
}

// A value encoded earlier and written into others, in every form and at
// every depth, over and again (its kept texts then), gives the text of the
// same value encoded in its place. One encoding serves every shape, so a text
// kept for one depth or form and reused at another shows.
TEST(JSONWriter, ValueEncodedEarlierWritesAsTheSameValueEncodedInItsPlace) {
    // The held values are an object, a string full of escapes, an empty object and an array
    // holding an empty array. The shapes put the held value at the top, inside an object, nested
    // deep and several times in one array.
    static constexpr char escapeBytes[] = "q\"b\\s/ \b\n\x01 \u00e9";
    const Json heldValues[] = {sample(), Json(std::string(escapeBytes)), Json::object(), Json::array({Json::array()})};
    const Json shapes[] = {
        "@held",
        Json{{"z", 1}, {"held", "@held"}, {"a", Json::array()}},
        Json{{"x", Json{{"y", Json::array({"@held", Json{{"deep", "@held"}}})}}}, {"top", "@held"}},
        Json::array({1, "@held", "@held", Json::array({"@held"})}),
    };
    for (const Json& heldValue : heldValues) {
        const EncodedJSON encoded = JSONEncoder().encodeOnce(throughEncoder(heldValue));
        // The lambda keeps its own copy of the EncodedJSON, and encode(encoded) writes that
        // earlier encoding into the current place.
        const Scripted reused{[encoded](Encoder& encoder) { encoder.encode(encoded); }};
        // The second round writes the same values again, so any text kept from the first round at
        // another depth or in another form is used and checked.
        for (int round = 0; round < 2; ++round) {
            for (const Json& shape : shapes) {
                const std::string name = heldValue.dump() + " in " + shape.dump() + " round " + std::to_string(round);
                const Scripted fresh = holding(shape, throughEncoder(heldValue));
                const Scripted holdingEncoded = holding(shape, reused);
                const Json document = JSONEncoder().encodeToJSON(fresh);
                const EncodedJSON outer = JSONEncoder().encodeOnce(holdingEncoded);
                EXPECT_EQ(JSONEncoder().encodeToJSON(holdingEncoded), document) << name;
                EXPECT_EQ(outer.document(), document) << name;
                for (JSONOutputFormatting formatting : everyForm) {
                    const std::string expected = JSONEncoder(formatting).encode(fresh);
                    EXPECT_EQ(JSONEncoder(formatting).encode(holdingEncoded), expected)
                        << name << " pretty " << formatting.prettyPrinted << " sorted " << formatting.sortedKeys;
                    EXPECT_EQ(outer.text(formatting), expected) << name;
                    if (shape.is_object()) {
                        EXPECT_EQ(outer.objectText(formatting, [](std::string_view) { return true; }, Json::object()),
                                  expected)
                            << name;
                    }
                }
            }
        }
        // After all the reuse, the held encoding still gives its own document.
        EXPECT_EQ(encoded.document(), heldValue);
    }
}

// Text that is not UTF-8 inside a value encoded earlier fails where the whole
// document has it, every time: nothing is kept of a failed write.
TEST(JSONWriter, ValueEncodedEarlierThatCannotBeWrittenFailsNamingItsWholePath) {
    // The bad string sits at .list[1].s inside the held value, and the held value sits at
    // .outer[1]. The error must name the two joined together.
    const EncodedJSON encoded = JSONEncoder().encodeOnce(
        throughEncoder(Json::object({{"list", Json::array({"a", Json::object({{"s", std::string("bad \xC3(")}})})}})));
    const Scripted value = holding(Json{{"ok", 1}, {"outer", Json::array({0, "@held"})}},
                                   {[encoded](Encoder& encoder) { encoder.encode(encoded); }});
    // Repeating each form shows that a failed write is not kept and later reused as text.
    for (int round = 0; round < 2; ++round) {
        for (JSONOutputFormatting formatting : everyForm) {
            try {
                JSONEncoder(formatting).encode(value);
                ADD_FAILURE() << "wrote text that is not UTF-8";
            } catch (const EncodingError& error) {
                EXPECT_EQ(dottedCodingPath(error.context().codingPath), ".outer[1].list[1].s");
            }
        }
    }
}

// Encoding directly, without encodeOnce, also names .list[1].s, in compact and in pretty form.
TEST(JSONWriter, EncoderTextRefusesTextThatIsNotUTF8AndNamesWhere) {
    const Scripted value = throughEncoder(
        Json::object({{"ok", "fine"}, {"list", Json::array({"a", Json::object({{"s", std::string("bad \xC3(")}})})}}));
    for (bool pretty : {false, true}) {
        try {
            JSONEncoder({.prettyPrinted = pretty}).encode(value);
            ADD_FAILURE() << "wrote text that is not UTF-8";
        } catch (const EncodingError& error) {
            EXPECT_EQ(dottedCodingPath(error.context().codingPath), ".list[1].s");
        }
    }
}

}  // namespace
}  // namespace tolvane
