/*
 * Implements the buffer with all its state behind one `State` object whose recursive mutex guards
 * the lines and selections. Each member that reads or edits them takes that mutex through `lock()`
 * first. `lineInPlace` is the only one that does not, so `line()` wraps it and copies the element
 * while the lock is held. Index checks throw `std::out_of_range` with a message naming the
 * operation, the index and the line count. The formatting settings are set once in the
 * constructor, and no member here writes them afterwards.
 */
#include "XCSourceTextBuffer.h"

#include "internal/GapBuffer.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tolvane {

// The mutex is mutable so that const readers such as `lineCount` can still lock it, and the lines
// sit in a gap buffer rather than a plain vector.
struct XCSourceTextBuffer::State {
    mutable std::recursive_mutex mutex;
    editor_kit_internal::GapBuffer<XCSourceTextLine> lines;
    std::vector<XCSourceTextRange> selections;
    std::int64_t tabWidth;
    std::int64_t indentationWidth;
    bool usesTabsForIndentation;
    std::string contentUTI;
};

namespace {

// An index of an element: 0 to count-1.
void requireElement(std::int64_t index, std::size_t count, const char* operation) {
    // The sign test comes first, so the unsigned comparison only ever sees non-negative indices:
    // with a count of 3, index 2 passes while 3 and -1 throw.
    if (index < 0 || static_cast<std::uint64_t>(index) >= count)
        throw std::out_of_range(fmt::format("{}: no line {} in a buffer of {} lines", operation, index, count));
}

// A place to insert at: 0 to count.
void requirePlace(std::int64_t index, std::size_t count, const char* operation) {
    // Unlike `requireElement`, the count itself is accepted, because inserting there appends: with
    // a count of 3, place 3 passes and 4 throws.
    if (index < 0 || static_cast<std::uint64_t>(index) > count)
        throw std::out_of_range(fmt::format("{}: no place {} in a buffer of {} lines", operation, index, count));
}

}  // namespace

// The mutex is left out of the initializer and so is default-constructed. The gap buffer takes the
// lines as they are and starts with no gap.
XCSourceTextBuffer::XCSourceTextBuffer(XCSourceTextBufferContents contents)
    : state_(new State{.lines = editor_kit_internal::GapBuffer<XCSourceTextLine>(std::move(contents.lines)),
                       .selections = std::move(contents.selections),
                       .tabWidth = contents.tabWidth,
                       .indentationWidth = contents.indentationWidth,
                       .usesTabsForIndentation = contents.usesTabsForIndentation,
                       .contentUTI = std::move(contents.contentUTI)}) {}

XCSourceTextBuffer::~XCSourceTextBuffer() = default;

// Because the mutex is recursive, a caller holding this lock can call the other members on the
// same thread without deadlocking.
std::unique_lock<std::recursive_mutex> XCSourceTextBuffer::lock() const {
    return std::unique_lock(state_->mutex);
}

// These four are read without the lock because no member here changes them after construction.
std::int64_t XCSourceTextBuffer::tabWidth() const { return state_->tabWidth; }
std::int64_t XCSourceTextBuffer::indentationWidth() const { return state_->indentationWidth; }
bool XCSourceTextBuffer::usesTabsForIndentation() const { return state_->usesTabsForIndentation; }
std::string XCSourceTextBuffer::contentUTI() const { return state_->contentUTI; }

// Each text line keeps its own line end, so joining them gives back the text: "a\n", an object,
// then "b" gives "a\nb".
std::string XCSourceTextBuffer::completeBuffer() const {
    const auto held = lock();
    std::string text;
    for (std::size_t index = 0; index < state_->lines.size(); ++index) {
        if (const auto* line = std::get_if<std::string>(&state_->lines[index])) text += *line;
    }
    return text;
}

std::int64_t XCSourceTextBuffer::lineCount() const {
    const auto held = lock();
    return static_cast<std::int64_t>(state_->lines.size());
}

// The copy is taken while the lock is held, so it stays valid after the lock is released, even if
// other threads edit the buffer.
XCSourceTextLine XCSourceTextBuffer::line(std::int64_t index) const {
    const auto held = lock();
    return lineInPlace(index);
}

// Returns a reference into the gap buffer's storage, which a later insert or erase may shift or
// reallocate.
const XCSourceTextLine& XCSourceTextBuffer::lineInPlace(std::int64_t index) const {
    requireElement(index, state_->lines.size(), "line");
    return state_->lines[static_cast<std::size_t>(index)];
}

// An index equal to the count appends after the last line.
void XCSourceTextBuffer::insertLine(XCSourceTextLine line, std::int64_t index) {
    const auto held = lock();
    requirePlace(index, state_->lines.size(), "insertLine");
    state_->lines.insert(static_cast<std::size_t>(index), std::move(line));
}

void XCSourceTextBuffer::removeLine(std::int64_t index) {
    const auto held = lock();
    requireElement(index, state_->lines.size(), "removeLine");
    state_->lines.erase(static_cast<std::size_t>(index));
}

std::vector<XCSourceTextRange> XCSourceTextBuffer::selections() const {
    const auto held = lock();
    return state_->selections;
}

void XCSourceTextBuffer::removeAllSelections() {
    const auto held = lock();
    state_->selections.clear();
}

void XCSourceTextBuffer::addSelection(const XCSourceTextRange& selection) {
    const auto held = lock();
    state_->selections.push_back(selection);
}

// `elements()` copies the lines in order and leaves out the gap, so this value can outlive the
// buffer and be compared with `==`.
XCSourceTextBufferContents XCSourceTextBuffer::contents() const {
    const auto held = lock();
    return {.lines = state_->lines.elements(),
            .selections = state_->selections,
            .tabWidth = state_->tabWidth,
            .indentationWidth = state_->indentationWidth,
            .usesTabsForIndentation = state_->usesTabsForIndentation,
            .contentUTI = state_->contentUTI};
}

}  // namespace tolvane
