#pragma once
// Subjects: publishers that code sends values into.
//
// `CurrentValueSubject` holds a current value and hands it to each new
// subscriber before any later value; `PassthroughSubject` holds nothing and
// hands a subscriber only what is sent after it subscribed. Both are handles:
// copies share the one subject, and a subscription does not keep the subject
// alive.
//
// Every member is safe to call from any thread, and from inside a delivery.
// A send and a subscribe take the subject's lock in turn, so a new subscriber
// gets either the value before a concurrent send and then that send's value,
// or only the send's value: never both twice, never neither. Each subscriber
// receives values one at a time, in the order the sends took the lock, and
// no lock is held while it runs. A send delivers on the sender's thread; when
// another thread is already delivering to a subscriber (concurrent sends, or
// a send from inside that subscriber), or a send under way has yet to call
// it, that delivery takes over the new value and the send returns without
// waiting for it. So a subscriber must not block until another subscriber of
// the same subject has received a value sent from another thread: the send
// under way may be holding it for after its own calls.
#include "Publisher.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace tolvane {

namespace detail {

template <typename Output, typename Failure>
class SubjectCore;

// One subscriber of a subject. Whoever holds the delivering state is the one
// thread that calls the subscriber; everyone else queues. A send that finds
// the subscriber idle under the subject's lock takes the state there and calls
// the subscriber directly, without a queued copy; a send that finds it busy
// queues its event, in the order of the subject's lock, for the thread that
// holds the state.
//
// The state changes from idle only under the subject's lock, so a send there
// claims an idle subscriber with a plain store; leaving it is one
// compare-and-swap, which fails when events were queued or a cancel came.
// The subject's batch send (see `SubjectCore::send`) holds its subscribers in
// the batch state instead, marked with the batch's generation, and leaves
// them all at once by ending the batch: a batch state whose batch has ended
// counts as idle, and the next writer under the lock treats it so. Another
// send takes over a subscriber the batch has already passed.
//
// The batch in progress, if any, is passed as `liveBatch` (its generation) to
// what runs under the subject's lock. Outside a batch in progress, a
// subscriber in the batch state has nothing else in its state: whoever adds
// to a held subscriber tells the subject, which settles it at the batch's
// end.
template <typename Output, typename Failure>
class SubjectConduit final : public Subscription {
public:
    using Event = std::variant<std::shared_ptr<const Output>, Completion<Failure>>;

    SubjectConduit(std::weak_ptr<SubjectCore<Output, Failure>> core,
                   std::shared_ptr<Subscriber<Output, Failure>> subscriber,
                   std::shared_ptr<const std::atomic<std::uint64_t>> batchesEnded)
        : core_(std::move(core)), batchesEnded_(std::move(batchesEnded)), subscriber_(std::move(subscriber)) {}

    // With the subject's lock held: takes over delivery when nobody delivers
    // and nothing waits. The caller then delivers directly, and releases.
    bool claimIdle(std::optional<std::uint64_t> liveBatch) noexcept {
        if (!isIdle(liveBatch)) return false;
        state_.store(kDelivering, std::memory_order_relaxed);
        return true;
    }

    // With the subject's lock held, by the batch send of generation `batch`:
    // as `claimIdle`, for the batch, which reaches this subscriber at `index`
    // of its snapshot.
    bool claimIdleForBatch(std::uint64_t batch, std::size_t index) noexcept {
        if (!isIdle(std::nullopt)) return false;
        batchGeneration_ = batch;
        batchIndex_ = index;
        state_.store(kBatch, std::memory_order_relaxed);
        return true;
    }

    // With the subject's lock held, after `enqueue` or `markCancelled` left
    // the delivery to someone else: true when that is the batch in progress,
    // which must then be told.
    bool heldByBatch() const noexcept { return (state_.load(std::memory_order_relaxed) & kBatch) != 0; }

