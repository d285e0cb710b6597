#include "CommandType.h"

#include "ConcurrencyFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"

#include <algorithm>
#include <stdexcept>
#include <chrono>
#include <cmath>
#include <mutex>

namespace tolvane {

namespace {

// A time-out in seconds as a duration the timer takes: not a number or
// negative is due at once, and a day is the most any command needs.
std::chrono::nanoseconds dueIn(double seconds) {
    if (!(seconds > 0)) return std::chrono::nanoseconds(0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(seconds, 86'400.0)));
}

// The run's time-out timer, cancelled by the work that ends first: the timer
// then releases what it holds at once and posts nothing to the main queue.
class TimeOut {
public:
    void arm(TimerHandle timer) {
        std::lock_guard lock(mutex_);
        if (disarmed_) {
            timer.cancel();
        } else {
            timer_ = std::move(timer);
        }
    }
    void disarm() {
        TimerHandle timer;
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
            timer = std::move(timer_);
        }
        timer.cancel();
    }

private:
    std::mutex mutex_;
    TimerHandle timer_;
    bool disarmed_ = false;
};

}  // namespace

void CommandType::perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                          XCSourceEditorCommandCompletionHandler completionHandler) {
    const auto due = dueIn(timeout());
    auto completed = std::make_shared<Atomic<bool>>(false);
    auto timeOut = std::make_shared<TimeOut>();

    auto task = spawn([self = shared_from_this(), invocation, completed, completionHandler,
                       timeOut](std::stop_token stop) {
        try {
            self->execute(*invocation, stop);
        } catch (...) {
            defaultLogger()->error("Extension command failed: " + AnyError::current().localizedDescription());
        }
        if (!completed->set(true)) {
            timeOut->disarm();
            completionHandler(std::nullopt);
        }
    });

    // Nothing is due once the command is gone.
    timeOut->arm(MainQueue::main().postAfter(due, bindWeak(this, [completed, task, completionHandler](CommandType&) {
        if (completed->set(true)) return;
        task.cancel();
        completionHandler(std::nullopt);
    })));
}

XCSourceEditorCommandDefinition CommandType::commandDefinition(std::string_view bundleIdentifier) const {
    const auto className = ClassRegistry::shared().className(typeid(*this));
    if (!className) throw std::logic_error("A command of a class that was never registered");
    std::string identifier(bundleIdentifier);
    for (char c : *className) identifier.push_back(c == '_' ? '-' : c);
    return {{std::string(XCSourceEditorCommandClassNameKey), *className},
            {std::string(XCSourceEditorCommandIdentifierKey), std::move(identifier)},
            {std::string(XCSourceEditorCommandNameKey), name()}};
}

}  // namespace tolvane
