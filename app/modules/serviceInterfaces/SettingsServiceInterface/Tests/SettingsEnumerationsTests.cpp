/*
 * Tests the two settings enumerations FileEditMode and MultiLineCodeCompletionDisplayMode. It
 * checks that raw values are separate from case names and match only exactly, the order of
 * allCases, display names and description line breaks, and JSON coding as raw strings along with
 * the error kind for each wrong input.
 */
#include "SettingsServiceInterface.h"

#include "CodingTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>

namespace tolvane {
namespace {

using namespace tolvane::testing;

// The raw values carry spaces and a slash. Case names, other casing, a leading space and the empty
// string all fail to parse.
TEST(FileEditMode, RawValuesAreNotCaseNamesAndMatchExactly) {
    EXPECT_EQ(FileEditMode::fromRawValue("direct I/O"), FileEditMode::directIO);
    EXPECT_EQ(FileEditMode::fromRawValue("Xcode Extension"), FileEditMode::xcodeExtension);
    for (std::string_view bad : {"directIO", "xcodeExtension", "Direct I/O", "xcode extension", " direct I/O", ""}) {
        EXPECT_FALSE(FileEditMode::fromRawValue(bad)) << bad;
    }
    EXPECT_EQ(FileEditMode(FileEditMode::directIO).rawValue(), "direct I/O");
    EXPECT_THAT(FileEditMode::allCases(), ::testing::ElementsAre(FileEditMode::directIO, FileEditMode::xcodeExtension));
}

// Each of the four raw values parses back to its case, and no display name does, so display names
// never equal raw values.
TEST(MultiLineCodeCompletionDisplayMode, EveryCaseRoundTripsThroughItsNameAndDisplayNamesDoNotParse) {
    auto all = MultiLineCodeCompletionDisplayMode::allCases();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.front(), MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCode);
    for (auto mode : all) {
        EXPECT_EQ(MultiLineCodeCompletionDisplayMode::fromRawValue(mode.rawValue()), mode);
        EXPECT_FALSE(MultiLineCodeCompletionDisplayMode::fromRawValue(mode.displayName())) << mode.displayName();
    }
    EXPECT_EQ(MultiLineCodeCompletionDisplayMode(MultiLineCodeCompletionDisplayMode::expandCompletionAddingSpaceInExistingCode)
                  .displayName(),
              "Expand");
}

// FileEditMode descriptions contain exactly two line breaks. The display-mode counts are matched
// by position in allCases, so reordering the cases changes which expectation each description
// meets. No description ends with a line break.
TEST(SettingsEnumerations, DescriptionsHaveInnerLineBreaksOnly) {
    auto lineBreaks = [](std::string_view text) { return std::count(text.begin(), text.end(), '\n'); };
    for (auto mode : FileEditMode::allCases()) {
        EXPECT_EQ(lineBreaks(mode.description()), 2) << mode.rawValue();
        EXPECT_NE(mode.description().back(), '\n');
    }
    const int expected[] = {0, 0, 1, 1};
    auto all = MultiLineCodeCompletionDisplayMode::allCases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(lineBreaks(all[i].description()), expected[i]) << all[i].rawValue();
        EXPECT_NE(all[i].description().back(), '\n');
    }
}

// Values are written as their raw string, with "/" escaped. Both types reject the same inputs in
// the same way: unknown text is dataCorrupted, a number or object is typeMismatch, and null is
// valueNotFound.
TEST(SettingsEnumerations, CodeAsTheirRawValuesAndRejectEverythingElse) {
    EXPECT_EQ(compactJSON(FileEditMode(FileEditMode::directIO)), R"("direct I\/O")");
    EXPECT_EQ(fromJSON<FileEditMode>(R"("Xcode Extension")"), FileEditMode::xcodeExtension);
    for (auto mode : MultiLineCodeCompletionDisplayMode::allCases()) {
        EXPECT_EQ(fromJSON<MultiLineCodeCompletionDisplayMode>(compactJSON(mode)), mode);
    }
    struct Case {
        std::string_view json;
        std::optional<DecodingError::Kind> fileEditMode;
        std::optional<DecodingError::Kind> displayMode;
    } cases[] = {
        {R"("directIO")", dataCorrupted, dataCorrupted},
        {R"("XCODE EXTENSION")", dataCorrupted, dataCorrupted},
        {R"("Overlay")", dataCorrupted, dataCorrupted},
        {"1", typeMismatch, typeMismatch},
        {"{}", typeMismatch, typeMismatch},
        {"null", valueNotFound, valueNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodingFailure<FileEditMode>(c.json), c.fileEditMode) << c.json;
        EXPECT_EQ(decodingFailure<MultiLineCodeCompletionDisplayMode>(c.json), c.displayMode) << c.json;
    }
}

}  // namespace
}  // namespace tolvane