    // With the subject's lock held, by another send: takes over delivery from
    // the batch send once it has passed this subscriber (its progress is past
    // `batchIndex_`), so the subscriber need not wait for the batch's end.
    // True when the caller now delivers; whatever waits or a cancel comes
    // along, and `hasNothingWaiting` tells.
    bool takeFromBatch(std::size_t batchProgress) noexcept {
        std::uint32_t state = state_.load(std::memory_order_acquire);
        if ((state & kBatch) == 0 || batchProgress <= batchIndex_) return false;
        handOverFromBatch();
        return true;
    }

    // By the thread that delivers: true when only the delivering state is held.
    bool hasNothingWaiting() const noexcept { return state_.load(std::memory_order_acquire) == kDelivering; }

    // By the batch send, right after its direct delivery: leaves the
    // subscriber held until the batch ends when nothing came meanwhile; else
    // delivers what was queued, handles a cancel and releases it now.
    void keepForBatch() noexcept {
        if (state_.load(std::memory_order_acquire) == kBatch) return;
        handOverFromBatch();
        deliverQueuedAndRelease();
    }

    // With the subject's lock held, at the batch's end, for a subscriber that
    // something was added to while the batch held it: releases it with a plain
    // store when it is idle again (every other writer of the state holds the
    // lock, and the subject outlives its batch, so no cancel comes without
    // it). False when events or a cancel wait: the caller then owns delivery
    // and calls `deliverQueuedAndRelease` after the lock.
    bool releaseFromBatch() noexcept {
        const std::uint32_t state = state_.load(std::memory_order_acquire);
        if ((state & kBatch) == 0) return true;  // another send took it over
        if (state == kBatch) {
            state_.store(0, std::memory_order_release);
            return true;
        }
        handOverFromBatch();
        return false;
    }

    // With the subject's lock held: queues the event. True when the caller
    // took over delivery and must call `deliverQueuedAndRelease`.
    template <typename What>
    bool enqueue(const What& what, std::optional<std::uint64_t> liveBatch) {
        forgetEndedBatch(liveBatch);
        {
            std::lock_guard guard(lock_);
            pending_.emplace_back(what);
        }
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        for (;;) {
            const bool busy = (state & (kDelivering | kBatch)) != 0;
            const std::uint32_t next = state | kPending | (busy ? 0 : kDelivering);
            if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel)) return !busy;
        }
    }

    // By the thread that delivers: the value, straight to the subscriber.
    void deliverDirectly(const Output& value) noexcept {
        if (subscriber_ && (state_.load(std::memory_order_acquire) & kCancelled) == 0) {
            subscriber_->receiveValue(value);
        }
    }

    // By the thread that delivers: what was queued meanwhile, then delivery
    // is given up. A cancel met on the way releases the subscriber here.
    void deliverQueuedAndRelease() noexcept {
        std::uint32_t state = kDelivering;  // nothing queued meanwhile: the usual case
        for (;;) {
            if (state & kCancelled) {
                dropSubscriber();
                if (state_.compare_exchange_weak(state, kCancelled, std::memory_order_acq_rel)) return;
            } else if (state & kPending) {
                if (state_.compare_exchange_weak(state, kDelivering, std::memory_order_acq_rel)) {
                    deliverQueued();
                    state = state_.load(std::memory_order_acquire);
                }
            } else if (state_.compare_exchange_weak(state, 0, std::memory_order_acq_rel)) {
                return;
            }
        }
    }

    // The subscribing thread owns delivery from construction until it has
    // handed over the subscription; then it delivers the replay and whatever
    // arrived meanwhile.
    void finishSubscribing() noexcept { deliverQueuedAndRelease(); }

    // With the subject's lock held (or once the subject is gone, when no
    // batch is live). True when the caller took over delivery to release the
    // subscriber; else the thread delivering now releases it when its
    // delivery returns.
    bool markCancelled(std::optional<std::uint64_t> liveBatch) noexcept {
        forgetEndedBatch(liveBatch);
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        for (;;) {
            if (state & kCancelled) return false;
            const bool busy = (state & (kDelivering | kBatch)) != 0;
            const std::uint32_t next = state | kCancelled | (busy ? 0 : kDelivering);
            if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel)) return !busy;
        }
    }

    void cancel() override {
        bool owned = false;
        if (auto core = core_.lock()) {
            owned = core->remove(*this);
        } else {
            // The subject is gone, and with it any batch, though the last may
            // still hold this subscriber. Reading the count of ended batches
            // orders that batch's deliveries before the release below.
            batchesEnded_->load(std::memory_order_acquire);
            owned = markCancelled(std::nullopt);
        }
        if (owned) deliverQueuedAndRelease();
    }

