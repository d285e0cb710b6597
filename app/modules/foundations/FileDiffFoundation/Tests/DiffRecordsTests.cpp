/*
 * Checks the error and record types of the diff engine. Each DiffError case gives a user-facing
 * text, a debug text, and the same user-facing text from what(). A FileChangeDiff encodes to JSON
 * with its three keys in a fixed order and decodes back to an equal value. Decoding refuses JSON
 * that lacks a key or gives null for the list.
 */
#include "FileDiffFoundation.h"

#include "Coding.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(DiffError, DescriptionsOfEachCase) {
    struct Case {
        DiffError error;
        std::string localized;
        std::string debug;
    };
    // The second case is made with no debug text, so its debug description is the generic
    // formatting sentence, not the message itself.
    const Case cases[] = {
        {DiffError::message("Could not find it", "---\nx\n---"), "Could not find it",
         "Could not find it\ndebugDescription: ---\nx\n---"},
        {DiffError::message("Search pattern -- does not end with a newline character."),
         "Search pattern -- does not end with a newline character.", "The diff is not correctly formatted"},
        {DiffError::notADiff("Sure! <<<"), "The diff is not correctly formatted",
         "The diff is not correctly formatted. Could not parse Sure! <<<"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.localized);
        EXPECT_EQ(c.error.debugDescription(), c.debug);
        // what() carries the localized text, never the debug one.
        EXPECT_EQ(std::string(c.error.what()), c.localized);
    }
    EXPECT_EQ(DiffError::notADiff("x").kind(), DiffError::Kind::notADiff);
    EXPECT_EQ(DiffError::notADiff("x").content(), "x");
    EXPECT_EQ(DiffError::message("m", "d").debugText(), "d");
}

TEST(FileChangeDiff, CodesAllThreeKeysAndRequiresThem) {
    const FileChangeDiff diff("a\n", "b\n",
                              {LineChange::removed(0, {0, 2}, "a\n"), LineChange::added(0, {0, 2}, "b\n")});
    const std::string json = JSONEncoder().encode(diff);
    EXPECT_EQ(json, R"({"oldContent":"a\n","newContent":"b\n","diff":[)"
                    R"({"removed":{"oldLine":0,"characterRange":[0,2],"content":"a\n"}},)"
                    R"({"added":{"newLine":0,"characterRange":[0,2],"content":"b\n"}}]})");
    EXPECT_EQ(JSONDecoder().decode<FileChangeDiff>(json), diff);
    // Each input leaves out one key or sets diff to null; decoding must throw DecodingError rather
    // than fill in a default.
    for (std::string_view missing : {R"({"newContent": "", "diff": []})", R"({"oldContent": "", "diff": []})",
                                     R"({"oldContent": "", "newContent": "", "diff": null})"}) {
        EXPECT_THROW(JSONDecoder().decode<FileChangeDiff>(missing), DecodingError) << missing;
    }
}

}  // namespace
}  // namespace tolvane
