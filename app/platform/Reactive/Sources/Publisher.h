#pragma once
// Publishers and their operators.
//
// A publisher is a recipe: a cheap, copyable value with `Output` and `Failure`
// types and a `subscribe(subscriber)` that starts one subscription. Operators
// (`map`, `filter`, `compactMap`, `removeDuplicates`) build bigger recipes;
// whatever state an operator keeps (the last value, for duplicate removal)
// lives in the subscription, never in the recipe, so one recipe serves any
// number of subscribers independently.
//
// Values are delivered synchronously on the thread that produces them.
// Recipes are immutable and safe to share between threads.
#include "Subscription.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvane {

template <typename P>
concept Publisher = requires(const P& publisher,
                             std::shared_ptr<Subscriber<typename P::Output, typename P::Failure>> subscriber) {
    publisher.subscribe(std::move(subscriber));
};

template <typename Upstream, typename Transform>
class Map;
template <typename Upstream, typename Predicate>
class Filter;
template <typename Upstream, typename Transform>
class CompactMap;
template <typename Upstream>
class RemoveDuplicates;
template <typename Output, typename Failure>
class AnyPublisher;

// The operators every publisher offers (mixed in with CRTP). They copy
// `recipe()`: the publisher itself unless the publisher names another recipe
// (a shared object that publishes through an upstream it holds).
template <typename Derived>
class PublisherOperators {
public:
    const Derived& recipe() const { return static_cast<const Derived&>(*this); }

    template <typename Transform>
    auto map(Transform transform) const;
    template <typename Predicate>
    auto filter(Predicate isIncluded) const;
    // `transform` returns a std::optional; empty results are dropped.
    template <typename Transform>
    auto compactMap(Transform transform) const;
    // Drops a value equal to the one this subscription delivered just before;
    // the first value always passes.
    auto removeDuplicates() const;
    auto eraseToAnyPublisher() const;

    // Subscribes with closures. The returned token ends the subscription when
    // cancelled or dropped; keep it for as long as values are wanted.
    template <typename OnValue, typename OnCompletion>
    AnyCancellable sink(OnValue onValue, OnCompletion onCompletion) const;
    template <typename OnValue>
    AnyCancellable sink(OnValue onValue) const {
        return sink(std::move(onValue), [](const auto&) {});
    }
};

namespace detail {

template <typename P>
using RecipeOf = std::remove_cvref_t<decltype(std::declval<const P&>().recipe())>;

// Base of an operator's per-subscription subscriber: passes the subscription
// and the completion downstream unchanged.
template <typename Input, typename Output, typename Failure>
class OperatorSubscriber : public Subscriber<Input, Failure> {
public:
    explicit OperatorSubscriber(std::shared_ptr<Subscriber<Output, Failure>> downstream)
        : downstream_(std::move(downstream)) {}

    void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
        downstream_->receiveSubscription(std::move(subscription));
    }
    void receiveCompletion(const Completion<Failure>& completion) override {
        downstream_->receiveCompletion(completion);
    }

protected:
    std::shared_ptr<Subscriber<Output, Failure>> downstream_;
};

template <typename Output, typename Failure, typename OnValue, typename OnCompletion>
class Sink final : public Subscriber<Output, Failure> {
public:
    Sink(OnValue onValue, OnCompletion onCompletion)
        : onValue_(std::move(onValue)), onCompletion_(std::move(onCompletion)) {}

    void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
        subscription_ = std::move(subscription);
    }
    void receiveValue(const Output& value) override {
        if (onValue_) (*onValue_)(value);
    }
    void receiveCompletion(const Completion<Failure>& completion) override {
        if (onCompletion_) (*onCompletion_)(completion);
        // The stream is over: let go of whatever the closures captured.
        onValue_.reset();
        onCompletion_.reset();
    }

    // The subscription, taken once by `sink()` right after subscribing.
    std::shared_ptr<Subscription> takeSubscription() { return std::exchange(subscription_, nullptr); }

private:
    std::shared_ptr<Subscription> subscription_;
    std::optional<OnValue> onValue_;
    std::optional<OnCompletion> onCompletion_;
};

}  // namespace detail

template <typename Upstream, typename Transform>
class Map : public PublisherOperators<Map<Upstream, Transform>> {
public:
    using Input = typename Upstream::Output;
    using Output = std::remove_cvref_t<std::invoke_result_t<const Transform&, const Input&>>;
    using Failure = typename Upstream::Failure;

    Map(Upstream upstream, Transform transform) : upstream_(std::move(upstream)), transform_(std::move(transform)) {}

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), transform_));
    }

private:
    class Inner final : public detail::OperatorSubscriber<Input, Output, Failure> {
    public:
        Inner(std::shared_ptr<Subscriber<Output, Failure>> downstream, Transform transform)
            : detail::OperatorSubscriber<Input, Output, Failure>(std::move(downstream)),
              transform_(std::move(transform)) {}
        void receiveValue(const Input& value) override { this->downstream_->receiveValue(transform_(value)); }

    private:
        Transform transform_;
    };

    Upstream upstream_;
    Transform transform_;
};

template <typename Upstream, typename Predicate>
class Filter : public PublisherOperators<Filter<Upstream, Predicate>> {
public:
    using Output = typename Upstream::Output;
    using Failure = typename Upstream::Failure;

    Filter(Upstream upstream, Predicate isIncluded)
        : upstream_(std::move(upstream)), isIncluded_(std::move(isIncluded)) {}

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), isIncluded_));
    }