private:
    static constexpr std::uint32_t kDelivering = 1;
    static constexpr std::uint32_t kPending = 2;
    static constexpr std::uint32_t kCancelled = 4;
    static constexpr std::uint32_t kBatch = 8;  // held by the subject's batch send

    // With the subject's lock held: whether nobody delivers and nothing
    // waits, counting a hold of an ended batch as idle.
    bool isIdle(std::optional<std::uint64_t> liveBatch) const noexcept {
        const std::uint32_t state = state_.load(std::memory_order_acquire);
        return state == 0 || (state == kBatch && !(liveBatch && *liveBatch == batchGeneration_));
    }

    // With the subject's lock held: an ended batch's hold becomes idle before
    // anything is added to the state.
    void forgetEndedBatch(std::optional<std::uint64_t> liveBatch) noexcept {
        if (state_.load(std::memory_order_relaxed) == kBatch && isIdle(liveBatch))
            state_.store(0, std::memory_order_relaxed);
    }

    // The batch's hold becomes this thread's own delivering state.
    void handOverFromBatch() noexcept {
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        while (!state_.compare_exchange_weak(state, (state & ~kBatch) | kDelivering, std::memory_order_acq_rel)) {
        }
    }

    void deliverQueued() noexcept {
        std::unique_lock guard(lock_);
        while (!pending_.empty()) {
            {
                // Released before the lock is taken again.
                const Event event = std::move(pending_.front());
                pending_.pop_front();
                guard.unlock();
                deliver(event);
            }
            guard.lock();
        }
    }

    void deliver(const Event& event) noexcept {
        if (!subscriber_ || (state_.load(std::memory_order_acquire) & kCancelled) != 0) return;
        if (const auto* value = std::get_if<0>(&event)) {
            subscriber_->receiveValue(**value);
        } else {
            // Released after the call: nothing follows a completion.
            auto subscriber = std::move(subscriber_);
            subscriber->receiveCompletion(std::get<1>(event));
        }
    }

    // Released outside the lock: the subscriber may hold the last reference
    // to things that cancel in turn.
    void dropSubscriber() noexcept {
        auto dropped = std::move(subscriber_);
        std::deque<Event> droppedEvents;
        std::lock_guard guard(lock_);
        droppedEvents.swap(pending_);
    }

    std::weak_ptr<SubjectCore<Output, Failure>> core_;
    // The subject's count of ended batches, which outlives the subject.
    std::shared_ptr<const std::atomic<std::uint64_t>> batchesEnded_;
    // Read and written only by the thread that holds the delivering state.
    std::shared_ptr<Subscriber<Output, Failure>> subscriber_;
    std::atomic<std::uint32_t> state_ = kDelivering;
    std::uint64_t batchGeneration_ = 0;  // guarded by the subject's lock
    std::size_t batchIndex_ = 0;         // guarded by the subject's lock
    std::mutex lock_;  // guards `pending_`
    std::deque<Event> pending_;
};

// Which receivers of one send it delivers to itself; on the stack for the
// usual few. Every mark is written before it is read.
class SendMarks {
public:
    enum Mark : std::uint8_t { none, direct, queued };

    void resize(std::size_t count) {
        if (count > inline_.size()) heap_.resize(count);
        marks_ = count > inline_.size() ? heap_.data() : inline_.data();
    }
    Mark& operator[](std::size_t index) { return marks_[index]; }
    Mark operator[](std::size_t index) const { return marks_[index]; }

private:
    std::array<Mark, 64> inline_;
    std::vector<Mark> heap_;
    Mark* marks_ = nullptr;
};

