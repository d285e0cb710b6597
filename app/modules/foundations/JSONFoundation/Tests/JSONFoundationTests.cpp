/*
 * Tests for the JSON value and document types. Each test builds values from literals, decoded text
 * or encoded types, then checks their case, equality, hashing, text output and round trips through
 * JSONEncoder and JSONDecoder. Value is JSON::Value; JSON is the document type, which only accepts
 * arrays and objects. Point is a small codable type for checking conversion through the coders.
 * composedE and decomposedE are two canonically equivalent spellings used by the key and text
 * equality checks.
 */
#include "JSONDocument.h"
#include "JSONFoundation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace tolvane {
namespace {

using Value = JSON::Value;
using Kind = JSONValue::Kind;

// Codable fixture: decode requires "x" and reads "label" only when present, and encode writes
// "label" only when it has a value, so an empty label round-trips as an absent key.
struct Point {
    int x = 0;
    std::optional<std::string> label;

    friend bool operator==(const Point&, const Point&) = default;

    static Point decode(const Decoder& decoder) {
        auto members = decoder.container();
        return {members.decode<int>("x"), members.decodeIfPresent<std::string>("label")};
    }
    void encode(Encoder& encoder) const {
        auto members = encoder.container();
        members.encode("x", x);
        members.encodeIfPresent("label", label);
    }
};

// Different bytes with the same NFC form; the tests expect them to compare and hash equal as
// values and to merge as object keys.
const std::string composedE = "\u00e9";     // é as one scalar
const std::string decomposedE = "e\u0301";  // e + combining acute

TEST(JSONValue, DecodesEachJSONTypeToItsOwnCase) {
    Value value = JSONDecoder().decode<Value>(R"([1, true, "1", null, 2.5, {"k": []}])");
    ASSERT_NE(value.asArray(), nullptr);
    const JSONArray& elements = *value.asArray();
    std::vector<Kind> kinds;
    for (const Value& element : elements) kinds.push_back(element.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::number, Kind::boolean, Kind::string, Kind::null, Kind::number, Kind::object}));
    // The first four elements are 1, true, "1" and null, and every pair must differ, so a number
    // never equals a Boolean or a string with the same digits.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(elements[i] == elements[j], i == j) << i << " " << j;
    }
    EXPECT_EQ(elements[0].asNumber(), 1.0);
    EXPECT_EQ(elements[1].asBool(), true);
    EXPECT_EQ(*elements[2].asString(), "1");
    // Accessors of the wrong case return none rather than converting: 1 is not read as true, nor
    // "1" as 1.
    EXPECT_EQ(elements[0].asBool(), std::nullopt);
    EXPECT_EQ(elements[2].asNumber(), std::nullopt);
}

TEST(JSONValue, ScalarsAreValuesButNotDocuments) {
    EXPECT_EQ(JSONDecoder().decode<Value>(R"("text")"), Value("text"));
    EXPECT_EQ(JSONDecoder().decode<Value>("42"), Value(42));
    EXPECT_EQ(JSONDecoder().decode<Value>("null"), Value(nullptr));
    // A document holds only an array or an object, so scalar text fails with a type mismatch
    // naming "Array<Any>"; null fails as well.
    for (std::string text : {R"("text")", "42", "true"}) {
        try {
            JSONDecoder().decode<JSON>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << text;
            EXPECT_EQ(error.expectedType(), "Array<Any>") << text;
        }
    }
    EXPECT_THROW(JSONDecoder().decode<JSON>("null"), DecodingError);
    EXPECT_EQ(JSONDecoder().decode<JSON>("[]").kind(), JSON::Kind::array);
    EXPECT_EQ(JSONDecoder().decode<JSON>("{}").kind(), JSON::Kind::object);
}