private:
    class Inner final : public detail::OperatorSubscriber<Output, Output, Failure> {
    public:
        Inner(std::shared_ptr<Subscriber<Output, Failure>> downstream, Predicate isIncluded)
            : detail::OperatorSubscriber<Output, Output, Failure>(std::move(downstream)),
              isIncluded_(std::move(isIncluded)) {}
        void receiveValue(const Output& value) override {
            if (isIncluded_(value)) this->downstream_->receiveValue(value);
        }

    private:
        Predicate isIncluded_;
    };

    Upstream upstream_;
    Predicate isIncluded_;
};

template <typename Upstream, typename Transform>
class CompactMap : public PublisherOperators<CompactMap<Upstream, Transform>> {
public:
    using Input = typename Upstream::Output;
    using Optional = std::remove_cvref_t<std::invoke_result_t<const Transform&, const Input&>>;
    using Output = typename Optional::value_type;
    using Failure = typename Upstream::Failure;

    CompactMap(Upstream upstream, Transform transform)
        : upstream_(std::move(upstream)), transform_(std::move(transform)) {}

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), transform_));
    }

private:
    class Inner final : public detail::OperatorSubscriber<Input, Output, Failure> {
    public:
        Inner(std::shared_ptr<Subscriber<Output, Failure>> downstream, Transform transform)
            : detail::OperatorSubscriber<Input, Output, Failure>(std::move(downstream)),
              transform_(std::move(transform)) {}
        void receiveValue(const Input& value) override {
            if (auto result = transform_(value)) this->downstream_->receiveValue(*result);
        }

    private:
        Transform transform_;
    };

    Upstream upstream_;
    Transform transform_;
};

template <typename Upstream>
class RemoveDuplicates : public PublisherOperators<RemoveDuplicates<Upstream>> {
public:
    using Output = typename Upstream::Output;
    using Failure = typename Upstream::Failure;

    explicit RemoveDuplicates(Upstream upstream) : upstream_(std::move(upstream)) {}

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber)));
    }

private:
    class Inner final : public detail::OperatorSubscriber<Output, Output, Failure> {
    public:
        using detail::OperatorSubscriber<Output, Output, Failure>::OperatorSubscriber;
        void receiveValue(const Output& value) override {
            if (last_ && *last_ == value) return;
            last_ = value;
            this->downstream_->receiveValue(value);
        }

    private:
        std::optional<Output> last_;
    };

    Upstream upstream_;
};

// A publisher of `Output` failing with `Failure`, whatever recipe is behind it.
template <typename Output_, typename Failure_>
class AnyPublisher : public PublisherOperators<AnyPublisher<Output_, Failure_>> {
public:
    using Output = Output_;
    using Failure = Failure_;

    template <typename P>
        requires(!std::same_as<std::remove_cvref_t<P>, AnyPublisher> && Publisher<std::remove_cvref_t<P>> &&
                 std::same_as<typename std::remove_cvref_t<P>::Output, Output> &&
                 std::same_as<typename std::remove_cvref_t<P>::Failure, Failure>)
    AnyPublisher(P&& publisher) {  // implicit, like any type erasure
        auto recipe = std::forward<P>(publisher).recipe();
        if constexpr (std::same_as<decltype(recipe), AnyPublisher>) {
            subscribe_ = std::move(recipe.subscribe_);
        } else {
            subscribe_ = [recipe = std::move(recipe)](std::shared_ptr<Subscriber<Output, Failure>> subscriber) {
                recipe.subscribe(std::move(subscriber));
            };
        }
    }

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        subscribe_(std::move(subscriber));
    }

private:
    std::function<void(std::shared_ptr<Subscriber<Output, Failure>>)> subscribe_;
};

template <typename Derived>
template <typename Transform>
auto PublisherOperators<Derived>::map(Transform transform) const {
    using Recipe = detail::RecipeOf<Derived>;
    return Map<Recipe, Transform>(static_cast<const Derived&>(*this).recipe(), std::move(transform));
}

template <typename Derived>
template <typename Predicate>
auto PublisherOperators<Derived>::filter(Predicate isIncluded) const {
    using Recipe = detail::RecipeOf<Derived>;
    return Filter<Recipe, Predicate>(static_cast<const Derived&>(*this).recipe(), std::move(isIncluded));
}

template <typename Derived>
template <typename Transform>
auto PublisherOperators<Derived>::compactMap(Transform transform) const {
    using Recipe = detail::RecipeOf<Derived>;
    return CompactMap<Recipe, Transform>(static_cast<const Derived&>(*this).recipe(), std::move(transform));
}

template <typename Derived>
auto PublisherOperators<Derived>::removeDuplicates() const {
    using Recipe = detail::RecipeOf<Derived>;
    return RemoveDuplicates<Recipe>(static_cast<const Derived&>(*this).recipe());
}

template <typename Derived>
auto PublisherOperators<Derived>::eraseToAnyPublisher() const {
    using Recipe = detail::RecipeOf<Derived>;
    return AnyPublisher<typename Recipe::Output, typename Recipe::Failure>(
        static_cast<const Derived&>(*this).recipe());
}

template <typename Derived>
template <typename OnValue, typename OnCompletion>
AnyCancellable PublisherOperators<Derived>::sink(OnValue onValue, OnCompletion onCompletion) const {
    using Recipe = detail::RecipeOf<Derived>;
    using SinkType = detail::Sink<typename Recipe::Output, typename Recipe::Failure, OnValue, OnCompletion>;
    auto sink = std::make_shared<SinkType>(std::move(onValue), std::move(onCompletion));
    static_cast<const Derived&>(*this).recipe().subscribe(sink);
    return AnyCancellable(sink->takeSubscription());
}

}  // namespace tolvane
