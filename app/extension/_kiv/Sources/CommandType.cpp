#include "CommandType.h"

#include "ConcurrencyFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tolvane {

namespace {

// A time-out in seconds as a duration the timer takes: not a number or
// negative is due at once, and a day is the most any command needs.
std::chrono::nanoseconds dueIn(double seconds) {
    if (!(seconds > 0)) return std::chrono::nanoseconds(0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(seconds, 86'400.0)));
}

}  // namespace

void CommandType::perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                          XCSourceEditorCommandCompletionHandler completionHandler) {
    const auto due = dueIn(timeout());
    auto completed = std::make_shared<Atomic<bool>>(false);

    auto task = spawn([self = shared_from_this(), invocation, completed, completionHandler](std::stop_token stop) {
        try {
            self->execute(*invocation, stop);
        } catch (...) {
            defaultLogger()->error("Extension command failed: " + AnyError::current().localizedDescription());
        }
        if (!completed->set(true)) completionHandler(std::nullopt);
    });

    // Nothing is due once the command is gone.
    MainQueue::main().postAfter(due, bindWeak(this, [completed, task, completionHandler](CommandType&) {
        if (completed->set(true)) return;
        task.cancel();
        completionHandler(std::nullopt);
    }));
}

}  // namespace tolvane
