/*
 * Adapts the editor's text buffer to line-based reads and edits, and to selections given as
 * `TextRange` values. Index checks are left to the buffer. A refused index is turned into an error
 * in the adapter's domain whose message gives the valid range. `line` and `readLine` take the
 * buffer's lock around `text`, which reads without locking.
 */
#include "XCSourceTextBufferAdapter.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tolvane {

namespace {

// Every error carries code 0 and the message as its localized description.
[[noreturn]] void fail(std::string message) {
    throw NSError(std::string(XCSourceTextBufferAdapter::errorDomain), 0,
                  {{std::string(NSLocalizedDescriptionKey), std::move(message)}});
}

// Refuses an index the buffer refused, outside 0 to `last`, in the words of
// `line(at:)`.
[[noreturn]] void refuseIndex(std::int64_t at, std::int64_t count, std::int64_t last) {
    if (at < 0) fail(fmt::format("Index {} is negative. Buffer has {} lines.", at, count));
    // Example: 5 lines and a removal at 7 give "Index 7 out of bounds. Buffer has 5 lines (valid
    // range: 0..4)."
    fail(fmt::format("Index {} out of bounds. Buffer has {} lines (valid range: 0..{}).", at, count, last));
}

}  // namespace

// The buffer checks every index itself and changes nothing when it refuses
// one; the count is read only then, for the message.
void XCSourceTextBufferAdapter::insert(const std::string& line, std::int64_t at) {
    try {
        buffer_.insertLine(line, at);
    } catch (const std::out_of_range&) {
        const std::int64_t count = buffer_.lineCount();
        // The upper bound is the count itself, because inserting at 5 in a 5-line buffer is
        // accepted.
        refuseIndex(at, count, count);
    }
}

void XCSourceTextBufferAdapter::removeLine(std::int64_t at) {
    try {
        buffer_.removeLine(at);
    } catch (const std::out_of_range&) {
        const std::int64_t count = buffer_.lineCount();
        refuseIndex(at, count, count - 1);
    }
}

const std::string& XCSourceTextBufferAdapter::text(std::int64_t at) const {
    const XCSourceTextLine* element = nullptr;
    try {
        // Holds a pointer to the stored line; nothing is copied before the type check.
        element = &buffer_.lineInPlace(at);
    } catch (const std::out_of_range&) {
        const std::int64_t count = buffer_.lineCount();
        refuseIndex(at, count, count - 1);
    }
    // A stored line is either text or a buffer object, and an object is refused with its type
    // name.
    if (const auto* text = std::get_if<std::string>(element)) return *text;
    fail(fmt::format("Failed to cast line at index {} to String. Actual type: {}. Buffer has {} lines.", at,
                     std::get<XCSourceTextBufferObject>(*element).typeName, buffer_.lineCount()));
}

std::string XCSourceTextBufferAdapter::line(std::int64_t at) const {
    const auto held = buffer_.lock();
    // Returns a copy taken while the lock is held.
    return text(at);
}

void XCSourceTextBufferAdapter::readLine(std::int64_t at, const std::function<void(std::string_view)>& read) const {
    const auto held = buffer_.lock();
    // `read` runs under the lock on the stored text without copying it, so the view must not be
    // kept after `read` returns.
    read(text(at));
}

std::vector<TextRange> XCSourceTextBufferAdapter::getSelections() const {
    std::vector<TextRange> ranges;
    for (const XCSourceTextRange& selection : buffer_.selections())
        ranges.push_back({{selection.start.line, selection.start.column}, {selection.end.line, selection.end.column}});
    return ranges;
}

void XCSourceTextBufferAdapter::set(const std::vector<TextRange>& selections) {
    const auto held = buffer_.lock();
    // Each range is added to the buffer's selections under one lock.
    for (const TextRange& range : selections)
        buffer_.addSelection({{range.start.line, range.start.column}, {range.end.line, range.end.column}});
}

}  // namespace tolvane
