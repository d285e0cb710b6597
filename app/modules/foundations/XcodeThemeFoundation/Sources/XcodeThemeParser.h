#pragma once
// The reader of Xcode colour-theme files: property lists (XML or binary) whose
// colours are strings of four numbers and whose font is "<name> - <size>".
//
// Stateless: any number may exist and any thread may parse at any time.
#include "XcodeTheme.h"

#include "Errors.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace tolvane {

struct XcodeThemeParser {
    // Larger inputs are not theme files (Xcode's own are a few kilobytes).
    static constexpr std::size_t maximumThemeSize = 4 * 1024 * 1024;

    class Error final : public tolvane::Error {
    public:
        enum Code { fileNotFound, invalidData };

        Error(Code code) : code_(code) {}
        Code code() const { return code_; }
        std::string localizedDescription() const override;

        friend bool operator==(const Error& a, const Error& b) { return a.code_ == b.code_; }

    private:
        Code code_;
    };

    // The theme the bytes hold. Throws `Error::invalidData` when they are not
    // a property list whose top level is a dictionary (or are larger than
    // `maximumThemeSize`). Missing entries, and entries of another kind
    // than a string, leave their colour absent (the font at its default).
    XcodeTheme parse(std::string_view data) const;

    // The colour grammar: the first four of the space-separated pieces
    // (U+0020 only; empty pieces dropped) as red, green, blue and alpha, each
    // read leniently and locale-free: leading white space skipped, the longest
    // leading decimal number taken (none gives 0; one too large to represent
    // is an infinity of its sign). Fewer than four pieces give no colour.
    static std::optional<XcodeTheme::ThemeColor> color(std::string_view text);

    // The font grammar: the name before the first " - " and the size after
    // it, which must be a finite decimal number and nothing else (else 0).
    // Without " - " the default font.
    static XcodeTheme::ThemeFont font(std::string_view text);
};

}  // namespace tolvane
