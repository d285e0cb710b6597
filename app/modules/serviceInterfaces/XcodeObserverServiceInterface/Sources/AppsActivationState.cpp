/*
 * Builds a fresh test subject that starts at `inactive`, gets `inactive` once from its upstream,
 * then ends.
 */
#include "AppsActivationState.h"

#include "Reactive.h"

namespace tolvane {

std::shared_ptr<ReadonlyCurrentValueSubject<AppsActivationState>> AppsActivationState::mockPublisher() {
    return ReadonlyCurrentValueSubject<AppsActivationState>::create(
        inactive, Just<AppsActivationState>(inactive).eraseToAnyPublisher());
}

}  // namespace tolvane
