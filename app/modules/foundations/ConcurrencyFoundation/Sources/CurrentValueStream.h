#pragma once
// `CurrentValueStream<Element>`: a value that changes over time, offered two
// ways at once: `value()`, readable at any moment from any thread, and a
// broadcast of the later values that any number of consumers can iterate.
// `MutableCurrentValueStream<Element>` is the variant whose owner pushes the
// values (`update`) and ends it (`finish`).
//
// A current-value stream follows a source `BroadcastedStream`: a forwarding
// task (on the task pool) takes each source element, stores it as the current
// value, then rebroadcasts it through the stream's own broadcast, which is
// what consumers subscribe to. The initial value is never broadcast. When the
// source ends, the own broadcast ends after what it holds.
//
// Lifetime: the forwarding task holds the stream weakly. Releasing the stream
// cancels its subscription to the source, so nothing of it outlives it (a
// source made for it is released too) and its consumers reach the end. A
// stream made from a publisher or a subject ends that subscription before
// the release returns, so a value sent afterwards reaches nothing. A `futureUpdates()` channel keeps the stream alive
// until its consumer is done with it.
//
// Safe to use from any thread. `value()` is replaced one element after
// another in source order (for the mutable stream: on the thread calling
// `update`, before the push), so a consumer that receives an element and then
// reads `value()` sees that element or a later one.
#include "Atomic.h"
#include "BroadcastedStream.h"
#include "Dispatch.h"
#include "Errors.h"
#include "Reactive.h"
#include "UUID.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <utility>

namespace tolvane {

template <typename Element>
class CurrentValueStream : public std::enable_shared_from_this<CurrentValueStream<Element>> {
protected:
    struct Token {};

public:
    using Continuation = typename Channel<Element>::Continuation;
    using FinishRegistration = typename BroadcastedStream<Element>::FinishRegistration;

    struct WithContinuation {
        std::shared_ptr<CurrentValueStream> stream;
        Continuation continuation;  // the source's producer end
    };

    // Follows `source`; the own broadcast replays by `replayStrategy` and
    // writes its debug lines, like the forwarding task, to `debugLog`.
    static std::shared_ptr<CurrentValueStream> create(Element initial,
                                                      std::shared_ptr<BroadcastedStream<Element>> source,
                                                      ReplayStrategy replayStrategy, StreamDebugLog debugLog = {}) {
        auto stream =
            std::make_shared<CurrentValueStream>(Token{}, std::move(initial), replayStrategy, std::move(debugLog));
        startForwarding(stream, *source);
        return stream;
    }

    // Follows a broadcast of `updates` made with `replayStrategy`; the own
    // broadcast replays the last value.
    static std::shared_ptr<CurrentValueStream> create(Element initial, Channel<Element> updates,
                                                      ReplayStrategy replayStrategy) {
        return create(std::move(initial), BroadcastedStream<Element>::create(replayStrategy, std::move(updates)),
                      ReplayStrategy::replayLast);
    }

    // Follows a broadcast of `publisher` (see the publisher form of
    // `BroadcastedStream::create`); the own broadcast replays the last value.
    // The stream itself holds the subscription to `publisher`, so releasing
    // the stream ends it before the release returns.
    static std::shared_ptr<CurrentValueStream> create(Element initial, const AnyPublisher<Element, Never>& publisher,
                                                      ReplayStrategy replayStrategy,
                                                      const FinishRegistration& registerFinish) {
        auto source = BroadcastedStream<Element>::makeStream(replayStrategy);
        auto stream = create(std::move(initial), std::move(source.stream), ReplayStrategy::replayLast);
        // Subscribed once the stream follows the source, so a value delivered
        // on subscription reaches it whatever the replay.
        stream->upstream_ =
            BroadcastedStream<Element>::feed(publisher, std::move(source.continuation), registerFinish);
        return stream;
    }

    // Follows `subject`, starting from its current value. Never ends while
    // the stream lives; the subject's delivery of its current value on
    // subscription is forwarded like any later value.
    static std::shared_ptr<CurrentValueStream> create(const CurrentValueSubject<Element, Never>& subject,
                                                      ReplayStrategy replayStrategy) {
        return create(subject.value(), AnyPublisher<Element, Never>(subject), replayStrategy,
                      [](const std::function<void()>&) {});
    }

    // Holds `value`; its broadcast delivers it once and ends.
    static std::shared_ptr<CurrentValueStream> just(Element value) {
        auto initial = value;
        return create(std::move(initial), Just<Element>(std::move(value)), ReplayStrategy::replayLast,
                      [](const std::function<void()>& finish) { finish(); });
    }

    // A stream and the producer end of its source; `replayStrategy` and
    // `debugLog` serve both broadcasts.
    static WithContinuation makeStream(Element initial, ReplayStrategy replayStrategy, StreamDebugLog debugLog = {}) {
        auto source = BroadcastedStream<Element>::makeStream(replayStrategy, debugLog);
        return {create(std::move(initial), std::move(source.stream), replayStrategy, std::move(debugLog)),
                std::move(source.continuation)};
    }

    CurrentValueStream(Token, Element initial, ReplayStrategy replayStrategy, StreamDebugLog debugLog)
        : value_(std::move(initial)), debugLog_(std::move(debugLog)) {
        auto own = BroadcastedStream<Element>::makeStream(replayStrategy, debugLog_);
        internalStream_ = std::move(own.stream);
        internalContinuation_.emplace(std::move(own.continuation));
    }
    CurrentValueStream(const CurrentValueStream&) = delete;
    CurrentValueStream& operator=(const CurrentValueStream&) = delete;
    virtual ~CurrentValueStream() {
        upstream_.cancel();
        stopForwarding_.request_stop();
    }