template <typename Output, typename Failure>
class SubjectCore {
public:
    using Conduit = SubjectConduit<Output, Failure>;
    using Conduits = std::vector<std::shared_ptr<Conduit>>;

    // A core with a current value replays it to each new subscriber.
    explicit SubjectCore(std::shared_ptr<const Output> current) {
        if constexpr (kInlineValue) {
            if (current) current_ = *current;
        } else {
            current_ = std::move(current);
        }
    }

    Output currentValue() const {
        if constexpr (kInlineValue) {
            std::lock_guard guard(lock_);
            return *current_;
        } else {
            std::shared_ptr<const Output> current;
            {
                std::lock_guard guard(lock_);
                current = current_;
            }
            return *current;
        }
    }

    // A send that starts while no batch send delivers is the batch: it holds
    // its idle subscribers until it has called them all, then leaves them all
    // at once by ending the batch under the lock, so a subscriber costs it no
    // atomic write of its own, nor a second visit.
    // Sends that overlap it (from other threads, or from inside a delivery)
    // claim and release subscribers one by one, and take over those the
    // batch has passed, so none waits for the batch's end.
    static void send(const std::shared_ptr<SubjectCore>& core, Output value) {
        // A small plain value is delivered from here and copied for a busy
        // subscriber only; any other is shared by every delivery.
        std::shared_ptr<const Output> shared;
        if constexpr (!kInlineValue) shared = std::make_shared<const Output>(std::move(value));
        const Output& delivered = [&]() -> const Output& {
            if constexpr (kInlineValue) {
                return value;
            } else {
                return *shared;
            }
        }();
        auto queuedCopy = [&]() -> const std::shared_ptr<const Output>& {
            if (!shared) shared = std::make_shared<const Output>(delivered);
            return shared;
        };
        std::shared_ptr<const Output> previous;
        std::shared_ptr<const Conduits> receivers;
        std::shared_ptr<SubjectCore> self;  // the batch's end takes the lock again
        SendMarks marks;
        {
            SubjectCore& subject = *core;
            std::lock_guard guard(subject.lock_);
            if (subject.completion_) return;
            if (subject.current_) {
                if constexpr (kInlineValue) {
                    subject.current_ = delivered;
                } else {
                    previous = std::exchange(subject.current_, shared);
                }
            }
            receivers = subject.conduits_;
            marks.resize(receivers->size());
            if (!subject.batchActive_ && !receivers->empty()) {
                self = core;
                subject.batchActive_ = true;
                const std::uint64_t batch = ++subject.batchGeneration_;
                subject.batchProgress_.store(0, std::memory_order_relaxed);
                for (std::size_t index = 0; index < receivers->size(); ++index) {
                    Conduit& conduit = *(*receivers)[index];
                    if (conduit.claimIdleForBatch(batch, index)) {
                        marks[index] = SendMarks::direct;
                    } else {
                        // Busy with another delivery, never with this batch.
                        marks[index] =
                            conduit.enqueue(queuedCopy(), std::nullopt) ? SendMarks::queued : SendMarks::none;
                    }
                }
            } else {
                const auto liveBatch = subject.liveBatch();
                const std::size_t batchProgress = subject.batchProgress_.load(std::memory_order_acquire);
                for (std::size_t index = 0; index < receivers->size(); ++index) {
                    Conduit& conduit = *(*receivers)[index];
                    if (conduit.claimIdle(liveBatch)) {
                        marks[index] = SendMarks::direct;
                        continue;
                    }
                    const bool taken = conduit.takeFromBatch(batchProgress);
                    if (taken && conduit.hasNothingWaiting()) {
                        marks[index] = SendMarks::direct;
                    } else if (conduit.enqueue(queuedCopy(), liveBatch) || taken) {
                        marks[index] = SendMarks::queued;
                    } else {
                        marks[index] = SendMarks::none;
                        subject.noteAddedToHeld((*receivers)[index]);
                    }
                }
            }
        }
        if (self) {
            self->deliverAsBatch(*receivers, marks, delivered);
            return;
        }
        for (std::size_t index = 0; index < receivers->size(); ++index) {
            Conduit& conduit = *(*receivers)[index];
            switch (marks[index]) {
                case SendMarks::direct:
                    conduit.deliverDirectly(delivered);
                    conduit.deliverQueuedAndRelease();
                    break;
                case SendMarks::queued: conduit.deliverQueuedAndRelease(); break;
                case SendMarks::none: break;
            }
        }
    }

