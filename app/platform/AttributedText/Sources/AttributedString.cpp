/*
 * Keeps UTF-8 text, a list of attribute runs and a per-byte table of character starts consistent
 * through every edit. Each edit changes text_ or runs_ and then calls recomputeBoundaries from the
 * earliest character start it may disturb. Only after that does it call normalizeRuns, which reads
 * boundaries_ to push run ends out to whole characters and merge equal neighbours. Normalizing
 * against stale boundaries would cut characters between runs. checkRange rejects ranges whose ends
 * are not character starts before any edit or view is made.
 */
#include "AttributedString.h"

#include "Unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace tolvane {

// The doubled braces print literal braces in fmt's syntax, giving for example {3, 2}.
std::string AttributedTextRangeError::localizedDescription() const {
    return fmt::format("The range {{{}, {}}} does not cover whole characters of a text of {} bytes.", range_.location,
                       range_.length, textLength_);
}

AttributedString::AttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
    // Empty text gets no run, so runs_ never holds an empty run.
    if (!text_.empty()) runs_.push_back({{0, text_.size()}, std::move(attributes)});
    // Starting from 0 marks every character start of the new text and counts them.
    recomputeBoundaries(0);
}

AttributedString::AttributedString(const AttributedSubstring& substring) : text_(substring.text()) {
    const ByteRange range = substring.range();
    if (range.length > 0) {
        const auto& runs = substring.base().runs_;
        // The runs are in order: find the first one that reaches into the
        // range instead of walking from the start.
        auto run = std::upper_bound(runs.begin(), runs.end(), range.location,
                                    [](std::size_t location, const AttributeRun& r) { return location < r.range.end(); });
        for (; run != runs.end() && run->range.location < range.end(); ++run) {
            // Each run is clipped to the range and shifted to start at 0: run {2,4} under range
            // {3,5} gives start 3, end 6, hence {0,3}.
            const std::size_t start = std::max(run->range.location, range.location);
            const std::size_t end = std::min(run->range.end(), range.end());
            runs_.push_back({{start - range.location, end - start}, run->attributes});
        }
    }
    recomputeBoundaries(0);
    // Restores the run invariants against the boundaries of the copied text.
    normalizeRuns(0);
}

AttributedSubstring AttributedString::substring(ByteRange range) const {
    checkRange(range);
    return AttributedSubstring(*this, range);
}

void AttributedString::append(const AttributedString& other) {
    // Appending the string to itself goes through a copy, since other's text and runs would grow
    // while being read.
    if (&other == this) {
        const AttributedString copy(other);
        append(copy);
        return;
    }
    if (other.text_.empty()) return;
    const std::size_t oldLength = text_.size();
    // Only the last character can join the new text; everything before it
    // keeps its boundaries.
    std::size_t lastStart = oldLength;
    while (lastStart > 0 && !boundaries_[lastStart - 1]) --lastStart;
    if (lastStart > 0) --lastStart;
    // Only the old last run can have its end moved or merge with the first appended run, so
    // normalizing starts there.
    const std::size_t firstRun = runs_.empty() ? 0 : runs_.size() - 1;

    text_ += other.text_;
    for (const auto& run : other.runs_) {
        runs_.push_back({{run.range.location + oldLength, run.range.length}, run.attributes});
    }
    recomputeBoundaries(lastStart);
    normalizeRuns(firstRun);
}

// Rebuilds the runs in one pass. Each old run keeps its part before the range and its part after
// it. The new run goes in once, at the first run reaching past range.location. For example, red
// {0,6} with blue set on {2,2} gives red {0,2}, blue {2,2}, red {4,2}.
void AttributedString::setAttributes(const TextAttributes& attributes, ByteRange range) {
    checkRange(range);
    // Without this return the loop would insert a zero-length run.
    if (range.length == 0) return;
    std::vector<AttributeRun> runs;
    runs.reserve(runs_.size() + 2);
    bool inserted = false;
    for (auto& run : runs_) {
        if (run.range.location < range.location) {
            const std::size_t end = std::min(run.range.end(), range.location);
            runs.push_back({{run.range.location, end - run.range.location}, run.attributes});
        }
        if (!inserted && run.range.end() > range.location) {
            runs.push_back({range, attributes});
            inserted = true;
        }
        if (run.range.end() > range.end()) {
            const std::size_t start = std::max(run.range.location, range.end());
            // The old list is replaced afterwards, so its attributes can be moved.
            runs.push_back({{start, run.range.end() - start}, std::move(run.attributes)});
        }
    }
    runs_ = std::move(runs);
    normalizeRuns(0);
}