TEST(JSONValue, LaterDuplicateKeyWinsInLiteralsAndText) {
    // The third pair overwrites the first "a", giving {"a":3,"b":2}; decoded text with repeated
    // keys follows the same rule.
    EXPECT_EQ(Value::object({{"a", 1}, {"b", 2}, {"a", 3}}), Value::object({{"a", 3}, {"b", 2}}));
    EXPECT_EQ(JSON::object({{"a", 1}, {"a", "later"}}), JSON::object({{"a", "later"}}));
    std::vector<std::pair<std::string, Value>> pairs{{"a", true}, {"a", false}};
    EXPECT_EQ(*JSON::object(pairs).asObject()->at("a").asBool(), false);
    EXPECT_EQ(JSONDecoder().decode<Value>(R"({"a":1,"a":2})"), Value::object({{"a", 2}}));
    // Canonically equivalent keys are one key.
    Value merged = Value::object({{composedE, 1}, {decomposedE, 2}});
    // The decomposed key takes the composed key's place, so one member remains, with value 2.
    EXPECT_EQ(merged.asObject()->size(), 1u);
    EXPECT_EQ(merged, Value::object({{composedE, 2}}));
}

// Each case pairs two values with the expected equality. 9007199254740993 is 2^53 + 1, which no
// double can hold, so the integer rounds to 9007199254740992 when the value is made and equals
// that double.
TEST(JSONValue, EqualityAndHashingFollowTheValueRules) {
    struct Case {
        Value a;
        Value b;
        bool equal;
    } cases[] = {
        {Value(3), Value(3.0), true},
        {Value(0.0), Value(-0.0), true},
        {Value(std::nan("")), Value(std::nan("")), false},
        {Value(true), Value(1), false},
        {Value(""), Value(nullptr), false},
        {Value(JSONArray{}), Value(JSONObject{}), false},
        {Value(composedE), Value(decomposedE), true},
        {Value("e"), Value(decomposedE), false},
        {Value::object({{composedE, "x"}}), Value::object({{decomposedE, "x"}}), true},
        {JSONDecoder().decode<Value>(R"({"a":1,"b":[1,2]})"), JSONDecoder().decode<Value>(R"({"b":[1,2],"a":1})"), true},
        {Value::array({1, 2}), Value::array({2, 1}), false},
        {Value::array({1}), Value::array({1, 1}), false},
        {Value::object({{"a", 1}}), Value::object({{"a", 1}, {"b", nullptr}}), false},
        {Value(std::int64_t(9007199254740993)), Value(9007199254740992.0), true},  // beyond 2^53 precision is lost
    };
    // Hashes are compared only for equal pairs; unequal values may share a hash.
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(a == b, equal) << a.asAny().dump() << " vs " << b.asAny().dump();
        if (equal) {
            EXPECT_EQ(a.hashValue(), b.hashValue()) << a.asAny().dump();
        }
    }
    // Six inserts but three distinct values: 3 and 3.0, the two spellings of é, and -0.0 and 0.
    std::unordered_set<Value> set{Value(3), Value(3.0), Value(composedE), Value(decomposedE), Value(-0.0), Value(0)};
    EXPECT_EQ(set.size(), 3u);
}

// Documents compare by content: key order and 1 versus 1.0 change neither equality nor hash, but
// an empty array and an empty object differ.
TEST(JSONValue, DocumentsCompareAndHashByContent) {
    JSON first = JSONDecoder().decode<JSON>(R"({"x":[1,"a"],"y":null})");
    JSON second = JSONDecoder().decode<JSON>(R"({"y":null,"x":[1.0,"a"]})");
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<JSON>{}(first), std::hash<JSON>{}(second));
    EXPECT_NE(JSON(JSONArray{}), JSON(JSONObject{}));
    EXPECT_EQ(first.asValue().kind(), Kind::object);
    EXPECT_EQ(first.asArray(), nullptr);
}

