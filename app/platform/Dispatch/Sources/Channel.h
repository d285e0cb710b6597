#pragma once
// `Channel<T>`: an asynchronous stream with one consumer and an unbounded
// buffer. The producer end (`Channel<T>::Continuation`) pushes elements and
// finishes; the consumer end (`Channel<T>` itself) takes them one by one with
// a blocking `next(stop)` that a stop request interrupts.
//
// States: open -> finished (no more pushes; the consumer still drains what is
// buffered, then sees the end) -> terminated (the consumer has seen the end,
// or was destroyed). A channel also finishes when the last copy of its
// producer end is destroyed: nothing can arrive any more.
//
// - `yield` never blocks; it is ignored (returns false) once the channel is
//   finished or its consumer is gone.
// - `finish` may be called any number of times; only the first counts.
// - The consumer receives every buffered element before the end.
// - `onTermination` handlers run once, on the consumer's side, when the
//   consumer is done with the channel: right after `next` has reported the
//   end, or when the consumer end is destroyed before that (buffered elements
//   are then dropped). They run with no lock held.
//
// The producer end is a cheap handle: copy it to any thread. The consumer end
// is move-only and belongs to one thread at a time. Never wait on the main
// thread.
#include "Errors.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tolvane {

namespace detail {

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> buffer;
    bool finished = false;
    bool terminated = false;
    std::vector<std::move_only_function<void()>> onTermination;

    bool yield(T value) {
        {
            std::lock_guard lock(mutex);
            if (finished || terminated) return false;
            buffer.push_back(std::move(value));
        }
        changed.notify_one();
        return true;
    }

    void finish() {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
        }
        changed.notify_all();
    }

    // Marks the channel terminated (once) and runs the handlers outside the lock.
    void terminate() {
        std::vector<std::move_only_function<void()>> handlers;
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex);
            if (terminated) return;
            terminated = true;
            handlers.swap(onTermination);
            dropped.swap(buffer);
        }
        for (auto& handler : handlers) handler();
    }
};

}  // namespace detail

template <typename T>
class Channel {
    using State = detail::ChannelState<T>;

public:
    // The producer end. Copies share the one channel; the channel finishes
    // when the last copy is destroyed.
    class Continuation {
    public:
        // Appends `value` to the buffer; false when the channel is finished or
        // its consumer is gone (the value is dropped).
        bool yield(T value) const { return producer_->state->yield(std::move(value)); }

        // Ends the channel after what is buffered. Idempotent.
        void finish() const { producer_->state->finish(); }

        // Adds a handler run once the consumer is done (see above); runs it at
        // once, on the calling thread, when the consumer is done already.
        void onTermination(std::move_only_function<void()> handler) const {
            auto& state = *producer_->state;
            {
                std::lock_guard lock(state.mutex);
                if (!state.terminated) {
                    state.onTermination.push_back(std::move(handler));
                    return;
                }
            }
            handler();
        }

    private:
        friend class Channel;

        struct Producer {
            explicit Producer(std::shared_ptr<State> state) : state(std::move(state)) {}
            ~Producer() { state->finish(); }
            Producer(const Producer&) = delete;
            Producer& operator=(const Producer&) = delete;
            std::shared_ptr<State> state;
        };

        explicit Continuation(std::shared_ptr<State> state) : producer_(std::make_shared<Producer>(std::move(state))) {}

        std::shared_ptr<Producer> producer_;
    };

    // A new channel: the consumer end and the producer end.
    static std::pair<Channel, Continuation> make() {
        auto state = std::make_shared<State>();
        return {Channel(state), Continuation(state)};
    }

    Channel(Channel&& other) noexcept = default;
    Channel& operator=(Channel&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // The consumer is gone: later pushes are ignored, buffered elements are
    // dropped and the termination handlers run (unless they ran already).
    ~Channel() { release(); }

    // Blocks until an element is available and returns it, or returns none at
    // the end of the channel. Throws CancellationError when a stop is
    // requested on `stop` first; the channel stays usable then. Consumer side
    // only.
    std::optional<T> next(std::stop_token stop = {}) {
        if (!state_) return std::nullopt;
        {
            std::unique_lock lock(state_->mutex);
            state_->changed.wait(lock, stop, [&] { return !state_->buffer.empty() || state_->finished; });
            if (!state_->buffer.empty()) {
                T value = std::move(state_->buffer.front());
                state_->buffer.pop_front();
                return value;
            }
            if (!state_->finished) throw CancellationError();
        }
        state_->terminate();
        return std::nullopt;
    }

private:
    explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void release() {
        if (auto state = std::exchange(state_, nullptr)) state->terminate();
    }

    std::shared_ptr<State> state_;
};

}  // namespace tolvane
