#pragma once
// The one JSON writer of the system; it fixes the bytes of everything stored
// or sent as JSON.
//
//   compact:  {"a":1,"b":[true,null]}
//   pretty:   two-space indent, "key" : value, one member or element a line,
//             an empty object or array as "{\n\n}" / "[\n\n]" (the closing
//             bracket indented to its level), no final line break
//   keys:     in the value's own order, or sorted by their UTF-8 bytes at
//             every level
//   strings:  '"' and '\' escaped, "/" as "\/", \b \f \n \r \t in their
//             short forms, other characters below U+0020 as \u00xx in
//             lower-case hex, everything else as raw UTF-8
//   numbers:  integers in decimal; doubles in the shortest text that reads
//             back to the same double, without a trailing ".0" (3.0 -> 3)
//
// A non-finite number or text that is not UTF-8 has no JSON form: writing
// fails with an `EncodingError` (invalid value) naming its coding path.
// Pure function; safe to call from any thread.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct JSONOutputFormatting {
    bool prettyPrinted = false;
    bool sortedKeys = false;

    friend bool operator==(const JSONOutputFormatting&, const JSONOutputFormatting&) = default;
};

std::string writeJSON(const nlohmann::ordered_json& value, JSONOutputFormatting formatting = {});

// The writer's text as it goes, for code that knows its document's shape and
// writes it straight out, with no tree in between: the same bytes, and the
// same failures, as `writeJSON` for the same document. An object's members are
// written as `key` then the value; keys are written in the order given
// (`sortedKeys` is the caller's to honour). A key's text must stay valid until
// its value is written, as the coding path of a failure names it.
class JSONStreamWriter {
public:
    explicit JSONStreamWriter(JSONOutputFormatting formatting = {}) : formatting_(formatting) {}
    // A writer of a value that sits `depth` arrays and objects down in a
    // document: pretty text is indented as it would be there.
    JSONStreamWriter(JSONOutputFormatting formatting, std::size_t depth) : formatting_(formatting), outerDepth_(depth) {}

    void beginObject() { begin('{', true); }
    void endObject() { end('}'); }
    void beginArray() { begin('[', false); }
    void endArray() { end(']'); }
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void integer(std::uint64_t value);
    void number(double value);
    void string(std::string_view text);
    // A whole value's text as a writer of this form at this depth gave it,
    // put in as it is.
    void writtenValue(std::string_view text);

    // The arrays and objects open around the next value, counting the
    // writer's outer ones.
    std::size_t depth() const { return outerDepth_ + levels_.size(); }
    JSONOutputFormatting formatting() const { return formatting_; }

    // Room for the text to come, when its size is known roughly.
    void reserve(std::size_t size) { out_.reserve(size); }
    std::string take() { return std::move(out_); }

    // Throws the invalid-value `EncodingError` at the writer's coding path.
    [[noreturn]] void fail(std::string description) const;

private:
    struct Level {
        bool object;
        bool first = true;
        // The member or element being written, for the coding path.
        std::string_view key;
        std::size_t count = 0;
    };

    void begin(char bracket, bool object);
    void end(char bracket);
    // Before a value: the separator of an array's element.
    void element();
    void quoted(std::string_view text);
    void indent() { out_.append(2 * depth(), ' '); }

    JSONOutputFormatting formatting_;
    std::size_t outerDepth_ = 0;
    std::string out_;
    std::vector<Level> levels_;
};

}  // namespace tolvane
