#pragma once
// The editor's text buffer seen through the diff engine's buffer interface,
// so a file change applies to the open buffer as to any other.
//
// Each operation maps onto the buffer's lines or selections. Reading a line
// fails with the platform error object of the domain "XCSourceTextBuffer",
// code 0, whose description says why (see `line`); inserting or removing at
// an index the buffer does not have fails the same way and changes nothing.
//
// Adds no state. Each operation is one call of the buffer, under the
// buffer's lock for that moment (`readLine` keeps it while its reader runs);
// a caller that needs several operations seen whole, such as a whole file
// change, holds the buffer's lock around them.
#include "EditorKit.h"
#include "FileDiffFoundation.h"

namespace tolvane {

class XCSourceTextBufferAdapter final : public XCSourceTextBufferI {
public:
    static constexpr std::string_view errorDomain = "XCSourceTextBuffer";

    explicit XCSourceTextBufferAdapter(XCSourceTextBuffer& buffer) : buffer_(buffer) {}

    std::string completeBuffer() const override { return buffer_.completeBuffer(); }
    // As one element, unchanged (no line end is added); at the line count it
    // appends. Throws outside 0 to the line count.
    void insert(const std::string& line, std::int64_t at) override;
    // Throws outside 0 to the line count - 1.
    void removeLine(std::int64_t at) override;
    // Throws, with n the line count:
    //   "Index <i> is negative. Buffer has <n> lines."
    //   "Index <i> out of bounds. Buffer has <n> lines (valid range: 0..<n-1>)."
    //   "Failed to cast line at index <i> to String. Actual type: <type>. Buffer has <n> lines."
    std::string line(std::int64_t at) const override;
    // The line where the buffer holds it, under the buffer's lock for the
    // call; fails as `line` does.
    void readLine(std::int64_t at, const std::function<void(std::string_view)>& read) const override;
    std::vector<TextRange> getSelections() const override;
    void removeSelections() override { buffer_.removeAllSelections(); }
    // Appends one selection per range; the selections present stay.
    void set(const std::vector<TextRange>& selections) override;
    std::int64_t lineCount() const override { return buffer_.lineCount(); }

private:
    // The text of the line in place; the caller holds the buffer's lock.
    const std::string& text(std::int64_t at) const;

    XCSourceTextBuffer& buffer_;
};

}  // namespace tolvane
