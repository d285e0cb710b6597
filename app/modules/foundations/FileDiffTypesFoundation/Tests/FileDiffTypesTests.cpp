/*
 * Checks the JSON coding and value rules of the diff types: DiffContentType raw values, the three
 * LineChange cases, FileChange and CharacterLevelChange. Most decoding tests are tables that go
 * through decodingFailure. It turns a thrown DecodingError into a comparable Failure, or nullopt
 * on success, so one EXPECT_EQ checks both that a row decodes and exactly how a bad row fails.
 * Rows that decode are then encoded and decoded again to check the round trip. Encoding tests
 * compare whole output strings, so key order, spacing and escaping are all checked.
 */
#include "FileDiffTypesFoundation.h"

#include "Coding.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tolvane {
namespace {

// How a decoding failed: its kind, where (the dotted path, with the missing
// key appended for key-not-found) and its developer text.
struct Failure {
    DecodingError::Kind kind;
    std::string path;
    std::string text;

    // The defaulted equality compares kind, path and text, so a row fails on a difference in any
    // one of them.
    friend bool operator==(const Failure&, const Failure&) = default;
    // Lets gtest print a Failure when an expectation fails; the kind is shown as its integer
    // value.
    friend std::ostream& operator<<(std::ostream& out, const Failure& failure) {
        return out << static_cast<int>(failure.kind) << " at '" << failure.path << "': " << failure.text;
    }
};

template <typename T>
std::optional<Failure> decodingFailure(std::string_view json) {
    try {
        // The decoded value is discarded: only whether decoding throws matters here.
        JSONDecoder().decode<T>(json);
        return std::nullopt;
    } catch (const DecodingError& error) {
        CodingPath path = error.context().codingPath;
        // Whenever the error carries a key, it is appended to the context path, so a missing
        // "newLine" inside "added" reads ".added.newLine".
        if (error.key()) path.push_back(*error.key());
        // As the tables show, the root path prints as "", members as ".name" and array elements as
        // "[index]".
        return Failure{error.kind(), dottedCodingPath(path), error.context().debugDescription};
    }
}

// Dereferences the parse result unchecked, so it is only given strings that parse as URLs.
URL url(std::string_view text) { return *URL::fromString(text); }

// Short aliases that keep the table rows readable.
constexpr auto typeMismatch = DecodingError::Kind::typeMismatch;
constexpr auto valueNotFound = DecodingError::Kind::valueNotFound;
constexpr auto keyNotFound = DecodingError::Kind::keyNotFound;
constexpr auto dataCorrupted = DecodingError::Kind::dataCorrupted;

// Each case must round-trip through fromRawValue and through JSON, and allCases must list them in
// exactly the order removed, added, unchanged.
TEST(DiffContentType, RawValuesAreExactAndCaseSensitive) {
    std::vector<std::string_view> rawValues;
    for (DiffContentType type : DiffContentType::allCases()) {
        rawValues.push_back(type.rawValue());
        EXPECT_EQ(DiffContentType::fromRawValue(type.rawValue()), type);
        EXPECT_EQ(JSONDecoder().decode<DiffContentType>(JSONEncoder().encode(type)), type);
    }
    EXPECT_EQ(rawValues, (std::vector<std::string_view>{"removed", "added", "unchanged"}));
    // Matching is case-sensitive: "Added" fails as dataCorrupted at the root path "".
    EXPECT_EQ(decodingFailure<DiffContentType>(R"("Added")"),
              (Failure{dataCorrupted, "", "Cannot initialize DiffContentType from invalid String value."}));
    EXPECT_FALSE(DiffContentType::fromRawValue(""));
    const auto all = DiffContentType::allCases();
    // Three distinct elements in a hash set show that the cases hash and compare as different
    // values.
    EXPECT_EQ(std::unordered_set<DiffContentType>(all.begin(), all.end()).size(), 3u);
}

// The line-number accessors return optionals: a removed line has only an old number, an added line
// only a new one, an unchanged line both.
TEST(LineChange, DerivedMembersFollowTheCase) {
    const auto removed = LineChange::removed(4, {10, 14}, "abc\n");
    const auto added = LineChange::added(4, {10, 14}, "abc\n");
    const auto unchanged = LineChange::unchanged(4, 5, {10, 14}, "abc\n");
    EXPECT_EQ(removed.oldLineNumber(), 4);
    EXPECT_EQ(removed.newLineNumber(), std::nullopt);
    EXPECT_EQ(added.oldLineNumber(), std::nullopt);
    EXPECT_EQ(added.newLineNumber(), 4);
    EXPECT_EQ(unchanged.oldLineNumber(), 4);
    EXPECT_EQ(unchanged.newLineNumber(), 5);
    EXPECT_EQ(removed.type(), DiffContentType::removed);
    EXPECT_EQ(added.type(), DiffContentType::added);
    EXPECT_EQ(unchanged.type(), DiffContentType::unchanged);
    EXPECT_TRUE(removed.isRemoved() && !removed.isAdded() && !removed.isUnchanged());
    EXPECT_TRUE(unchanged.isUnchanged() && !unchanged.isAdded() && !unchanged.isRemoved());
    for (const auto& line : {removed, added, unchanged}) {
        EXPECT_EQ(line.content(), "abc\n");
        EXPECT_EQ(line.characterRange(), (IntRange{10, 14}));
    }
    EXPECT_NE(removed, added);  // same numbers and text, another case
    // Only the range's upper bound differs (15 against 14), so equality also compares
    // characterRange.
    EXPECT_NE(unchanged, LineChange::unchanged(4, 5, {10, 15}, "abc\n"));
    EXPECT_EQ(unchanged, LineChange::unchanged(4, 5, {10, 14}, "abc\n"));
}

// A LineChange is a JSON object keyed by its case name, with a payload object of labelled fields.
TEST(LineChange, DecodesOneCaseKeyAndReportsEveryOtherShape) {
    struct Case {
        std::string_view json;
        std::optional<LineChange> value;
        std::optional<Failure> failure;
    };
    // Shared text for every object that does not hold exactly one known case key.
    const std::string wrongKeys = "Invalid number of keys found, expected one.";
    // The rows show the following. Unknown keys next to the case key or inside the payload are
    // ignored. No known case key, or two of them, fails as typeMismatch at the root. A range [5,
    // 2] or a one-element range fails inside the payload path. 3.7, 18446744073709551615 and
    // 18446744073709551616 all fail as "does not fit in Int". A quoted "3" is a typeMismatch. A
    // null field or payload is valueNotFound.
    const Case cases[] = {
        {R"({"removed": {"oldLine": 1, "characterRange": [0, 4], "content": "abc\n"}})",
         LineChange::removed(1, {0, 4}, "abc\n"), std::nullopt},
        {R"({"added": {"content": "", "characterRange": [2, 5], "newLine": 3}})", LineChange::added(3, {2, 5}, ""),
         std::nullopt},
        {R"({"unchanged": {"oldLine": 2, "newLine": 3, "characterRange": [4, 4], "content": "x"}})",
         LineChange::unchanged(2, 3, {4, 4}, "x"), std::nullopt},
        {R"({"note": 1, "added": {"newLine": 3, "characterRange": [2, 5], "content": "", "extra": true}})",
         LineChange::added(3, {2, 5}, ""), std::nullopt},
        {R"({"removed": {"oldLine": 1, "characterRange": [0, 1], "content": "a"},
             "added": {"newLine": 1, "characterRange": [0, 1], "content": "a"}})",
         std::nullopt, Failure{typeMismatch, "", wrongKeys}},
        {"{}", std::nullopt, Failure{typeMismatch, "", wrongKeys}},
        {R"({"Added": {}, "changed": {}})", std::nullopt, Failure{typeMismatch, "", wrongKeys}},
        {R"(["added"])", std::nullopt,
         Failure{typeMismatch, "", "Expected to decode Dictionary<String, Any> but found an array instead."}},
        {R"({"added": {"newLine": 3, "characterRange": [5, 2], "content": ""}})", std::nullopt,
         Failure{dataCorrupted, ".added.characterRange",
                 "Cannot initialize Range with a lowerBound greater than its upperBound."}},
        {R"({"added": {"newLine": 3, "characterRange": [5], "content": ""}})", std::nullopt,
         Failure{valueNotFound, ".added.characterRange[1]", "Unkeyed container is at end."}},
        {R"({"added": {"characterRange": [0, 1], "content": ""}})", std::nullopt,
         Failure{keyNotFound, ".added.newLine", "No value associated with key \"newLine\"."}},
        {R"({"unchanged": {"oldLine": 0, "newLine": null, "characterRange": [0, 1], "content": ""}})", std::nullopt,
         Failure{valueNotFound, ".unchanged.newLine", "Expected Int value but found null instead."}},
        {R"({"removed": {"oldLine": 0, "characterRange": [0, 1], "content": null}})", std::nullopt,
         Failure{valueNotFound, ".removed.content", "Expected String value but found null instead."}},
        {R"({"removed": {"oldLine": 3.7, "characterRange": [0, 1], "content": ""}})", std::nullopt,
         Failure{dataCorrupted, ".removed.oldLine", "Parsed JSON number does not fit in Int."}},
        {R"({"added": {"newLine": 18446744073709551615, "characterRange": [0, 1], "content": ""}})", std::nullopt,
         Failure{dataCorrupted, ".added.newLine", "Parsed JSON number does not fit in Int."}},
        {R"({"added": {"newLine": 18446744073709551616, "characterRange": [0, 1], "content": ""}})", std::nullopt,
         Failure{dataCorrupted, ".added.newLine", "Parsed JSON number does not fit in Int."}},
        {R"({"added": {"newLine": "3", "characterRange": [0, 1], "content": ""}})", std::nullopt,
         Failure{typeMismatch, ".added.newLine", "Expected to decode Int but found a string instead."}},
        {R"({"added": null})", std::nullopt,
         Failure{valueNotFound, ".added", "Expected Dictionary<String, Any> value but found null instead."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Rows that should decode carry nullopt as their failure, so this line also checks that
        // they do not throw.
        EXPECT_EQ(decodingFailure<LineChange>(c.json), c.failure);
        if (c.value) {
            const auto decoded = JSONDecoder().decode<LineChange>(c.json);
            EXPECT_EQ(decoded, *c.value);
            // A decoded value must survive an encode-then-decode round trip unchanged.
            EXPECT_EQ(JSONDecoder().decode<LineChange>(JSONEncoder().encode(decoded)), decoded);
        }
    }
}

// The encoder writes the case key, then the labels in the order oldLine, newLine, characterRange,
// content, with no spaces. Ranges are written as two-element arrays, and negative line numbers
// such as -1 pass through unchanged.
TEST(LineChange, EncodesTheCaseKeyWithLabelsInOrder) {
    EXPECT_EQ(JSONEncoder().encode(LineChange::unchanged(2, 3, {10, 14}, "abc\n")),
              R"({"unchanged":{"oldLine":2,"newLine":3,"characterRange":[10,14],"content":"abc\n"}})");
    EXPECT_EQ(JSONEncoder().encode(LineChange::removed(-1, {0, 0}, "")),
              R"({"removed":{"oldLine":-1,"characterRange":[0,0],"content":""}})");
}

// For newSelections, an absent key and null both decode to nullopt, and both are encoded by
// leaving the key out. An empty array stays an empty, present array and is encoded as [].
TEST(FileChange, RoundTripsKeepingNewSelectionsAbsentNullOrEmptyApart) {
    // Leaves the object open; each row's tail adds newSelections or closes it.
    const std::string head =
        R"({"id": "c1", "filePath": "file:///tmp/a.swift", "oldContent": "a\n", "suggestedNewContent": "b\n",
            "selectedChange": [{"removed": {"oldLine": 0, "characterRange": [0, 2], "content": "a\n"}},
                               {"added": {"newLine": 0, "characterRange": [0, 2], "content": "b\n"}}])";
    // The expected encoding puts filePath first and id last and escapes "/" as "\/", so the test
    // depends on that exact order and escaping.
    const std::string prefix =
        R"({"filePath":"file:\/\/\/tmp\/a.swift","oldContent":"a\n","suggestedNewContent":"b\n",)"
        R"("selectedChange":[{"removed":{"oldLine":0,"characterRange":[0,2],"content":"a\n"}},)"
        R"({"added":{"newLine":0,"characterRange":[0,2],"content":"b\n"}}],"id":"c1")";
    struct Case {
        std::string tail;
        std::optional<std::vector<TextRange>> newSelections;
        std::string encoded;
    };
    // The last row also shows that the start and end keys, and line and column, may come in any
    // order, that the unknown "x" is dropped, and that encoding writes start, end, line, column.
    const Case cases[] = {
        {"}", std::nullopt, prefix + "}"},
        {R"(, "newSelections": null})", std::nullopt, prefix + "}"},
        {R"(, "newSelections": []})", std::vector<TextRange>{}, prefix + R"(,"newSelections":[]})"},
        {R"(, "newSelections": [{"end": {"line": 1, "column": 0}, "start": {"column": 2, "line": 0}}], "x": 1})",
         std::vector<TextRange>{{{0, 2}, {1, 0}}},
         prefix + R"(,"newSelections":[{"start":{"line":0,"column":2},"end":{"line":1,"column":0}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const auto change = JSONDecoder().decode<FileChange>(head + c.tail);
        EXPECT_EQ(change.filePath, url("file:///tmp/a.swift"));
        EXPECT_EQ(change.id, "c1");
        EXPECT_EQ(change.selectedChange.size(), 2u);
        EXPECT_EQ(change.newSelections, c.newSelections);
        EXPECT_EQ(JSONEncoder().encode(change), c.encoded);
        // Decoding the encoder's output must give back an equal FileChange.
        EXPECT_EQ(JSONDecoder().decode<FileChange>(c.encoded), change);
    }
}

// Any bad nested part fails the whole FileChange, and the error path points into that part,
// including the array index.
TEST(FileChange, OneBadPartFailsTheWholeChange) {
    // Builds FileChange JSON from raw fragments; `more` is pasted before the closing brace, so it
    // must begin with a comma.
    const auto change = [](std::string_view filePath, std::string_view selectedChange, std::string_view more = "") {
        return R"({"filePath": )" + std::string(filePath) +
               R"(, "oldContent": "", "suggestedNewContent": "", "id": "x", "selectedChange": )" +
               std::string(selectedChange) + std::string(more) + "}";
    };
    const std::string good = R"({"added": {"newLine": 0, "characterRange": [0, 1], "content": "b"}})";
    struct Case {
        std::string json;
        Failure failure;
    };
    // A space inside the URL and an empty string both fail as "Invalid URL string." at .filePath.
    const Case cases[] = {
        {change(R"("file:///a")",
                "[" + good + R"(, {"added": {"newLine": 1, "characterRange": [1, 0], "content": ""}}])"),
         {dataCorrupted, ".selectedChange[1].added.characterRange",
          "Cannot initialize Range with a lowerBound greater than its upperBound."}},
        {change(R"("file:///a")", "[" + good + ", {}]"),
         {typeMismatch, ".selectedChange[1]", "Invalid number of keys found, expected one."}},
        {change(R"("file:///my file")", "[]"), {dataCorrupted, ".filePath", "Invalid URL string."}},
        {change(R"("")", "[]"), {dataCorrupted, ".filePath", "Invalid URL string."}},
        {change(R"("file:///a")", "[]", R"(, "newSelections": [{"start": {"line": 0}}])"),
         {keyNotFound, ".newSelections[0].start.column", "No value associated with key \"column\"."}},
        {change(R"("file:///a")", "null"),
         {valueNotFound, ".selectedChange", "Expected Array<Any> value but found null instead."}},
    };
    // The JSON text is streamed into the failure message so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(decodingFailure<FileChange>(c.json), c.failure) << c.json;
}

// Argument order is file path, old content, new content, selected changes, new selections, id.
TEST(FileChange, ConstructorTakesNewSelectionsBeforeId) {
    const FileChange change(url("file:///a"), "old", "new", {}, std::vector<TextRange>{{{1, 2}, {3, 4}}}, "id-1");
    EXPECT_EQ(change.id, "id-1");
    ASSERT_TRUE(change.newSelections);
    EXPECT_EQ(change.newSelections->front().end, (TextRange::TextPosition{3, 4}));
}

// Equality compares text and type together; inserting a twice plus the removed variant leaves two
// elements in the set.
TEST(CharacterLevelChange, EqualityAndHashingCoverTextAndType) {
    const CharacterLevelChange a{"ab", DiffContentType::added};
    EXPECT_EQ(a, (CharacterLevelChange{"ab", DiffContentType::added}));
    EXPECT_NE(a, (CharacterLevelChange{"ab", DiffContentType::removed}));
    EXPECT_NE(a, (CharacterLevelChange{"abc", DiffContentType::added}));
    std::unordered_set<CharacterLevelChange> set{a, {"ab", DiffContentType::removed}, a};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace tolvane
