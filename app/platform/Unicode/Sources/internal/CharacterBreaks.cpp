#include "internal/CharacterBreaks.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tolvane::unicode::detail {
namespace {

// Creating a break iterator loads ICU's rules; each thread keeps one and
// lends it to one user at a time. A nested user (a visitor that counts
// characters itself) gets a copy of its own.
struct ThreadIterator {
    std::unique_ptr<icu::BreakIterator> iterator;
    bool lent = false;
};

ThreadIterator& threadIterator() {
    thread_local ThreadIterator shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("ICU character break iterator is unavailable");
        return ThreadIterator{std::move(made), false};
    }();
    return shared;
}

}  // namespace

CharacterBreaks::CharacterBreaks(std::string_view text) {
    // ICU's break iterators count in 32-bit offsets.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("text too long to find its characters");
    }
    ThreadIterator& shared = threadIterator();
    if (shared.lent) {
        iterator_ = shared.iterator->clone();
        if (iterator_ == nullptr) throw std::runtime_error("ICU could not copy the character break iterator");
    } else {
        iterator_ = shared.iterator.get();
        shared.lent = true;
    }
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) iterator_->setText(text_, status);
    if (U_FAILURE(status)) {
        release();
        throw std::runtime_error("ICU could not iterate the text");
    }
}

CharacterBreaks::~CharacterBreaks() { release(); }

void CharacterBreaks::release() {
    if (iterator_ == nullptr) return;
    ThreadIterator& shared = threadIterator();
    if (iterator_ == shared.iterator.get()) {
        shared.lent = false;
    } else {
        delete iterator_;
    }
    iterator_ = nullptr;
    if (text_ != nullptr) utext_close(text_);
    text_ = nullptr;
}

bool CharacterBreaks::isBoundary(std::size_t byteOffset) {
    return iterator_->isBoundary(static_cast<int32_t>(byteOffset)) != 0;
}

}  // namespace tolvane::unicode::detail
