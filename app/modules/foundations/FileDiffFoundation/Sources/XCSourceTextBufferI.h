#pragma once
// An editable text buffer made of lines, the way the editor hands its open
// file to the extension. Lines are addressed by 0-based index; a line is the
// element as the buffer stores it, its line end included where it has one.
// File changes are applied through this interface only, so any buffer (the
// editor's, a test's) is edited the same way.
//
// Implementations are used from one thread at a time; nothing else may edit
// the buffer while a change is applied.
#include "FileDiffTypesFoundation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class XCSourceTextBufferI {
public:
    virtual ~XCSourceTextBufferI() = default;

    // The whole text.
    virtual std::string completeBuffer() const = 0;
    // Inserts `line` as one new line element at the index (0 to the line
    // count inclusive); that line and all after it move down by one.
    virtual void insert(const std::string& line, std::int64_t at) = 0;
    // Removes the line at the index; the lines after it move up by one.
    virtual void removeLine(std::int64_t at) = 0;
    // The text of the line at the index. Throws an error with a readable
    // description when the index is negative or not below the line count,
    // or the element is not text.
    virtual std::string line(std::int64_t at) const = 0;
    // Hands the text of the line at the index to `read`, which must not edit
    // the buffer; the view lasts for the call only. Fails as `line` does, and
    // then before `read` is called. A buffer that can lend its line in place
    // overrides this, so that checking a line copies nothing.
    virtual void readLine(std::int64_t at, const std::function<void(std::string_view)>& read) const {
        read(line(at));
    }
    // The current selections, in the buffer's order.
    virtual std::vector<TextRange> getSelections() const = 0;
    virtual void removeSelections() = 0;
    // Adds one selection per range, in order, after those already present.
    virtual void set(const std::vector<TextRange>& selections) = 0;
    // The number of line elements; lets a change check where its added lines
    // go before it edits anything.
    virtual std::int64_t lineCount() const = 0;

protected:
    XCSourceTextBufferI() = default;
    XCSourceTextBufferI(const XCSourceTextBufferI&) = default;
    XCSourceTextBufferI& operator=(const XCSourceTextBufferI&) = default;
};

}  // namespace tolvane
