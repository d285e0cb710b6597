#pragma once
// Stand-in for the editor's text buffer, as the editor hands an open file to
// an extension command: the lines (each with its line end, where it has one),
// the selections, and the file's formatting settings (tab width, indentation
// width, tab use, content type), which a command reads but cannot change.
//
// The editor's line array may hold any object, not only text; an element
// that is not text is an `XCSourceTextBufferObject` here, known by its type
// name. Lines are held in a gap buffer, so removals from the bottom up and
// insertions from the top down cost linear time over a whole file.
//
// Every member but `lineInPlace` takes the buffer's own lock, so the buffer
// may be used from any thread. `lock()` holds it across several calls: a
// command holds it around a whole edit, and the editor's hand-back
// (`contents()`) takes it too, so the editor sees an edit whole or not at all.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace tolvane {

// A place in a buffer; line and column count from 0.
struct XCSourceTextPosition {
    std::int64_t line = 0;
    std::int64_t column = 0;

    friend bool operator==(const XCSourceTextPosition&, const XCSourceTextPosition&) = default;
};

// A selection, or the cursor when start and end are equal.
struct XCSourceTextRange {
    XCSourceTextPosition start;
    XCSourceTextPosition end;

    friend bool operator==(const XCSourceTextRange&, const XCSourceTextRange&) = default;
};

// An element of the line array that is not text.
struct XCSourceTextBufferObject {
    // Without a module prefix, as the runtime names the class ("NSNumber").
    std::string typeName;

    friend bool operator==(const XCSourceTextBufferObject&, const XCSourceTextBufferObject&) = default;
};

// One element of the line array: a line of text (its line end included), or
// another object.
using XCSourceTextLine = std::variant<std::string, XCSourceTextBufferObject>;

// Everything a buffer holds, as a plain value: what the editor hands over and
// what it gets back.
struct XCSourceTextBufferContents {
    std::vector<XCSourceTextLine> lines;
    std::vector<XCSourceTextRange> selections;
    std::int64_t tabWidth = 4;
    std::int64_t indentationWidth = 4;
    bool usesTabsForIndentation = false;
    // The uniform type identifier of the content ("public.swift-source").
    std::string contentUTI = "public.plain-text";

    friend bool operator==(const XCSourceTextBufferContents&, const XCSourceTextBufferContents&) = default;
};

class XCSourceTextBuffer {
public:
    explicit XCSourceTextBuffer(XCSourceTextBufferContents contents = {});
    ~XCSourceTextBuffer();
    XCSourceTextBuffer(const XCSourceTextBuffer&) = delete;
    XCSourceTextBuffer& operator=(const XCSourceTextBuffer&) = delete;

    std::int64_t tabWidth() const;
    std::int64_t indentationWidth() const;
    bool usesTabsForIndentation() const;
    std::string contentUTI() const;

    // The whole text: every text line in order (other objects add nothing).
    std::string completeBuffer() const;

    std::int64_t lineCount() const;
    // The element at `index`; throws std::out_of_range outside 0 to count-1.
    XCSourceTextLine line(std::int64_t index) const;
    // The same element where it lies, not copied. The caller holds `lock()`
    // (this does not take it) and edits nothing while it uses the element.
    const XCSourceTextLine& lineInPlace(std::int64_t index) const;
    // Inserts at `index` (0 to count); throws std::out_of_range outside.
    void insertLine(XCSourceTextLine line, std::int64_t index);
    // Removes the element at `index`; throws std::out_of_range outside.
    void removeLine(std::int64_t index);

    std::vector<XCSourceTextRange> selections() const;
    void removeAllSelections();
    // Appends, after the selections present.
    void addSelection(const XCSourceTextRange& selection);

    // Holds the buffer's lock (recursive: members may be called meanwhile).
    std::unique_lock<std::recursive_mutex> lock() const;
    // Everything the buffer holds now, taken under its lock.
    XCSourceTextBufferContents contents() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