void AttributedString::removeRange(ByteRange range) {
    checkRange(range);
    if (range.length == 0) return;
    text_.erase(range.location, range.length);
    // Maps an old offset into the new text: offsets before the range stay, offsets inside it
    // collapse to its start, and later ones move back by its length. Removing {1,4} from runs
    // {0,2}, {2,2}, {4,2} gives {0,1}, {1,0}, {1,1}; the empty run is dropped, and the two that
    // remain merge if they are equal.
    auto shifted = [&](std::size_t offset) {
        if (offset <= range.location) return offset;
        if (offset <= range.end()) return range.location;
        return offset - range.length;
    };
    for (auto& run : runs_) {
        const std::size_t start = shifted(run.range.location);
        run.range = {start, shifted(run.range.end()) - start};
    }
    std::erase_if(runs_, [](const AttributeRun& run) { return run.range.length == 0; });
    // A removal can change how the rest pairs up (flag letters), so all of
    // the text is looked at again.
    recomputeBoundaries(0);
    normalizeRuns(0);
}

void AttributedString::removeAttribute(std::string_view name) {
    bool removed = false;
    for (auto& run : runs_) {
        // The map's keys compare as std::string, so the view is copied for the lookup.
        if (auto found = run.attributes.find(std::string(name)); found != run.attributes.end()) {
            run.attributes.erase(found);
            removed = true;
        }
    }
    // Equal neighbours can appear only if something was erased.
    if (removed) normalizeRuns(0);  // neighbours may now be equal
}

void AttributedString::checkRange(ByteRange range) const {
    // Comparing length with size − location keeps location + length from overflowing: {1,
    // SIZE_MAX} fails here instead of wrapping round. Because the || short-circuits, boundaries_
    // is indexed only when both ends are inside.
    const bool inside = range.location <= text_.size() && range.length <= text_.size() - range.location;
    if (!inside || !boundaries_[range.location] || !boundaries_[range.end()]) {
        throw AttributedTextRangeError(range, text_.size());
    }
}

// Expects `from` to be a character start, so that the tail is segmented from the start of a
// cluster. boundaries_ always holds one entry more than the old text length, so oldSize is that
// length. Starts at or after `from` are uncounted, the table is resized and cleared from there,
// and the tail is segmented anew.
void AttributedString::recomputeBoundaries(std::size_t from) {
    // The characters that started at or after `from` are counted afresh.
    const std::size_t oldSize = boundaries_.size() - 1;
    for (std::size_t i = from; i < oldSize; ++i) characterCount_ -= boundaries_[i] ? 1 : 0;
    boundaries_.resize(text_.size() + 1);
    std::fill(boundaries_.begin() + static_cast<std::ptrdiff_t>(from), boundaries_.end(), false);
    const std::string_view tail = std::string_view(text_).substr(from);
    unicode::forEachGraphemeCluster(tail, [&](std::string_view character) {
        // Each cluster view points into tail, so the pointer difference gives its offset.
        boundaries_[from + static_cast<std::size_t>(character.data() - tail.data())] = true;
        ++characterCount_;
    });
    boundaries_[text_.size()] = true;
}

void AttributedString::normalizeRuns(std::size_t firstRun) {
    firstRun = std::min(firstRun, runs_.size());
    std::vector<AttributeRun> tail(std::make_move_iterator(runs_.begin() + static_cast<std::ptrdiff_t>(firstRun)),
                                   std::make_move_iterator(runs_.end()));
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(firstRun), runs_.end());
    for (auto& run : tail) {
        const std::size_t start = runs_.empty() ? 0 : runs_.back().range.end();
        // max keeps the end from falling behind the start when the previous run was already
        // stretched past this run's end.
        std::size_t end = std::max(run.range.end(), start);
        while (!boundaries_[end]) ++end;  // the text's end is always a boundary
        if (end == start) continue;       // swallowed by the character before
        if (!runs_.empty() && runs_.back().attributes == run.attributes) {
            runs_.back().range.length = end - runs_.back().range.location;
        } else {
            runs_.push_back({{start, end - start}, std::move(run.attributes)});
        }
    }
}

}  // namespace tolvane
