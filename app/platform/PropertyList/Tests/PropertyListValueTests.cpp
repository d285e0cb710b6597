/*
 * Tests the property-list value type. A dictionary holding every kind is written to XML and read
 * back equal: text with markup and control characters, extreme integers, reals, booleans, byte
 * data, and nested arrays and dictionaries. Inputs that are not a well-formed dictionary property
 * list read as nullopt. Each accessor returns a value only for its own kind, while number()
 * converts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PropertyList.h"

namespace tolvane {
namespace {

using Dictionary = PropertyListValue::Dictionary;
using Array = PropertyListValue::Array;
using Data = PropertyListValue::Data;

TEST(PropertyListValue, EveryKindSurvivesTheXMLForm) {
    Dictionary values{
        {"text", "ünïcødé ✓ <&> ]]> \"quoted\" \x01\x1b\ttab"},
        {"empty text", ""},
        {"negative", std::int64_t{-5}},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"real", 0.1 + 0.2},
        {"huge", 1e300},
        {"float", 1.1f},
        {"true", true},
        {"false", false},
        {"bytes", Data{0, 1, 2, 255, 0}},
        {"no bytes", Data{}},
        {"array", Array{1, "two", Array{3.5}, Dictionary{{"k", false}}}},
        {"nested", Dictionary{{"inner", Dictionary{}}, {"list", Array{}}}},
        {"key <&> with marks", "v"},
    };
    auto read = dictionaryFromPropertyList(propertyListXML(values));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, values);
    // These pin the kinds down: a negative integer must stay an integer, and a float must come
    // back as a real.
    EXPECT_EQ(read->at("negative").kind(), PropertyListValue::Kind::integer);
    EXPECT_EQ(read->at("float").kind(), PropertyListValue::Kind::real);
}

TEST(PropertyListValue, WhatIsNotADictionaryPropertyListReadsAsNone) {
    const char* inputs[] = {"", "garbage", "<plist><dict><key>a</key><string>x</string></dict",
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"};
    // The cases are empty input, non-XML, an unterminated dict and a root that is an array; the
    // failing input is printed.
    for (const char* input : inputs) EXPECT_EQ(dictionaryFromPropertyList(input), std::nullopt) << input;
}

TEST(PropertyListValue, KindsAreExactButNumbersConvert) {
    PropertyListValue integer(std::int64_t{3});
    EXPECT_EQ(integer.integer(), 3);
    EXPECT_EQ(integer.real(), std::nullopt);
    EXPECT_EQ(integer.number(), 3.0);
    EXPECT_EQ(PropertyListValue(true).number(), 1.0);
    // A string of digits is not a number: number() converts an integer and a boolean but not a
    // string.
    EXPECT_EQ(PropertyListValue("3").number(), std::nullopt);
    EXPECT_EQ(PropertyListValue("3").string()->size(), 1u);
    EXPECT_NE(PropertyListValue(1), PropertyListValue(1.0)) << "an integer and a real are different values";
}

}  // namespace
}  // namespace tolvane
