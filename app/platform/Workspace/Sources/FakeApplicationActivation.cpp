/*
 * Keeps the frontmost application that the test sets under the mutex, so setting it and reading it
 * from different threads never race.
 */
#include "ApplicationActivation.h"

namespace tolvane {

void FakeApplicationActivation::setFrontmostApplication(std::optional<RunningApplication> application) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(application);
}

std::optional<RunningApplication> FakeApplicationActivation::frontmostApplication() const {
    std::lock_guard lock(mutex_);
    return frontmost_;
}

}  // namespace tolvane
