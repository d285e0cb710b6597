#include "Coding.h"
#include "JSONDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvane {
namespace {

using Json = nlohmann::ordered_json;

// Members deliberately out of alphabetical order, with nesting and both
// kinds of empty container.
Json sample() {
    Json value = Json::object();
    value["b"] = Json::array({1, 2.5, true, nullptr});
    value["a"] = Json::object({{"y", "z"}, {"x", "w"}});
    value["e"] = Json::object();
    value["f"] = Json::array();
    return value;
}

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

TEST(JSONWriter, SortsKeysByUTF8Bytes) {
    // U+FF21 sorts before U+1F600 in UTF-8 (EF.. < F0..), though not in UTF-16.
    Json value = Json::object({{"\U0001F600", 1}, {"\uFF21", 2}, {"é", 3}, {"b", 4}, {"B", 5}, {"a", 6}, {"", 7}});
    EXPECT_EQ(writeJSON(value, {.sortedKeys = true}), "{\"\":7,\"B\":5,\"a\":6,\"b\":4,\"é\":3,\"Ａ\":2,\"😀\":1}");
}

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
                ADD_FAILURE() << "wrote " << value.dump(-1, ' ', false, Json::error_handler_t::replace);
            } catch (const EncodingError& error) {
                EXPECT_EQ(dottedCodingPath(error.context().codingPath), path);
            }
        }
    }
}

}  // namespace
}  // namespace tolvane
