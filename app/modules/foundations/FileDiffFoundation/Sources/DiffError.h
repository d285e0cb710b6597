#pragma once
// The error of the diff engine: a message with optional developer detail, or
// a text that is not a diff at all.
//
//   case       localized description     debug description
//   message    the message               the message, "\ndebugDescription: ", the detail;
//                                        without detail "The diff is not correctly formatted"
//   notADiff   "The diff is not correctly formatted"
//                                        "The diff is not correctly formatted. Could not parse " + the text
//
// An immutable value; copies may be used from any thread.
#include "Errors.h"

#include <optional>
#include <string>

namespace tolvane {

class DiffError final : public Error {
public:
    enum class Kind { message, notADiff };

    static DiffError message(std::string errorDescription, std::optional<std::string> debugDescription = std::nullopt);
    static DiffError notADiff(std::string content);

    Kind kind() const { return kind_; }
    // The message of a `message` error; empty for `notADiff`.
    const std::string& errorDescription() const { return errorDescription_; }
    // The detail of a `message` error, when it has one.
    const std::optional<std::string>& debugText() const { return debugText_; }
    // The text of a `notADiff` error; empty for `message`.
    const std::string& content() const { return content_; }

    std::string localizedDescription() const override;
    std::string debugDescription() const override;

private:
    DiffError(Kind kind, std::string errorDescription, std::optional<std::string> debugText, std::string content);

    Kind kind_;
    std::string errorDescription_;
    std::optional<std::string> debugText_;
    std::string content_;
};

}  // namespace tolvane