    void send(const Completion<Failure>& completion) {
        std::shared_ptr<const Conduits> receivers;
        std::vector<Conduit*> owned;
        {
            std::lock_guard guard(lock_);
            if (completion_) return;
            completion_ = completion;
            receivers = std::exchange(conduits_, std::make_shared<const Conduits>());
            const auto batch = liveBatch();
            const std::size_t batchProgress = batchActive_ ? batchProgress_.load(std::memory_order_acquire) : 0;
            for (const auto& conduit : *receivers) {
                const bool taken = conduit->takeFromBatch(batchProgress);
                if (conduit->enqueue(completion, batch) || taken) {
                    owned.push_back(conduit.get());
                } else {
                    noteAddedToHeld(conduit);
                }
            }
        }
        for (Conduit* conduit : owned) conduit->deliverQueuedAndRelease();
    }

    static void subscribe(const std::shared_ptr<SubjectCore>& self,
                          std::shared_ptr<Subscriber<Output, Failure>> subscriber) {
        auto conduit = std::make_shared<Conduit>(self, subscriber, self->batchesEnded_);
        std::shared_ptr<const Conduits> previous;
        {
            std::lock_guard guard(self->lock_);
            if (self->completion_) {
                conduit->enqueue(*self->completion_, std::nullopt);
            } else {
                auto next = std::make_shared<Conduits>(*self->conduits_);
                next->push_back(conduit);
                previous = std::exchange(self->conduits_, std::move(next));
                if (self->current_) conduit->enqueue(self->sharedCurrent(), std::nullopt);
            }
        }
        subscriber->receiveSubscription(conduit);
        conduit->finishSubscribing();
    }

    // Takes the conduit out of later sends and marks it cancelled under the
    // lock the sends claim it under; see `SubjectConduit::markCancelled`.
    bool remove(Conduit& conduit) {
        std::shared_ptr<const Conduits> previous;
        std::lock_guard guard(lock_);
        auto next = std::make_shared<Conduits>();
        next->reserve(conduits_->size());
        std::shared_ptr<Conduit> removed;
        for (const auto& each : *conduits_) {
            if (each.get() != &conduit) {
                next->push_back(each);
            } else {
                removed = each;
            }
        }
        previous = std::exchange(conduits_, std::move(next));
        if (conduit.markCancelled(liveBatch())) return true;
        if (removed) noteAddedToHeld(removed);
        return false;
    }

private:
    // Small plain values are kept inline, so a send allocates nothing.
    static constexpr bool kInlineValue =
        std::is_trivially_copyable_v<Output> && sizeof(Output) <= 2 * sizeof(void*);

    // With the lock held: the generation of the batch send in progress.
    std::optional<std::uint64_t> liveBatch() const {
        return batchActive_ ? std::optional(batchGeneration_) : std::nullopt;
    }

    // With the lock held, when an event or a cancel was added to a subscriber
    // and left to whoever delivers to it: if that is the batch in progress,
    // it settles the subscriber at its end (the batch may have passed it).
    void noteAddedToHeld(const std::shared_ptr<Conduit>& conduit) {
        if (conduit->heldByBatch()) addedToHeld_.push_back(conduit);
    }

    std::shared_ptr<const Output> sharedCurrent() const {
        if constexpr (kInlineValue) {
            return std::make_shared<const Output>(*current_);
        } else {
            return current_;
        }
    }

