/*
 * Keeps all state behind one mutex. The setters replace the running list or add a location, the
 * queries return copies, and each location lookup or background open is recorded so tests can read
 * them back in order.
 */
#include "FakeWorkspace.h"

namespace tolvane {

void FakeWorkspace::setRunningApplications(std::vector<RunningApplication> applications) {
    std::lock_guard lock(mutex_);
    running_ = std::move(applications);
}

void FakeWorkspace::setApplicationLocation(std::string bundleIdentifier, std::filesystem::path bundlePath) {
    std::lock_guard lock(mutex_);
    // A second location for the same identifier replaces the first.
    locations_.insert_or_assign(std::move(bundleIdentifier), std::move(bundlePath));
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::filesystem::path> FakeWorkspace::applicationLocation(std::string_view bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    // The request is recorded before the lookup, so misses are counted too.
    locationRequests_.emplace_back(bundleIdentifier);
    auto found = locations_.find(bundleIdentifier);
    if (found == locations_.end()) return std::nullopt;
    return found->second;
}

void FakeWorkspace::openApplicationInBackground(const std::filesystem::path& bundlePath) {
    std::lock_guard lock(mutex_);
    opened_.push_back(bundlePath);
}

std::vector<std::string> FakeWorkspace::locationRequests() const {
    std::lock_guard lock(mutex_);
    return locationRequests_;
}

std::vector<std::filesystem::path> FakeWorkspace::openedInBackground() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace tolvane
