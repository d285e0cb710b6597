/*
 * Builds colour sets: a stylesheet text read once into a Stylesheet, plus a background text, kept
 * together in one immutable State behind a shared pointer so every copy shares the same parse.
 * xcode() keeps two function-local statics, the light one from the embedded asset and the dark one
 * from the CSS below, each built on first use. backgroundColor() prefers the background text read
 * as a CSS colour and falls back to the stylesheet's root background.
 */
#include "HighlightColors.h"

#include "internal/EmbeddedAssets.h"
#include "internal/Stylesheet.h"

namespace tolvane {

namespace {

// The dark form of the xcode theme, which the package lacks: Xcode's dark
// palette on the same classes as the package's light xcode stylesheet.
constexpr std::string_view xcodeDarkStylesheet =
    ".hljs{background:#1f1f24;color:#ffffffd9}"
    ".xml .hljs-meta{color:#92a1b1}"
    ".hljs-comment,.hljs-quote{color:#6c7986}"
    ".hljs-attribute,.hljs-keyword,.hljs-literal,.hljs-name,.hljs-selector-tag,.hljs-tag"
    "{color:#fc5fa3;font-weight:700}"
    ".hljs-template-variable,.hljs-variable{color:#67b7a4}"
    ".hljs-code,.hljs-meta .hljs-string,.hljs-string{color:#fc6a5d}"
    ".hljs-link,.hljs-regexp{color:#5482ff}"
    ".hljs-bullet,.hljs-number,.hljs-symbol{color:#d0bf69}"
    ".hljs-title{color:#41a1c0}"
    ".hljs-meta,.hljs-section{color:#fd8f3f}"
    ".hljs-built_in,.hljs-class .hljs-title,.hljs-params,.hljs-title.class_,.hljs-type{color:#d0a8ff}"
    ".hljs-attr{color:#bf8555}"
    ".hljs-subst{color:#ffffffd9}"
    ".hljs-formula{background-color:#515b70;font-style:italic}"
    ".hljs-addition{background-color:#243c2a}"
    ".hljs-deletion{background-color:#4b2a2a}"
    ".hljs-selector-class,.hljs-selector-id{color:#67b7a4}"
    ".hljs-doctag,.hljs-strong{font-weight:700}"
    ".hljs-emphasis{font-style:italic}";

}  // namespace

// Holds the raw text beside its parsed form, so stylesheetText() returns exactly what was given
// while lookups use the parsed Stylesheet.
struct HighlightColors::State {
    std::string text;
    std::string background;
    highlighting::Stylesheet stylesheet;
};

// The same string_view feeds both the stored copy and the Stylesheet constructor, so text and
// parse cannot disagree.
HighlightColors::HighlightColors(std::string_view stylesheet, std::string background)
    : state_(std::make_shared<const State>(State{std::string(stylesheet), std::move(background),
                                                 highlighting::Stylesheet(stylesheet)})) {}

HighlightColors HighlightColors::xcode(Appearance appearance) {
    // Read once; every copy shares it.
    static const HighlightColors light(highlighting::xcodeLightStylesheet(), "#fff");
    // This background text repeats the `.hljs` background of xcodeDarkStylesheet, so
    // backgroundColor() gives the same colour whichever source it reads.
    static const HighlightColors dark(xcodeDarkStylesheet, "#1f1f24");
    // Returns a copy of the static, which shares its State rather than parsing again.
    return appearance == Appearance::dark ? dark : light;
}

const std::string& HighlightColors::stylesheetText() const { return state_->text; }

const std::string& HighlightColors::background() const { return state_->background; }

std::optional<RGBAColor> HighlightColors::backgroundColor() const {
    // For the light xcode set, "#fff" parses here and wins; a background text that does not parse
    // falls through to the stylesheet.
    if (auto color = highlighting::parseCSSColor(state_->background)) return color;
    return state_->stylesheet.rootBackground();
}

const highlighting::Stylesheet& HighlightColors::stylesheet() const { return state_->stylesheet; }

}  // namespace tolvane
