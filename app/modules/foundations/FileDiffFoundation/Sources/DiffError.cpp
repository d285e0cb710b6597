/*
 * Builds both kinds of DiffError through its two factories and derives each description from the
 * kind alone: a message error reports its own text, a notADiff error the shared formatting notice.
 */
#include "DiffError.h"

namespace tolvane {
namespace {

// Shared by both descriptions: a notADiff error reports it, and so does a message error without
// detail.
constexpr std::string_view notCorrectlyFormatted = "The diff is not correctly formatted";

}  // namespace

DiffError::DiffError(Kind kind, std::string errorDescription, std::optional<std::string> debugText, std::string content)
    : kind_(kind),
      errorDescription_(std::move(errorDescription)),
      debugText_(std::move(debugText)),
      content_(std::move(content)) {}

DiffError DiffError::message(std::string errorDescription, std::optional<std::string> debugDescription) {
    // A message error carries no content, so content() reads empty for it.
    return DiffError(Kind::message, std::move(errorDescription), std::move(debugDescription), {});
}

DiffError DiffError::notADiff(std::string content) {
    return DiffError(Kind::notADiff, {}, std::nullopt, std::move(content));
}

std::string DiffError::localizedDescription() const {
    return kind_ == Kind::message ? errorDescription_ : std::string(notCorrectlyFormatted);
}

std::string DiffError::debugDescription() const {
    if (kind_ == Kind::notADiff) return std::string(notCorrectlyFormatted) + ". Could not parse " + content_;
    if (debugText_) return errorDescription_ + "\ndebugDescription: " + *debugText_;
    return std::string(notCorrectlyFormatted);
}

}  // namespace tolvane
