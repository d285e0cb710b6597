#pragma once
// The common error of the system: a message for people, a message meant for
// a language model (the same unless given separately), the error that caused
// it, if any, and developer detail. Most failing operations throw one; callers
// at the edges log it and carry on.
//
// JSON form: {"message": ..., "debugDescription": ...}, the detail written
// only when there is one; the model message and the cause are not written, so
// a decoded error has `llmMessage == message` and no cause.
//
// An immutable value; copies may be used from any thread.
#include "Coding.h"
#include "Errors.h"

#include <optional>
#include <string>

namespace tolvane {

class AppError final : public Error {
public:
    // `message` and `llmMessage` are the text; no cause, no detail.
    explicit AppError(std::string message);
    // `llmMessage` defaults to `message`.
    AppError(std::string message, std::optional<std::string> llmMessage,
             std::optional<std::string> debugDescription = std::nullopt,
             std::optional<AnyError> underlyingError = std::nullopt);
    // From any error. An `AppError` passes through unchanged; any other error
    // becomes the cause, with its localized description as both messages and
    // its debug description (when not empty) as the detail.
    explicit AppError(const AnyError& error);

    const std::string& message() const { return message_; }
    const std::string& llmMessage() const { return llmMessage_; }
    const std::optional<AnyError>& underlyingError() const { return underlyingError_; }

    // `message`.
    std::string localizedDescription() const override { return message_; }
    // The detail, or the empty string when there is none.
    std::string debugDescription() const override { return debugDescription_.value_or(""); }
    // The detail, absent when there is none (what the JSON form writes).
    const std::optional<std::string>& storedDebugDescription() const { return debugDescription_; }

    static constexpr std::string_view codingTypeName = "AppError";
    // Fails when "message" is missing or not a string.
    static AppError decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    std::string message_;
    std::string llmMessage_;
    std::optional<AnyError> underlyingError_;
    std::optional<std::string> debugDescription_;
};

// A value without content, for requests and replies that carry none. Written
// as {}; read from any JSON value, of which nothing is read.
struct EmptyObject {
    static constexpr std::string_view codingTypeName = "EmptyObject";
    static EmptyObject decode(const Decoder&) { return {}; }
    void encode(Encoder& encoder) const { encoder.container(); }

    friend bool operator==(const EmptyObject&, const EmptyObject&) = default;
};

}  // namespace tolvane
