#include "RunLoop.h"

#include "MainQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tolvane {

struct RunLoop::State {
    explicit State(bool isMain) : isMain(isMain) {}

    const bool isMain;  // blocks go to the main queue
    std::mutex mutex;
    std::condition_variable_any performed;
    std::deque<Block> blocks;
    bool closed = false;  // the thread has exited

    void close() {
        std::deque<Block> dropped;
        std::lock_guard lock(mutex);
        closed = true;
        dropped.swap(blocks);
        // `dropped` dies after the lock is released (declared first).
    }
};

namespace {

void runBlock(RunLoop::Block& block) noexcept { block(); }

// Owns the calling thread's loop; closes it when the thread exits.
struct ThreadLoop {
    std::shared_ptr<RunLoop::State> state;
    ~ThreadLoop() {
        if (state) state->close();
    }
};

}  // namespace

RunLoop RunLoop::current() {
    if (MainQueue::main().isMainThread()) {
        static auto* mainState = new std::shared_ptr<State>(std::make_shared<State>(true));
        return RunLoop(*mainState);
    }
    thread_local ThreadLoop loop;
    if (!loop.state) loop.state = std::make_shared<State>(false);
    return RunLoop(loop.state);
}

void RunLoop::perform(Block block) const {
    if (state_->isMain) {
        MainQueue::main().post(std::move(block));
        return;
    }
    bool queued = false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->closed) {
            state_->blocks.push_back(std::move(block));
            queued = true;
        }
    }
    if (queued) state_->performed.notify_one();
    // A block for a loop whose thread has gone is destroyed on return, unlocked.
}

std::size_t RunLoop::runPending() const {
    if (state_->isMain) return MainQueue::main().pump();
    std::deque<Block> ready;
    {
        std::lock_guard lock(state_->mutex);
        ready.swap(state_->blocks);
    }
    for (auto& block : ready) runBlock(block);
    return ready.size();
}

void RunLoop::run(std::stop_token stop) const {
    if (state_->isMain) {
        std::stop_callback onStop(stop, [] { MainQueue::main().stop(); });
        MainQueue::main().run();
        return;
    }
    for (;;) {
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->performed.wait(lock, stop, [&] { return !state_->blocks.empty(); })) return;
        }
        runPending();
    }
}

}  // namespace tolvane