// Pretty output sorts keys, puts " : " between key and value, spreads an empty array over lines
// and escapes the slash; the sorting encoder gives the same content compactly.
TEST(JSONValue, WritesPrettyWithSortedKeysOrCompactWithTheSortingEncoder) {
    Value value = Value::object({{"b", 1}, {"a", Value::object({{"d", "x/y"}, {"c", Value(JSONArray{})}})}});
    EXPECT_EQ(value.prettyPrintedString(),
              "{\n"
              "  \"a\" : {\n"
              "    \"c\" : [\n"
              "\n"
              "    ],\n"
              "    \"d\" : \"x\\/y\"\n"
              "  },\n"
              "  \"b\" : 1\n"
              "}");
    EXPECT_EQ(JSONEncoder::sortingKeys().encode(value), R"({"a":{"c":[],"d":"x\/y"},"b":1})");
    // A NaN has no JSON text, so its pretty form is none, while the encoder throws on an infinite
    // element.
    EXPECT_EQ(Value(std::nan("")).prettyPrintedString(), std::nullopt);
    EXPECT_THROW(JSONEncoder::sortingKeys().encode(Value::array({std::numeric_limits<double>::infinity()})),
                 EncodingError);
}

TEST(JSONValue, WritesDocumentsAsTextAndRefusesNonFiniteNumbers) {
    JSON document = JSON::object({{"b", Value::array({1.5, true, nullptr})}, {"a", "\x1b"}});
    EXPECT_EQ(document.asJSONData({.sortedKeys = true}), R"({"a":"\u001b","b":[1.5,true,null]})");
    EXPECT_EQ(document.asJSONString({.prettyPrinted = true, .sortedKeys = true}),
              "{\n  \"a\" : \"\\u001b\",\n  \"b\" : [\n    1.5,\n    true,\n    null\n  ]\n}");
    JSON broken = JSON::array({1, Value::object({{"n", std::nan("")}})});
    try {
        broken.asJSONData();
        ADD_FAILURE();
    } catch (const EncodingError& error) {
        EXPECT_EQ(dottedCodingPath(error.context().codingPath), "[1].n");
    }
    EXPECT_THROW(broken.asJSONString(), EncodingError);
}

// Conversion goes through the coders: 7 becomes a value but not a document, a string where Point
// needs an int fails while decoding, and NaN fails while encoding, before any decoding.
TEST(JSONValue, ConvertsThroughTheCoders) {
    Point point{3, "origin"};
    EXPECT_EQ(JSON::encoding(point), JSON::object({{"x", 3}, {"label", "origin"}}));
    EXPECT_EQ(Value::encoding(point).decode<Point>(), point);
    EXPECT_EQ(JSON::encoding(std::vector<int>{1, 2}).decode<std::vector<double>>(), (std::vector<double>{1, 2}));
    EXPECT_EQ(Value::encoding(7), Value(7));
    EXPECT_THROW(JSON::encoding(7), DecodingError);  // its JSON form is not a document
    EXPECT_THROW(Value::object({{"x", "three"}}).decode<Point>(), DecodingError);
    EXPECT_THROW(Value::encoding(std::nan("")), EncodingError);
}

// Maps of convertible values build documents, and an empty optional becomes null rather than a
// missing key.
TEST(JSONValue, BuildsObjectsFromConvertibleValues) {
    std::map<std::string, std::optional<std::int64_t>> counts{{"some", 4}, {"none", std::nullopt}};
    EXPECT_EQ(JSON(counts), JSON::object({{"some", 4}, {"none", nullptr}}));
    std::map<std::string, bool> flags{{"on", true}};
    EXPECT_EQ(JSON(flags), JSON::object({{"on", true}}));
    std::map<std::string, std::string> names{{"n", "v"}};
    EXPECT_EQ(JSON(names), JSON::object({{"n", "v"}}));
}

// asAny gives numbers as doubles, so the integer 1 comes back as 1.0, and null comes back as a
// real JSON null.
TEST(JSONValue, AsAnyGivesPlainJSONWithARealNull) {
    nlohmann::ordered_json plain = JSON::object({{"n", nullptr}, {"list", Value::array({1, "a", false})}}).asAny();
    EXPECT_TRUE(plain["n"].is_null());
    EXPECT_EQ(plain["list"], nlohmann::ordered_json::parse(R"([1.0,"a",false])"));
    EXPECT_TRUE(Value(nullptr).asAny().is_null());
}

}  // namespace
}  // namespace tolvane
