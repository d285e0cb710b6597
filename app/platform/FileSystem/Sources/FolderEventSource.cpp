/*
 * Turns the shared watcher's events on one folder into handler calls on a queue, with at most one
 * call waiting at a time. `create` registers with `InotifyWatcher` and keeps a `State` that is
 * shared with the closures it posts. The watcher's handler holds that state only weakly, so the
 * registration does not keep it alive. `cancel` marks the state cancelled and then removes the
 * watch.
 */
#include "FolderEventSource.h"

#include "InotifyWatcher.h"

#include <atomic>

namespace tolvane {

namespace {

// Entries added, removed or renamed, and the folder itself going away.
constexpr std::uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct FolderEventSource::State {
    MainQueue* queue = nullptr;
    std::function<void()> handler;
    std::atomic<bool> callPending{false};
    std::atomic<bool> cancelled{false};
    std::atomic<InotifyWatcher::Id> watch{0};

    // On the watcher thread.
    static void received(const std::shared_ptr<State>& state) {
        // When a call is already waiting, the exchange returns true and this event is merged into
        // that call; a cancelled source posts nothing.
        if (state->cancelled.load() || state->callPending.exchange(true)) return;
        state->queue->post([state] {
            // Cleared before the handler runs, so an event that arrives during the handler posts a
            // fresh call instead of being lost.
            state->callPending.store(false);
            if (!state->cancelled.load()) state->handler();
        });
    }
};

std::shared_ptr<FolderEventSource> FolderEventSource::create(const std::filesystem::path& folder, MainQueue& queue,
                                                             std::function<void()> handler) {
    auto state = std::make_shared<State>();
    state->queue = &queue;
    state->handler = std::move(handler);
    std::weak_ptr<State> weakState = state;
    state->watch = InotifyWatcher::shared().addWatch(folder, kFolderEvents, [weakState](const InotifyWatcher::Event&) {
        if (auto state = weakState.lock()) State::received(state);
    });
    return std::make_shared<FolderEventSource>(Token{}, std::move(state));
}

FolderEventSource::~FolderEventSource() { cancel(); }

void FolderEventSource::cancel() {
    // The exchange lets only the first caller remove the watch, which makes repeated calls and the
    // destructor's call harmless.
    if (!state_ || state_->cancelled.exchange(true)) return;
    InotifyWatcher::shared().removeWatch(state_->watch.load());
}

}  // namespace tolvane
