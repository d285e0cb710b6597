/*
 * Builds the readable message of a process error from its kind, the program's name and the reason,
 * with one sentence for each kind.
 */
#include "ProcessInvocation.h"

#include <fmt/format.h>

namespace tolvane {

ProcessError::ProcessError(Kind kind, std::string program, std::string reason, int code, std::string errorTail)
    : kind_(kind),
      program_(std::move(program)),
      reason_(std::move(reason)),
      code_(code),
      errorTail_(std::move(errorTail)) {}

std::string ProcessError::localizedDescription() const {
    switch (kind_) {
        case Kind::cannotStart: return fmt::format("Could not start {}: {}", program_, reason_);
        case Kind::outputTooLarge: return fmt::format("{} wrote more output than allowed: {}", program_, reason_);
        case Kind::cannotCollect: return fmt::format("Could not collect what {} produced: {}", program_, reason_);
    }
    // Reached only by a kind value outside the three listed, which then yields the bare reason.
    return reason_;
}

}  // namespace tolvane