    const UUID& id() const { return id_; }

    Element value() const { return value_.value(); }

    // A member of the current value, chosen by a member pointer or a function.
    template <typename Selector>
    auto get(Selector&& member) const {
        return value_.get(std::forward<Selector>(member));
    }

    // A subscription to the own broadcast (it does not keep this stream alive).
    Channel<Element> makeAsyncIterator() const { return internalStream_->makeAsyncIterator(); }

    // The own broadcast's replay, then every later value, then the end; the
    // channel keeps this stream alive until its consumer is done with it.
    Channel<Element> futureUpdates() const { return internalStream_->makeAsyncIterator(this->shared_from_this()); }

    // Waits until the stream ends and returns the last value it broadcast
    // after the call, or the value at the call when none came. Throws
    // CancellationError when a stop is requested on `stop` first. Blocks: not
    // on the main thread.
    Element lastValue(std::stop_token stop = {}) const {
        Element last = value();
        auto updates = futureUpdates();
        while (auto element = updates.next(stop)) last = std::move(*element);
        return last;
    }

protected:
    void storeValue(Element newValue) { value_.set(std::move(newValue)); }

    // Called by the forwarding task for each source element while the stream
    // exists, before the element is rebroadcast.
    virtual void receiveForwardedValue(const Element& element) { storeValue(element); }

    const StreamDebugLog& debugLog() const { return debugLog_; }

    // Subscribes to `source` at once and starts the forwarding task. Called
    // by the factories once the object is complete, so the task never sees a
    // half-built stream.
    static void startForwarding(const std::shared_ptr<CurrentValueStream>& stream,
                                BroadcastedStream<Element>& source) {
        spawn([receive = bindWeak(stream, &CurrentValueStream::receiveForwardedValue),
               subscription = source.makeAsyncIterator(),
               continuation = std::move(*stream->internalContinuation_), debugLog = stream->debugLog_,
               debugId = UUID().uuidString(), stop = stream->stopForwarding_.get_token()]() mutable {
            auto line = [&](std::string_view text) {
                if (debugLog) debugLog(fmt::format("CurrentValueStream[{}] {}", debugId, text));
            };
            line("forwarding Task starting");
            try {
                while (auto element = subscription.next(stop)) {
                    receive(*element);
                    continuation.yield(std::move(*element));
                }
            } catch (const CancellationError&) {
                // The stream was released: let go of the source.
            }
            { auto ended = std::move(subscription); }
            line(receive.expired() ? "Task loop exited, self deallocated, calling continuation.finish()"
                                    : "Task loop exited, self alive, calling continuation.finish()");
            continuation.finish();
            line("forwarding Task completed");
        });
        stream->internalContinuation_.reset();
    }

private:
    const UUID id_;
    std::shared_ptr<BroadcastedStream<Element>> internalStream_;
    Atomic<Element> value_;
    const StreamDebugLog debugLog_;
    // The own broadcast's producer end, from construction until the
    // forwarding task takes it.
    std::optional<Continuation> internalContinuation_;
    std::stop_source stopForwarding_;
    // The publisher form's subscription; set once by its factory.
    AnyCancellable upstream_;
};

template <typename Element>
class MutableCurrentValueStream final : public CurrentValueStream<Element> {
    using Base = CurrentValueStream<Element>;

public:
    using Continuation = typename Base::Continuation;

    // A stream whose source the owner feeds through `update` and ends with
    // `finish` (or by releasing the stream); `replayStrategy` and `debugLog`
    // serve both broadcasts.
    static std::shared_ptr<MutableCurrentValueStream> create(Element initial, ReplayStrategy replayStrategy,
                                                             StreamDebugLog debugLog = {}) {
        auto source = BroadcastedStream<Element>::makeStream(replayStrategy, debugLog);
        auto stream = std::make_shared<MutableCurrentValueStream>(typename Base::Token{}, std::move(initial),
                                                                  replayStrategy, std::move(debugLog),
                                                                  std::move(source.continuation));
        Base::startForwarding(stream, *source.stream);
        return stream;
    }

    MutableCurrentValueStream(typename Base::Token token, Element initial, ReplayStrategy replayStrategy,
                              StreamDebugLog debugLog, Continuation continuation)
        : Base(token, std::move(initial), replayStrategy, std::move(debugLog)),
          continuation_(std::move(continuation)) {}

    // Stores `newValue` at once (so `value()` has it when this returns), then
    // pushes it to the consumers. Concurrent updates may store and push in
    // different orders.
    void update(Element newValue) {
        this->storeValue(newValue);
        continuation_.yield(std::move(newValue));
    }

    // Ends the stream after the values already pushed. Idempotent.
    void finish() {
        debugLine("MutableCurrentValueStream.finish() called, finishing continuation");
        continuation_.finish();
        debugLine("MutableCurrentValueStream.finish() completed");
    }

protected:
    // `update` has stored the value already.
    void receiveForwardedValue(const Element&) override {}

private:
    void debugLine(const std::string& text) const {
        if (this->debugLog()) this->debugLog()(text);
    }

    Continuation continuation_;
};

}  // namespace tolvane
