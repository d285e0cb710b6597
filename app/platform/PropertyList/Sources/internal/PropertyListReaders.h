#pragma once
// The readers behind `dictionaryFromPropertyList`, one per form, and what
// they share.
#include "PropertyListValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::property_list {

// Arrays and dictionaries nest at most this deep (the root dictionary is one
// level), as in the JSON reader; deeper documents are refused before the
// readers recurse any further.
inline constexpr int maximumDepth = 512;

// The root dictionary of an XML property list; none when the text is not
// one or nests too deep.
std::optional<PropertyListValue::Dictionary> readXMLDictionary(std::string_view text);

// The root dictionary of a binary property list ("bplist00"); none when the
// bytes are not one, nest too deep or would expand too far.
std::optional<PropertyListValue::Dictionary> readBinaryDictionary(std::string_view bytes);

// Appends the code point as UTF-8.
void appendUTF8(std::string& text, char32_t c);

// Text and keys end at a NUL in both forms, as libplist writes them.
inline void endAtNUL(std::string& text) {
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
}

}  // namespace tolvane::property_list
