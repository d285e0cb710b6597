/*
 * Holds lines and selections in vectors and checks each index it is given, throwing AppError
 * instead of reading or writing past the end. insert and removeLine add to the edit log only after
 * the lines change, so a rejected index leaves both untouched.
 */
#include "InMemoryTextBuffer.h"

#include "AppFoundation.h"

#include <fmt/format.h>

namespace tolvane::testing {

InMemoryTextBuffer::InMemoryTextBuffer(std::vector<std::string> lines, std::vector<TextRange> selections)
    : lines_(std::move(lines)), selections_(std::move(selections)) {}

// Joins lines with no separator, so each line must carry its own line ending: {"a\n", "b"} gives
// "a\nb".
std::string InMemoryTextBuffer::completeBuffer() const {
    std::string text;
    for (const auto& line : lines_) text += line;
    return text;
}

void InMemoryTextBuffer::checkIndex(std::int64_t at, std::int64_t limit) const {
    if (at < 0 || at >= limit) {
        throw AppError(fmt::format("Index {} is out of range for {} lines.", at, lines_.size()));
    }
}

// The limit is one past lineCount, so at == lineCount appends: with 3 lines, insert(x, 3) puts x
// last.
void InMemoryTextBuffer::insert(const std::string& line, std::int64_t at) {
    // A real container would be undefined past its end; a test buffer says so.
    checkIndex(at, lineCount() + 1);
    lines_.insert(lines_.begin() + at, line);
    edits_.push_back(fmt::format("insert({})", at));
}

void InMemoryTextBuffer::removeLine(std::int64_t at) {
    checkIndex(at, lineCount());
    lines_.erase(lines_.begin() + at);
    edits_.push_back(fmt::format("removeLine({})", at));
}

std::string InMemoryTextBuffer::line(std::int64_t at) const {
    checkIndex(at, lineCount());
    return lines_[static_cast<std::size_t>(at)];
}

// Adds to the current selections instead of replacing them; call removeSelections first to replace
// them.
void InMemoryTextBuffer::set(const std::vector<TextRange>& selections) {
    selections_.insert(selections_.end(), selections.begin(), selections.end());
}

}  // namespace tolvane::testing
