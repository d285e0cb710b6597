#pragma once
// Which of Xcode and the host app is the active application. A plain value,
// equal and hashable by case.
#include "ConcurrencyFoundation.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace tolvane {

class AppsActivationState {
public:
    enum Case { bothActive, xcodeActive, hostAppActive, inactive };

    constexpr AppsActivationState(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    bool isXcodeActive() const { return value_ == bothActive || value_ == xcodeActive; }
    bool isHostAppActive() const { return value_ == bothActive || value_ == hostAppActive; }
    bool isEitherXcodeOrHostAppActive() const { return value_ != inactive; }

    // A fresh subject that is `inactive` for good: each subscriber gets
    // `inactive` once, then the end. Stands in where no live state exists.
    static std::shared_ptr<ReadonlyCurrentValueSubject<AppsActivationState>> mockPublisher();

private:
    Case value_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AppsActivationState> {
    std::size_t operator()(tolvane::AppsActivationState state) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<tolvane::AppsActivationState::Case>(state)));
    }
};
