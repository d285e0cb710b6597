#pragma once
// Stand-in for the platform's URL value: a URL as its text, checked when it
// is made, so a `URL` always holds something the platform would parse.
//
// Text that is not a URL:
//   - the empty text;
//   - text holding white space or a control character (any scalar of the
//     general categories Z or Cc, so also tabs and line breaks);
//   - a "%" that is not followed by two hexadecimal digits;
//   - ill-formed UTF-8.
// Everything else is kept as given (relative references and characters
// beyond ASCII included); nothing is escaped or resolved.
//
// JSON form: the text as one string; a string that is not a URL fails
// decoding as data corrupted.
//
// An immutable value; safe to share between threads. Percent-decoding is in
// PercentEncoding.h.
#include "PercentEncoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

class Decoder;
class Encoder;

class URL {
public:
    // The URL with that text, or none when the text is not a URL.
    static std::optional<URL> fromString(std::string_view text);

    // The text the URL was made from.
    const std::string& absoluteString() const { return text_; }

    friend bool operator==(const URL&, const URL&) = default;

    static constexpr std::string_view codingTypeName = "URL";
    static URL decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    explicit URL(std::string text) : text_(std::move(text)) {}

    std::string text_;
};

}  // namespace tolvane
