/*
 * Checks that `AnyError` keeps one thrown object shared across copies and rethrows. It also checks
 * that `AnyError` describes plain standard exceptions and captures the exception being handled.
 * Finally, it checks that `NSError` builds its text from its user info, else from its domain and
 * code.
 */
#include "Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane {
namespace {

struct DetailedError final : Error {
    std::string localizedDescription() const override { return "shown"; }
    std::string debugDescription() const override { return "detail"; }
};

TEST(AnyError, KeepsTheVeryObjectAndItsTexts) {
    // The temporary goes through the template constructor, which wraps it in an exception pointer.
    AnyError stored{DetailedError{}};
    AnyError copy = stored;
    EXPECT_EQ(stored, copy);
    // Both copies give the same address, so the copy shares the held object rather than
    // duplicating it.
    EXPECT_EQ(stored.as<DetailedError>(), copy.as<DetailedError>());
    EXPECT_EQ(stored.localizedDescription(), "shown");
    EXPECT_EQ(stored.debugDescription(), "detail");
    try {
        copy.rethrow();
    } catch (const DetailedError& thrown) {
        // The rethrown object has the same address as the stored one.
        EXPECT_EQ(&thrown, stored.as<DetailedError>());
    }
}

TEST(AnyError, DescribesForeignExceptions) {
    AnyError stored{std::runtime_error("disk full")};
    EXPECT_EQ(stored.localizedDescription(), "disk full");
    EXPECT_EQ(stored.debugDescription(), "");
    // `std::runtime_error` does not derive from `Error`, so `as<Error>` finds nothing, while the
    // exact type still matches.
    EXPECT_EQ(stored.as<Error>(), nullptr);
    EXPECT_NE(stored.as<std::runtime_error>(), nullptr);
}

TEST(AnyError, CapturesTheErrorBeingHandled) {
    try {
        throw CancellationError{};
    } catch (...) {
        AnyError stored = AnyError::current();
        EXPECT_NE(stored.as<CancellationError>(), nullptr);
        // `what` returns the localized description of the error.
        EXPECT_STREQ(stored.as<Error>()->what(), "The operation was cancelled.");
    }
}

TEST(NSError, DescribesItselfByItsUserInfoElseByDomainAndCode) {
    const NSError described("XCSourceTextBuffer", 0, {{std::string(NSLocalizedDescriptionKey), "Index 3 is negative."}});
    EXPECT_EQ(described.localizedDescription(), "Index 3 is negative.");
    EXPECT_EQ(described.domain(), "XCSourceTextBuffer");
    EXPECT_EQ(described.code(), 0);
    EXPECT_EQ(NSError("Somewhere", 7).localizedDescription(),
              "The operation couldn\u2019t be completed. (Somewhere error 7.)");
}

}  // namespace
}  // namespace tolvane