    void deliverAsBatch(const Conduits& receivers, const SendMarks& marks, const Output& value) {
        for (std::size_t index = 0; index < receivers.size(); ++index) {
            Conduit& conduit = *receivers[index];
            switch (marks[index]) {
                case SendMarks::direct:
                    conduit.deliverDirectly(value);
                    conduit.keepForBatch();
                    break;
                case SendMarks::queued: conduit.deliverQueuedAndRelease(); break;
                case SendMarks::none: break;
            }
            // Done with this subscriber: other sends may take it over now.
            batchProgress_.store(index + 1, std::memory_order_release);
        }
        // Ending the batch releases every subscriber it still holds, without
        // a write to any; only those something was added to meanwhile are
        // settled one by one.
        std::vector<std::shared_ptr<Conduit>> settled;
        {
            std::lock_guard guard(lock_);
            for (auto& conduit : addedToHeld_) {
                if (!conduit->releaseFromBatch()) settled.push_back(std::move(conduit));
            }
            addedToHeld_.clear();
            batchActive_ = false;
            batchesEnded_->store(batchGeneration_, std::memory_order_release);
        }
        for (const auto& conduit : settled) conduit->deliverQueuedAndRelease();
    }

    mutable std::mutex lock_;
    std::conditional_t<kInlineValue, std::optional<Output>, std::shared_ptr<const Output>> current_;
    std::optional<Completion<Failure>> completion_;
    // Replaced, never changed in place, so a send can deliver from a snapshot.
    std::shared_ptr<const Conduits> conduits_ = std::make_shared<const Conduits>();
    // Whether a batch send is delivering, and how many of its subscribers it
    // is done with; the progress is written by the batch alone.
    bool batchActive_ = false;
    std::uint64_t batchGeneration_ = 0;
    std::atomic<std::size_t> batchProgress_ = 0;
    // Held subscribers that an event or a cancel was added to during the batch.
    std::vector<std::shared_ptr<Conduit>> addedToHeld_;
    // Stored as each batch ends, after its deliveries; a cancel that finds
    // the subject gone reads it, as it can no longer take the lock.
    const std::shared_ptr<std::atomic<std::uint64_t>> batchesEnded_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

// What both subjects offer: sending and subscribing. Copies share the core.
template <typename Derived, typename Output_, typename Failure_>
class SubjectHandle : public PublisherOperators<Derived> {
public:
    using Output = Output_;
    using Failure = Failure_;

    // Delivers `value` to every subscriber. Ignored once the subject has
    // completed.
    void send(Output value) const { Core::send(core_, std::move(value)); }
    // Ends every subscription; later subscribers receive only the completion.
    void send(const Completion<Failure>& completion) const { core_->send(completion); }

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        Core::subscribe(core_, std::move(subscriber));
    }

protected:
    using Core = SubjectCore<Output, Failure>;
    explicit SubjectHandle(std::shared_ptr<const Output> current)
        : core_(std::make_shared<Core>(std::move(current))) {}

    std::shared_ptr<Core> core_;
};

}  // namespace detail

template <typename Output_, typename Failure_ = Never>
class CurrentValueSubject
    : public detail::SubjectHandle<CurrentValueSubject<Output_, Failure_>, Output_, Failure_> {
public:
    using Output = Output_;
    using Failure = Failure_;

    // `send(value)` also makes `value` the current value.
    explicit CurrentValueSubject(Output initial)
        : detail::SubjectHandle<CurrentValueSubject, Output, Failure>(
              std::make_shared<const Output>(std::move(initial))) {}

    // The value last sent (or the initial one).
    Output value() const { return this->core_->currentValue(); }
};

template <typename Output_, typename Failure_ = Never>
class PassthroughSubject
    : public detail::SubjectHandle<PassthroughSubject<Output_, Failure_>, Output_, Failure_> {
public:
    using Output = Output_;
    using Failure = Failure_;

    PassthroughSubject() : detail::SubjectHandle<PassthroughSubject, Output, Failure>(nullptr) {}
};

}  // namespace tolvane
