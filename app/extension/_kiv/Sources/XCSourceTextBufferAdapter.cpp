#include "XCSourceTextBufferAdapter.h"

#include <fmt/format.h>

namespace tolvane {

namespace {

[[noreturn]] void fail(std::string message) {
    throw NSError(std::string(XCSourceTextBufferAdapter::errorDomain), 0,
                  {{std::string(NSLocalizedDescriptionKey), std::move(message)}});
}

// Refuses an index outside 0 to `last`, in the words of `line(at:)`.
void requireIndex(std::int64_t at, std::int64_t count, std::int64_t last) {
    if (at < 0) fail(fmt::format("Index {} is negative. Buffer has {} lines.", at, count));
    if (at > last)
        fail(fmt::format("Index {} out of bounds. Buffer has {} lines (valid range: 0..{}).", at, count, last));
}

}  // namespace

void XCSourceTextBufferAdapter::insert(const std::string& line, std::int64_t at) {
    const auto held = buffer_.lock();
    const std::int64_t count = buffer_.lineCount();
    requireIndex(at, count, count);
    buffer_.insertLine(line, at);
}

void XCSourceTextBufferAdapter::removeLine(std::int64_t at) {
    const auto held = buffer_.lock();
    const std::int64_t count = buffer_.lineCount();
    requireIndex(at, count, count - 1);
    buffer_.removeLine(at);
}

std::string XCSourceTextBufferAdapter::line(std::int64_t at) const {
    const auto held = buffer_.lock();
    const std::int64_t count = buffer_.lineCount();
    requireIndex(at, count, count - 1);
    XCSourceTextLine element = buffer_.line(at);
    if (auto* text = std::get_if<std::string>(&element)) return std::move(*text);
    fail(fmt::format("Failed to cast line at index {} to String. Actual type: {}. Buffer has {} lines.", at,
                     std::get<XCSourceTextBufferObject>(element).typeName, count));
}

std::vector<TextRange> XCSourceTextBufferAdapter::getSelections() const {
    std::vector<TextRange> ranges;
    for (const XCSourceTextRange& selection : buffer_.selections())
        ranges.push_back({{selection.start.line, selection.start.column}, {selection.end.line, selection.end.column}});
    return ranges;
}

void XCSourceTextBufferAdapter::set(const std::vector<TextRange>& selections) {
    const auto held = buffer_.lock();
    for (const TextRange& range : selections)
        buffer_.addSelection({{range.start.line, range.start.column}, {range.end.line, range.end.column}});
}

}  // namespace tolvane
