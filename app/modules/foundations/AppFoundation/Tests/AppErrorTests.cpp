#include "AppFoundation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane {
namespace {

class DetailedError final : public Error {
public:
    std::string localizedDescription() const override { return "The disk is full."; }
    std::string debugDescription() const override { return "ENOSPC on /var"; }
};

TEST(AppError, MessagesAndDetail) {
    AppError plain("Could not save.");
    EXPECT_EQ(plain.message(), "Could not save.");
    EXPECT_EQ(plain.llmMessage(), "Could not save.");
    EXPECT_EQ(plain.localizedDescription(), "Could not save.");
    EXPECT_EQ(plain.debugDescription(), "");
    EXPECT_EQ(plain.storedDebugDescription(), std::nullopt);
    EXPECT_FALSE(plain.underlyingError());

    AppError full("Could not save.", "Saving failed; retry with a smaller file.", "size 9 GB", AnyError(DetailedError()));
    EXPECT_EQ(full.llmMessage(), "Saving failed; retry with a smaller file.");
    EXPECT_EQ(full.debugDescription(), "size 9 GB");
    ASSERT_TRUE(full.underlyingError());
    EXPECT_NE(full.underlyingError()->as<DetailedError>(), nullptr);

    EXPECT_EQ(AppError("m", std::nullopt).llmMessage(), "m");
}

TEST(AppError, FromAnAppErrorIsUnchanged) {
    AnyError cause(std::runtime_error("root"));
    AnyError wrapped(AppError("Could not save.", "model text", "detail", cause));
    AppError again(wrapped);
    EXPECT_EQ(again.message(), "Could not save.");
    EXPECT_EQ(again.llmMessage(), "model text");
    EXPECT_EQ(again.debugDescription(), "detail");
    EXPECT_EQ(again.underlyingError(), cause);  // the same error object
}

TEST(AppError, FromAnotherErrorKeepsItAsTheCause) {
    AnyError cause(DetailedError{});
    AppError error(cause);
    EXPECT_EQ(error.message(), "The disk is full.");
    EXPECT_EQ(error.llmMessage(), "The disk is full.");
    EXPECT_EQ(error.debugDescription(), "ENOSPC on /var");
    EXPECT_EQ(error.underlyingError(), cause);

    AppError fromStd{AnyError(std::runtime_error("boom"))};
    EXPECT_EQ(fromStd.message(), "boom");
    EXPECT_EQ(fromStd.storedDebugDescription(), std::nullopt);
}

TEST(AppError, ThrownAndCaughtAsAnyError) {
    try {
        throw AppError("Nope.");
    } catch (...) {
        AnyError caught = AnyError::current();
        EXPECT_EQ(caught.localizedDescription(), "Nope.");
        EXPECT_NE(caught.as<AppError>(), nullptr);
    }
}

}  // namespace
}  // namespace tolvane
