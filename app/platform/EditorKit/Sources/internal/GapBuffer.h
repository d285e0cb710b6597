#pragma once
// A sequence kept in one array with a movable hole (the gap) at the place of
// the last edit. An insertion or removal moves the gap there first, so edits
// that walk through the sequence in one direction (removals from the bottom
// up, insertions from the top down) move each element at most once per walk:
// linear time over the whole sequence, where a plain vector moves every later
// element at every edit.
//
// Not safe for concurrent use; its owner guards it.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tolvane::editor_kit_internal {

template <typename T>
class GapBuffer {
public:
    GapBuffer() = default;
    explicit GapBuffer(std::vector<T> elements)
        : storage_(std::move(elements)), gapStart_(storage_.size()), gapEnd_(storage_.size()) {}

    std::size_t size() const { return storage_.size() - gapLength(); }

    // `index` < size().
    const T& operator[](std::size_t index) const { return storage_[index < gapStart_ ? index : index + gapLength()]; }

    // `index` <= size().
    void insert(std::size_t index, T value) {
        if (gapLength() == 0) grow();
        moveGapTo(index);
        storage_[gapStart_++] = std::move(value);
    }

    // `index` < size().
    void erase(std::size_t index) {
        moveGapTo(index);
        storage_[gapEnd_++] = T{};  // releases what the element held
    }

    std::vector<T> elements() const {
        std::vector<T> result;
        result.reserve(size());
        result.insert(result.end(), storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
        result.insert(result.end(), storage_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), storage_.end());
        return result;
    }

private:
    std::size_t gapLength() const { return gapEnd_ - gapStart_; }

    void moveGapTo(std::size_t index) {
        if (gapLength() == 0) {
            // Nothing to move; moving would assign elements to themselves.
            gapStart_ = gapEnd_ = index;
            return;
        }
        const auto at = [&](std::size_t position) { return storage_.begin() + static_cast<std::ptrdiff_t>(position); };
        if (index < gapStart_) {
            std::move_backward(at(index), at(gapStart_), at(gapEnd_));
            gapEnd_ -= gapStart_ - index;
            gapStart_ = index;
        } else if (index > gapStart_) {
            const std::size_t count = index - gapStart_;
            std::move(at(gapEnd_), at(gapEnd_ + count), at(gapStart_));
            gapStart_ += count;
            gapEnd_ += count;
        }
    }

    // Doubles the room, keeping the gap where it is.
    void grow() {
        const std::size_t tail = storage_.size() - gapEnd_;
        const std::size_t capacity = std::max<std::size_t>(16, storage_.size() * 2);
        std::vector<T> grown(capacity);
        std::move(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(gapStart_), grown.begin());
        std::move(storage_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), storage_.end(),
                  grown.end() - static_cast<std::ptrdiff_t>(tail));
        storage_ = std::move(grown);
        gapEnd_ = capacity - tail;
    }

    std::vector<T> storage_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
};

}  // namespace tolvane::editor_kit_internal
