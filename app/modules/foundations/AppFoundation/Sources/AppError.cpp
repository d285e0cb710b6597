/*
 * Builds application errors from text or from another error, and reads and writes their JSON form.
 * Each constructor settles the model message once, copying the human message when none is given.
 * Wrapping another error goes through `fromError`. The coding pair touches only the message and
 * the detail, so an encode and decode round trip loses the model message and the cause.
 */
#include "AppError.h"

namespace tolvane {

// Copies from `message_`, not from the moved-from parameter; this holds only because `message_` is
// declared before `llmMessage_` and so is initialised first.
AppError::AppError(std::string message) : message_(std::move(message)), llmMessage_(message_) {}

AppError::AppError(std::string message, std::optional<std::string> llmMessage,
                   std::optional<std::string> debugDescription, std::optional<AnyError> underlyingError)
    : message_(std::move(message)),
      llmMessage_(llmMessage ? std::move(*llmMessage) : message_),
      underlyingError_(std::move(underlyingError)),
      debugDescription_(std::move(debugDescription)) {}

namespace {

// An AppError is copied whole, cause included; for other errors an empty debug description becomes
// an absent detail, which the JSON form then omits.
AppError fromError(const AnyError& error) {
    if (const auto* appError = error.as<AppError>()) return *appError;
    std::string debug = error.debugDescription();
    return AppError(error.localizedDescription(), std::nullopt,
                    debug.empty() ? std::nullopt : std::optional<std::string>(std::move(debug)), error);
}

}  // namespace

// Delegates to the copy built by `fromError`, so both paths share one rule.
AppError::AppError(const AnyError& error) : AppError(fromError(error)) {}

AppError AppError::decode(const Decoder& decoder) {
    auto members = decoder.container();
    return AppError(members.decode<std::string>("message"), std::nullopt,
                    members.decodeIfPresent<std::string>("debugDescription"));
}

void AppError::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("message", message_);
    members.encodeIfPresent("debugDescription", debugDescription_);
}

}  // namespace tolvane
