#pragma once
// Bounds-safe access to collections. Positions are the range's iterators; a
// move never goes past either end. Pure functions.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>

namespace tolvane {

// The element at `index`, or none when `index` is not a valid position (below
// zero, or at or past the end).
template <std::ranges::random_access_range R>
auto safeElement(const R& range, std::ptrdiff_t index) -> std::optional<std::ranges::range_value_t<R>> {
    if (index < 0 || index >= std::ranges::ssize(range)) return std::nullopt;
    return *(std::ranges::begin(range) + index);
}

// The position before `index`, or the start when `index` is the start.
template <std::ranges::bidirectional_range R>
auto safeIndexBefore(R& range, std::ranges::iterator_t<R> index) -> std::ranges::iterator_t<R> {
    return index == std::ranges::begin(range) ? index : std::ranges::prev(index);
}

// The position after `index`, or the end when `index` is the end.
template <std::ranges::bidirectional_range R>
auto safeIndexAfter(R& range, std::ranges::iterator_t<R> index) -> std::ranges::iterator_t<R> {
    return index == std::ranges::end(range) ? index : std::ranges::next(index);
}

// `index` moved by `offset` one step at a time, stopping at either end.
template <std::ranges::bidirectional_range R>
auto safeIndex(R& range, std::ranges::iterator_t<R> index, std::ptrdiff_t offset) -> std::ranges::iterator_t<R> {
    if (offset > 0) {
        for (; offset > 0 && index != std::ranges::end(range); --offset) ++index;
    } else {
        for (; offset < 0 && index != std::ranges::begin(range); ++offset) --index;
    }
    return index;
}

// The window of up to `radius` elements before `index`, `index` itself and
// the elements after it up to, but not including, `radius` positions on;
// clipped at both ends. A negative radius counts as zero (an empty window).
template <std::ranges::bidirectional_range R>
auto around(R& range, std::ranges::iterator_t<R> index, std::ptrdiff_t radius)
    -> std::ranges::subrange<std::ranges::iterator_t<R>> {
    radius = std::max<std::ptrdiff_t>(radius, 0);
    return {safeIndex(range, index, -radius), safeIndex(range, index, radius)};
}

// The inner value of a doubly optional value, or `fallback` when either
// level is empty.
template <typename T, typename U>
T innerValueOr(const std::optional<std::optional<T>>& value, U&& fallback) {
    if (value && *value) return **value;
    return static_cast<T>(std::forward<U>(fallback));
}

}  // namespace tolvane
