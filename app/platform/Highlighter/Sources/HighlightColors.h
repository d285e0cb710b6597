#pragma once
// A colour set of the highlighter: a stylesheet written against the
// highlighter's "hljs" classes, and a background text for the view behind the
// highlighted text.
//
// A value: copies share the one read stylesheet, which is immutable, so a
// colour set may be used from any number of threads at once.
#include "AttributedText.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

namespace highlighting {
class Stylesheet;
}

// Which form of a built-in theme to use. Nothing asks the desktop here: the
// caller says which it wants.
enum class Appearance { light, dark };

class HighlightColors {
public:
    // A colour set of the stylesheet text and the background text (which may
    // be empty). Stylesheets over 1 MiB are read as empty.
    HighlightColors(std::string_view stylesheet, std::string background);

    // The built-in theme named "xcode": the highlighter package's xcode
    // stylesheet in the light form, a dark stylesheet of our own in the other.
    static HighlightColors xcode(Appearance appearance);

    const std::string& stylesheetText() const;
    const std::string& background() const;
    // The background to paint behind the text: the background text when it
    // is a colour, else the stylesheet's for `.hljs`; none when neither is.
    std::optional<RGBAColor> backgroundColor() const;

    const highlighting::Stylesheet& stylesheet() const;

private:
    struct State;
    std::shared_ptr<const State> state_;
};

}  // namespace tolvane
