/*
 * Checks AppError's constructors, its wrapping of other errors, its JSON form, and the debug text
 * of decoding errors. `DetailedError` serves as a cause with both descriptions filled in. A
 * standard runtime error serves as a cause whose debug description is empty. Each test builds its
 * own values.
 */
#include "AppFoundation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane {
namespace {

// Fixed, distinct descriptions, so a test can tell which text came from the cause.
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

    // With every argument given, the model message and the detail are kept as passed, and the
    // cause keeps its concrete type for `as`.
    AppError full("Could not save.", "Saving failed; retry with a smaller file.", "size 9 GB", AnyError(DetailedError()));
    EXPECT_EQ(full.llmMessage(), "Saving failed; retry with a smaller file.");
    EXPECT_EQ(full.debugDescription(), "size 9 GB");
    ASSERT_TRUE(full.underlyingError());
    EXPECT_NE(full.underlyingError()->as<DetailedError>(), nullptr);

    // An explicit none for the model message still falls back to the message.
    EXPECT_EQ(AppError("m", std::nullopt).llmMessage(), "m");
}

TEST(AppError, FromAnAppErrorIsUnchanged) {
    AnyError cause(std::runtime_error("root"));
    // Wrapping an AppError must not turn the wrapper into the cause; the inner runtime error must
    // survive.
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

    // The runtime error's debug description is empty, so `fromError` stores no detail rather than
    // an empty string.
    AppError fromStd{AnyError(std::runtime_error("boom"))};
    EXPECT_EQ(fromStd.message(), "boom");
    EXPECT_EQ(fromStd.storedDebugDescription(), std::nullopt);
}

TEST(AppError, ThrownAndCaughtAsAnyError) {
    try {
        throw AppError("Nope.");
    } catch (...) {
        // Taken inside the handler, where the thrown AppError is still the current exception.
        AnyError caught = AnyError::current();
        EXPECT_EQ(caught.localizedDescription(), "Nope.");
        EXPECT_NE(caught.as<AppError>(), nullptr);
    }
}

TEST(AppError, JsonWritesMessageAndDetailOnly) {
    JSONEncoder encoder;
    // With no detail the key is left out entirely, giving just the message member.
    EXPECT_EQ(encoder.encode(AppError("Could not save.")), R"({"message":"Could not save."})");
    EXPECT_EQ(encoder.encode(AppError("m", "for the model", "detail", AnyError(std::runtime_error("x")))),
              R"({"message":"m","debugDescription":"detail"})");

    // Member order does not matter, and the extra "llmMessage" is ignored; the model message is
    // rebuilt from "message".
    AppError decoded = JSONDecoder().decode<AppError>(R"({"debugDescription":"d","message":"Hi","llmMessage":"x"})");
    EXPECT_EQ(decoded.message(), "Hi");
    EXPECT_EQ(decoded.llmMessage(), "Hi");
    EXPECT_EQ(decoded.debugDescription(), "d");
    EXPECT_FALSE(decoded.underlyingError());

    // A missing message, a message of the wrong type, and a top level that is not an object all
    // fail as DecodingError.
    for (const char* bad : {R"({"debugDescription":"d"})", R"({"message":3})", "[]", "null"}) {
        EXPECT_THROW(JSONDecoder().decode<AppError>(bad), DecodingError) << bad;
    }
}

TEST(EmptyObject, ReadsAnythingAndWritesAnEmptyObject) {
    // `decode` reads nothing, so every JSON value, null included, gives an EmptyObject.
    for (const char* json : {"{}", "[]", "42", R"({"a":[1]})", "null"}) {
        EXPECT_EQ(JSONDecoder().decode<EmptyObject>(json), EmptyObject{}) << json;
    }
    EXPECT_EQ(JSONEncoder().encode(EmptyObject{}), "{}");
}

TEST(DecodingErrorDebugDescription, RendersPathContextAndUnderlyingDetail) {
    // A member, an index, then a member render as ".settings[0].name".
    const CodingPath path{CodingKey::member("settings"), CodingKey::index(0), CodingKey::member("name")};
    AnyError mismatch(DecodingError::typeMismatch("String", {path, "Expected to decode String but found a number instead."}));
    EXPECT_EQ(mismatch.debugDescription(),
              "Error at coding path: '.settings[0].name': Expected to decode String but found a number instead.");

    // An empty coding path renders as ''.
    AnyError missing(DecodingError::keyNotFound(CodingKey::member("message"), {{}, "No value for key message."}));
    EXPECT_EQ(missing.debugDescription(), "Error at coding path: '': No value for key message.");

    // The cause's debug description is appended after "Underlying error: ".
    AnyError withCause(DecodingError::dataCorrupted({path, "Not JSON.", AnyError(DetailedError())}));
    EXPECT_EQ(withCause.debugDescription(),
              "Error at coding path: '.settings[0].name': Not JSON. Underlying error: ENOSPC on /var");

    // A cause without detail adds nothing.
    AnyError quietCause(DecodingError::valueNotFound("Int", {path, "Null.", AnyError(std::runtime_error("x"))}));
    EXPECT_EQ(quietCause.debugDescription(), "Error at coding path: '.settings[0].name': Null.");

    // An AppError made from a decoding error carries that text as its detail.
    EXPECT_EQ(AppError(mismatch).debugDescription(), mismatch.debugDescription());
    // The human message is the decoding error's generic localized description, not its detailed
    // text.
    EXPECT_EQ(AppError(mismatch).message(), "The data couldn't be read because it isn't in the correct format.");
}

}  // namespace
}  // namespace tolvane
