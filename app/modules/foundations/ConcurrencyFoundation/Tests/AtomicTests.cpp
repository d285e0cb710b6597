/*
 * Tests for Atomic<T>. They cover set returning the previous value, reads and writes of single
 * members or selected parts, and one winner in a test-and-set race. They also check that a
 * throwing mutate keeps its changes, that mutate is indivisible under contention, and that
 * increment hands out unique numbers and refuses to pass the largest value. The race helper starts
 * every body at about the same instant and returns only after all have run, so each test reads its
 * results right after calling it.
 */
#include "ConcurrencyFoundation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

struct State {
    bool started = false;
    int count = 0;
    std::optional<std::string> name;
    std::map<std::string, int> totals;
};

// Runs `body(index)` on `threads` threads released at the same instant.
template <typename Body>
void race(int threads, Body body) {
    // Each racer checks in here and spins until all have, so no body starts while another thread
    // is still being created.
    std::atomic<int> ready = 0;
    // The jthreads join when this vector is destroyed at the end of race, so the references
    // captured below stay valid and the caller sees finished work.
    std::vector<std::jthread> racers;
    for (int i = 0; i < threads; ++i) {
        racers.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            body(i);
        });
    }
}

TEST(Atomic, SetReturnsThePreviousValue) {
    Atomic<int> cell(1);
    EXPECT_EQ(cell.set(2), 1);
    EXPECT_EQ(cell.value(), 2);
}

TEST(Atomic, ReadsAndWritesSingleMembers) {
    Atomic<State> state;
    // A member-pointer set returns the member's previous value; name starts empty, so the first
    // answer is nullopt.
    EXPECT_EQ(state.set(&State::name, std::string("first")), std::nullopt);
    EXPECT_EQ(state.set(&State::name, std::string("second")), "first");
    EXPECT_EQ(state.get(&State::name), "second");
    // A selector function reaches further than one member.
    state.set([](State& s) -> int& { return s.totals["a"]; }, 3);
    EXPECT_EQ(state.get([](const State& s) { return s.totals.at("a"); }), 3);
    EXPECT_FALSE(state.get(&State::started));
}

TEST(Atomic, TestAndSetLetsExactlyOneThreadThrough) {
    constexpr int threads = 8;
    for (int round = 0; round < 25; ++round) {
        Atomic<State> state;
        std::atomic<int> winners = 0;
        race(threads, [&](int) {
            // set returns the old value, so only the thread that saw false, the one that flipped
            // it, counts as a winner.
            if (!state.set(&State::started, true)) ++winners;
        });
        EXPECT_EQ(winners.load(), 1);
        EXPECT_TRUE(state.get(&State::started));
    }
}

TEST(Atomic, AFailingMutateKeepsItsChangesAndReleasesTheLock) {
    Atomic<State> state;
    EXPECT_THROW(state.mutate([](State& s) {
        s.count = 5;
        throw std::runtime_error("half-way");
    }),
                 std::runtime_error);
    // The write made before the throw stays in the state; nothing is rolled back.
    EXPECT_EQ(state.get(&State::count), 5);
    // A second mutate runs, so the throw left the cell usable, and mutate passes on the body's
    // result: 5 incremented to 6.
    EXPECT_EQ(state.mutate([](State& s) { return ++s.count; }), 6);
}

TEST(Atomic, MutateIsIndivisibleAcrossThreads) {
    constexpr int threads = 4;
    constexpr int perThread = 1000;
    Atomic<State> state;
    race(threads, [&](int) {
        for (int i = 0; i < perThread; ++i) state.mutate([](State& s) { ++s.count; });
    });
    // Four threads times 1000 increments must give 4000; any lost update would leave less.
    EXPECT_EQ(state.get(&State::count), threads * perThread);
}

TEST(Atomic, IncrementCountsUpAndHandsEachNumberOutOnce) {
    Atomic<std::int64_t> fresh(0);
    EXPECT_EQ(fresh.increment(), 1);
    EXPECT_EQ(fresh.increment(), 2);

    constexpr int threads = 6;
    constexpr int perThread = 500;
    Atomic<std::int64_t> counter(0);
    std::vector<std::vector<std::int64_t>> got(threads);
    race(threads, [&](int t) {
        for (int i = 0; i < perThread; ++i) got[t].push_back(counter.increment());
    });
    std::set<std::int64_t> all;
    for (const auto& numbers : got) all.insert(numbers.begin(), numbers.end());
    // With 3000 distinct values, the smallest 1 and the largest 3000, every number from 1 to 3000
    // was handed out exactly once.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), threads * perThread);
}

TEST(Atomic, IncrementAtTheLargestValueThrowsInsteadOfWrapping) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // Starting one below the maximum, the first increment reaches the maximum and the second one
    // throws.
    Atomic<std::int64_t> counter(largest - 1);
    EXPECT_EQ(counter.increment(), largest);
    EXPECT_THROW(counter.increment(), AtomicOverflowError);
    // The failed increment leaves the value at the maximum instead of wrapping it to the minimum.
    EXPECT_EQ(counter.value(), largest);
    try {
        counter.increment();
    } catch (const AtomicOverflowError& error) {
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

}  // namespace
}  // namespace tolvane
