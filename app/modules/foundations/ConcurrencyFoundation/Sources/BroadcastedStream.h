#pragma once
// `BroadcastedStream<Element>`: one source of asynchronous elements shared by
// any number of consumers. Each subscription (`makeAsyncIterator()`) is a
// channel of its own that receives, in source order, every element broadcast
// after it subscribed, preceded by a replay of earlier ones as the
// `ReplayStrategy` says, and then the end once the source has ended.
//
// State: open from construction until its source ends, then finished for
// good; a subscriber that comes after that gets its replay and the end at
// once. There is no other way to finish a broadcasted stream than ending its
// source.
//
// One forwarding task (on the task pool) reads the source and broadcasts each
// element; it holds the stream weakly and runs until the source ends. An
// element that reaches it after the stream is gone is dropped and logged to
// the system log (category "tolvane").
//
// Lifetime: a subscription keeps the stream alive until its consumer is done:
// it has received the end, or its channel was destroyed. Either one removes
// the subscriber, so a consumer that stops early holds nothing.
//
// Safe to use from any thread. Registration, replay and finishing take the
// stream's lock in turn, so each subscriber gets every element exactly once
// (with `replayAll` none is missed); pushes happen outside the lock. Buffers
// are unbounded: a slow consumer accumulates elements, and `replayAll` keeps
// every element for the stream's lifetime.
#include "Atomic.h"
#include "Dispatch.h"
#include "Reactive.h"
#include "UUID.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane {

enum class ReplayStrategy {
    noReplay,    // a new subscriber gets live elements only
    replayLast,  // ...preceded by the most recent element, if any
    replayAll,   // ...preceded by every element since construction, in order
};

// Receives debug lines; may be called from any thread. Empty: no lines.
using StreamDebugLog = std::function<void(const std::string& line)>;

namespace detail {

// "0x" and 16 lower-case hexadecimal digits.
std::string addressText(const void* address);
// A demangled type name without its namespace qualification.
std::string unqualifiedTypeName(const std::type_info& type);
// The error entry for an element that arrived after its stream was released.
void logElementAfterRelease(std::string_view typeName, std::string_view description, std::string_view stream);

template <typename T>
std::string describeForLog(const T& value) {
    if constexpr (fmt::is_formattable<T>::value) {
        return fmt::format("{}", value);
    } else {
        return unqualifiedTypeName(typeid(T));
    }
}

}  // namespace detail

template <typename Element>
class BroadcastedStream : public std::enable_shared_from_this<BroadcastedStream<Element>> {
    struct Token {};

public:
    using Continuation = typename Channel<Element>::Continuation;
    // Receives the operation that ends the source; may keep it, call it at
    // once, or drop it (then only releasing the stream ends the source).
    using FinishRegistration = std::function<void(std::function<void()> finish)>;

    struct WithContinuation {
        std::shared_ptr<BroadcastedStream> stream;
        Continuation continuation;  // the source's producer end
    };

    // A stream over `source`, with debug lines to `debugLog`.
    static std::shared_ptr<BroadcastedStream> create(ReplayStrategy replayStrategy, Channel<Element> source,
                                                     StreamDebugLog debugLog = {}) {
        auto stream = std::make_shared<BroadcastedStream>(Token{}, replayStrategy, std::move(debugLog));
        stream->startForwarding(std::move(source));
        return stream;
    }

    // A stream over a new source whose producer end is handed to `build` once,
    // before this returns.
    static std::shared_ptr<BroadcastedStream> create(ReplayStrategy replayStrategy,
                                                     const std::function<void(Continuation)>& build) {
        auto [source, continuation] = Channel<Element>::make();
        auto stream = create(replayStrategy, std::move(source));
        build(std::move(continuation));
        return stream;
    }

    // A stream fed with the values of `publisher` (its completion is not
    // followed). The source ends through the operation handed to
    // `registerFinish` before this returns, or when the stream is released
    // and nobody keeps that operation.
    static std::shared_ptr<BroadcastedStream> create(ReplayStrategy replayStrategy,
                                                     const AnyPublisher<Element, Never>& publisher,
                                                     const FinishRegistration& registerFinish) {
        auto [source, continuation] = Channel<Element>::make();
        auto stream = create(replayStrategy, std::move(source));
        AnyCancellable subscription = feed(publisher, std::move(continuation), registerFinish);
        stream->cancellables_.mutate([&](CancellableSet& set) { subscription.store(set); });
        return stream;
    }

    // Subscribes to `publisher` and yields its values to `continuation`
    // until the returned token is cancelled (or its last copy goes); hands
    // `registerFinish` the operation that ends the continuation.
    static AnyCancellable feed(const AnyPublisher<Element, Never>& publisher, Continuation continuation,
                               const FinishRegistration& registerFinish) {
        AnyCancellable subscription =
            publisher.sink([feed = continuation](const Element& value) { feed.yield(value); });
        registerFinish([continuation = std::move(continuation)] { continuation.finish(); });
        return subscription;
    }

