#pragma once
// A stop that requests itself after a generous bound, for the waits of the
// concurrency tests: a wait that should end at once then fails its test
// instead of hanging it until CTest's limit.
#include "Dispatch.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace tolvane::testing {

class WaitBound {
public:
    explicit WaitBound(std::chrono::seconds bound = std::chrono::seconds(20))
        : timer_(after(bound, [stop = stop_] { stop->request_stop(); })) {}
    ~WaitBound() { timer_.cancel(); }
    WaitBound(const WaitBound&) = delete;
    WaitBound& operator=(const WaitBound&) = delete;

    std::stop_token token() const { return stop_->get_token(); }
    // True once the bound has passed: the wait was cut short, not answered.
    bool expired() const { return stop_->stop_requested(); }

private:
    std::shared_ptr<std::stop_source> stop_ = std::make_shared<std::stop_source>();
    TimerHandle timer_;
};

}  // namespace tolvane::testing
