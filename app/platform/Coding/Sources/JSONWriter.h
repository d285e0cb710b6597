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

#include <string>

namespace tolvane {

struct JSONOutputFormatting {
    bool prettyPrinted = false;
    bool sortedKeys = false;

    friend bool operator==(const JSONOutputFormatting&, const JSONOutputFormatting&) = default;
};

std::string writeJSON(const nlohmann::ordered_json& value, JSONOutputFormatting formatting = {});

}  // namespace tolvane
