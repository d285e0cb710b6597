#pragma once
// The extension's own error: one message, shown (and logged) behind the
// prefix "tolvane error: ", which is never doubled.
#include "Errors.h"

#include <string>

namespace tolvane {

class XcodeExtensionError final : public Error {
public:
    static constexpr std::string_view prefix = "tolvane error: ";

    explicit XcodeExtensionError(std::string message) : message_(std::move(message)) {}
    // The error's localized description becomes the message.
    explicit XcodeExtensionError(const AnyError& error) : message_(error.localizedDescription()) {}

    const std::string& message() const { return message_; }
    // "tolvane error: <message>", or the message itself when it starts so.
    std::string localizedDescription() const override;

private:
    std::string message_;
};

}  // namespace tolvane
