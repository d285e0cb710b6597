#pragma once
// Property lists that once stopped a reading process, for the tests of every
// module that reads one (Info.plist files, user-defaults suites).
#include <string>

namespace tolvane::testing {

// A binary property list whose one dictionary key is UTF-16 text holding
// U+0000 ("\0é"), with the value 1. libplist 2.2 aborts on reading its key.
inline std::string binaryKeyHoldingNUL() {
    using namespace std::string_literals;
    return "bplist00"                                // header
           "\xd1\x01\x02"                            // 8: dictionary of 1: key #1, value #2
           "\x62\x00\x00\x00\xe9"                    // 11: UTF-16 text of 2 units: U+0000 U+00E9
           "\x10\x01"                                // 16: integer 1
           "\x08\x0b\x10"                            // 18: offsets of the three objects
           "\x00\x00\x00\x00\x00\x00\x01\x01"s       // trailer: offset and reference sizes
           "\x00\x00\x00\x00\x00\x00\x00\x03"        //   objects
           "\x00\x00\x00\x00\x00\x00\x00\x00"s       //   root object
           "\x00\x00\x00\x00\x00\x00\x00\x12"s;      //   offset table
}

// An XML property list whose root dictionary holds `depth` nested arrays.
inline std::string nestedXMLArrays(int depth) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>";
    for (int i = 0; i < depth; ++i) text += "<array>";
    for (int i = 0; i < depth; ++i) text += "</array>";
    return text + "</dict></plist>";
}

}  // namespace tolvane::testing
