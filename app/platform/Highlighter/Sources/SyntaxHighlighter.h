#pragma once
// What the system needs of a syntax highlighter, whatever runs it: the
// attributed text of a text for a language and a colour set, and the
// languages it knows. `JavaScriptHighlighter` is the real one; tests of its
// users put a deterministic fake in its place.
#include "HighlightColors.h"

#include "AttributedText.h"
#include "Errors.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The highlighter could not highlight: an unknown language, a text too large,
// a time limit, or an engine that failed; the text says which.
class HighlightError final : public Error {
public:
    explicit HighlightError(std::string message) : message_(std::move(message)) {}
    std::string localizedDescription() const override { return message_; }

private:
    std::string message_;
};

// Implementations are safe to call from any number of threads at once.
class SyntaxHighlighter {
public:
    SyntaxHighlighter() = default;
    SyntaxHighlighter(const SyntaxHighlighter&) = delete;
    SyntaxHighlighter& operator=(const SyntaxHighlighter&) = delete;
    virtual ~SyntaxHighlighter() = default;

    // The text without its leading and trailing white space (Unicode
    // White_Space, line breaks included), highlighted: each run carries the
    // attributes of `TextAttributeName`. Blocks the calling thread until done
    // (never call it on the main thread); a stop request ends the wait with
    // CancellationError. Throws HighlightError.
    virtual AttributedString highlight(std::string_view text, std::string_view language,
                                       const HighlightColors& colors, std::stop_token stop = {}) = 0;

    // The names of the languages it knows.
    virtual std::vector<std::string> languages() = 0;
};

// The highlighted text with exactly the characters of `text`, so that a
// character offset of the text addresses the same character in the result:
// the white space around the text is put back, without attributes, around
// what the highlighter gives. A text made only of white space comes back
// once, as it is, without reaching the highlighter.
AttributedString highlightPreservingWhiteSpace(SyntaxHighlighter& highlighter, std::string_view text,
                                               std::string_view language, const HighlightColors& colors,
                                               std::stop_token stop = {});

// The part of the text between its leading and its trailing white space, as
// byte offsets [start, end); start == end when it is all white space.
struct TextCore {
    std::size_t start = 0;
    std::size_t end = 0;
};
TextCore textCore(std::string_view text);

}  // namespace tolvane
