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

template <typename Upstream, typename Output, typename MakeStep>
class Operator;
template <typename Output, typename Failure>
class AnyPublisher;

namespace detail {

template <typename P>
using RecipeOf = std::remove_cvref_t<decltype(std::declval<const P&>().recipe())>;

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

// The operators every publisher offers (mixed in with CRTP). They copy
// `recipe()`: the publisher itself unless the publisher names another recipe
// (a shared object that publishes through an upstream it holds).
template <typename Derived>
class PublisherOperators {
public:
    const Derived& recipe() const { return static_cast<const Derived&>(*this); }

    template <typename Transform>
    auto map(Transform transform) const {
        using Input = InputOf<>;
        using Output = std::remove_cvref_t<std::invoke_result_t<const Transform&, const Input&>>;
        return makeOperator<Output>([transform = std::move(transform)] {
            return [transform](const Input& value, auto& downstream) { downstream.receiveValue(transform(value)); };
        });
    }

    template <typename Predicate>
    auto filter(Predicate isIncluded) const {
        using Input = InputOf<>;
        return makeOperator<Input>([isIncluded = std::move(isIncluded)] {
            return [isIncluded](const Input& value, auto& downstream) {
                if (isIncluded(value)) downstream.receiveValue(value);
            };
        });
    }

    // `transform` returns a std::optional; empty results are dropped.
    template <typename Transform>
    auto compactMap(Transform transform) const {
        using Input = InputOf<>;
        using Output =
            typename std::remove_cvref_t<std::invoke_result_t<const Transform&, const Input&>>::value_type;
        return makeOperator<Output>([transform = std::move(transform)] {
            return [transform](const Input& value, auto& downstream) {
                if (auto result = transform(value)) downstream.receiveValue(*result);
            };
        });
    }

    // Drops a value equal to the one this subscription delivered just before;
    // the first value always passes.
    auto removeDuplicates() const {
        using Input = InputOf<>;
        return makeOperator<Input>([] {
            return [last = std::optional<Input>()](const Input& value, auto& downstream) mutable {
                if (last && *last == value) return;
                last = value;
                downstream.receiveValue(value);
            };
        });
    }

    auto eraseToAnyPublisher() const {
        using Input = InputOf<>;
        return AnyPublisher<Input, typename detail::RecipeOf<Derived>::Failure>(self().recipe());
    }

    // Subscribes with closures. The returned token ends the subscription when
    // cancelled or dropped; keep it for as long as values are wanted.
    template <typename OnValue, typename OnCompletion>
    AnyCancellable sink(OnValue onValue, OnCompletion onCompletion) const {
        using Input = InputOf<>;
        using Failure = typename detail::RecipeOf<Derived>::Failure;
        auto sink = std::make_shared<detail::Sink<Input, Failure, OnValue, OnCompletion>>(std::move(onValue),
                                                                                          std::move(onCompletion));
        self().recipe().subscribe(sink);
        return AnyCancellable(sink->takeSubscription());
    }
    template <typename OnValue>
    AnyCancellable sink(OnValue onValue) const {
        return sink(std::move(onValue), [](const auto&) {});
    }

private:
    // Deferred: `Derived` is incomplete where the mixin is named as a base.
    template <typename D = Derived>
    using InputOf = typename detail::RecipeOf<D>::Output;

    const Derived& self() const { return static_cast<const Derived&>(*this); }

    template <typename Output, typename MakeStep>
    auto makeOperator(MakeStep makeStep) const {
        return Operator<detail::RecipeOf<Derived>, Output, MakeStep>(self().recipe(), std::move(makeStep));
    }
};

// A publisher made from an upstream and a step. Each subscription gets a fresh
// step from `makeStep` (so whatever a step remembers belongs to that
// subscription); the step receives each upstream value and hands zero or one
// values downstream. The subscription and the completion pass unchanged.
template <typename Upstream, typename Output_, typename MakeStep>
class Operator : public PublisherOperators<Operator<Upstream, Output_, MakeStep>> {
public:
    using Input = typename Upstream::Output;
    using Output = Output_;
    using Failure = typename Upstream::Failure;

    Operator(Upstream upstream, MakeStep makeStep) : upstream_(std::move(upstream)), makeStep_(std::move(makeStep)) {}

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), makeStep_()));
    }

private:
    using Step = std::invoke_result_t<const MakeStep&>;

    class Inner final : public Subscriber<Input, Failure> {
    public:
        Inner(std::shared_ptr<Subscriber<Output, Failure>> downstream, Step step)
            : downstream_(std::move(downstream)), step_(std::move(step)) {}

        void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
            downstream_->receiveSubscription(std::move(subscription));
        }
        void receiveValue(const Input& value) override { step_(value, *downstream_); }
        void receiveCompletion(const Completion<Failure>& completion) override {
            downstream_->receiveCompletion(completion);
        }

    private:
        std::shared_ptr<Subscriber<Output, Failure>> downstream_;
        Step step_;
    };

    Upstream upstream_;
    MakeStep makeStep_;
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

}  // namespace tolvane
