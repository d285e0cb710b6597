/*
 * Gives TimeoutError the fixed message it reports when a raced wait's time-out wins.
 */
#include "RacedContinuation.h"

namespace tolvane {

std::string TimeoutError::localizedDescription() const { return "The operation has timed out."; }

}  // namespace tolvane