    // Every subscriber, whenever it comes, receives `value` once and then the end.
    static std::shared_ptr<BroadcastedStream> just(Element value) {
        return create(ReplayStrategy::replayAll, Just<Element>(std::move(value)),
                      [](const std::function<void()>& finish) { finish(); });
    }

    // A stream and the producer end of its new source.
    static WithContinuation makeStream(ReplayStrategy replayStrategy, StreamDebugLog debugLog = {}) {
        auto [source, continuation] = Channel<Element>::make();
        return {create(replayStrategy, std::move(source), std::move(debugLog)), std::move(continuation)};
    }

    BroadcastedStream(Token, ReplayStrategy replayStrategy, StreamDebugLog debugLog)
        : replayStrategy_(replayStrategy), debugLog_(std::move(debugLog)) {}
    BroadcastedStream(const BroadcastedStream&) = delete;
    BroadcastedStream& operator=(const BroadcastedStream&) = delete;

    ReplayStrategy replayStrategy() const { return replayStrategy_; }

    // Subscribes: a channel with the replay, then live elements, then the end.
    // The subscription keeps this stream, and `retaining` if given, alive until
    // its consumer is done with the channel.
    Channel<Element> makeAsyncIterator(std::shared_ptr<const void> retaining = nullptr) {
        auto [queue, producer] = Channel<Element>::make();
        UUID subscriberId;
        state_.mutate([&](InternalState& state) {
            state.subscribers.emplace(subscriberId, producer);
            switch (replayStrategy_) {
            case ReplayStrategy::noReplay:
                break;
            case ReplayStrategy::replayLast:
                if (!state.pastUpdates.empty()) producer.yield(state.pastUpdates.back());
                break;
            case ReplayStrategy::replayAll:
                for (const auto& element : state.pastUpdates) producer.yield(element);
                break;
            }
            if (state.isFinished) producer.finish();
        });
        producer.onTermination([self = this->shared_from_this(), subscriberId, retaining = std::move(retaining)] {
            self->removeSubscriber(subscriberId);
        });
        return std::move(queue);
    }

    // The same subscription as a plain channel.
    Channel<Element> eraseToStream() { return makeAsyncIterator(); }

private:
    struct InternalState {
        std::unordered_map<UUID, Continuation> subscribers;
        std::vector<Element> pastUpdates;  // empty with noReplay, at most one with replayLast
        bool isFinished = false;
    };

    void startForwarding(Channel<Element> source) {
        auto finish = bindWeak(this, [](BroadcastedStream& self, const auto& line) {
            line("Task loop exited, self alive, calling finish()");
            self.finish();
            line("Task completed");
        });
        spawn([broadcast = bindWeak(this, &BroadcastedStream::broadcast), finish = std::move(finish),
               source = std::move(source), debugId = UUID().uuidString(), debugLog = debugLog_,
               streamText = detail::addressText(this)]() mutable {
            auto line = [&](std::string_view text) {
                if (debugLog) debugLog(fmt::format("BroadcastedStream[{}] {}", debugId, text));
            };
            line("Task starting");
            while (auto element = source.next()) {
                if (broadcast(*element)) continue;
                line("deallocated, dropping element");
                detail::logElementAfterRelease(detail::unqualifiedTypeName(typeid(Element)),
                                               detail::describeForLog(*element), streamText);
            }
            if (!finish(line)) line("Task loop exited, self deallocated, cannot call finish()");
        });
    }

    void broadcast(const Element& element) {
        auto receivers = state_.mutate([&](InternalState& state) {
            switch (replayStrategy_) {
            case ReplayStrategy::noReplay:
                break;
            case ReplayStrategy::replayLast:
                state.pastUpdates.assign(1, element);
                break;
            case ReplayStrategy::replayAll:
                state.pastUpdates.push_back(element);
                break;
            }
            return snapshot(state);
        });
        for (const auto& receiver : receivers) receiver.yield(element);
    }

    void finish() {
        debugLine("BroadcastedStream.finish() called");
        auto receivers = state_.mutate([](InternalState& state) {
            state.isFinished = true;
            return snapshot(state);
        });
        debugLine(fmt::format("BroadcastedStream.finish() set isFinished=true, finishing {} subscribers",
                              receivers.size()));
        for (const auto& receiver : receivers) receiver.finish();
        debugLine("BroadcastedStream.finish() completed");
    }

    void removeSubscriber(const UUID& subscriberId) {
        // The producer end dies after the lock is released.
        auto removed = state_.mutate([&](InternalState& state) { return state.subscribers.extract(subscriberId); });
    }

    static std::vector<Continuation> snapshot(const InternalState& state) {
        std::vector<Continuation> receivers;
        receivers.reserve(state.subscribers.size());
        for (const auto& entry : state.subscribers) receivers.push_back(entry.second);
        return receivers;
    }

    void debugLine(const std::string& text) const {
        if (debugLog_) debugLog_(text);
    }

    const ReplayStrategy replayStrategy_;
    Atomic<InternalState> state_;
    Atomic<CancellableSet> cancellables_;  // the publisher form's subscription
    const StreamDebugLog debugLog_;
};

}  // namespace tolvane
