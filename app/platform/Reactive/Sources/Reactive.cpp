/*
 * Implements the cancel token: a shared box holds one action, which runs at most once, on cancel
 * or when the box's last owner releases it.
 */
#include "Reactive.h"

namespace tolvane {

struct AnyCancellable::Box {
    explicit Box(std::function<void()> action) : action(std::move(action)) {}
    ~Box() { run(); }

    void run() {
        std::function<void()> taken;
        {
            std::lock_guard guard(lock);
            // Only the caller that takes the action under the lock runs it, so concurrent cancels
            // and the destructor never run it twice.
            taken = std::exchange(action, nullptr);
        }
        // Outside the lock: the action may cancel other tokens.
        if (taken) taken();
    }

    std::mutex lock;
    std::function<void()> action;
};

AnyCancellable::AnyCancellable(std::function<void()> cancel) : box_(std::make_shared<Box>(std::move(cancel))) {}

AnyCancellable::AnyCancellable(std::shared_ptr<Subscription> subscription)
    : AnyCancellable(subscription ? std::function<void()>([subscription] { subscription->cancel(); })
                                  : std::function<void()>()) {}

void AnyCancellable::cancel() const {
    if (box_) box_->run();
}

}  // namespace tolvane
