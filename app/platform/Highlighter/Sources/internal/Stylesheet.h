#pragma once
// The small stylesheet engine of the highlighter: reads a stylesheet and
// computes, as a browser would, the style of each element of the
// highlighter's output (the root `code.hljs` element and nested `span`s).
//
// Understood: rules whose selectors are made of type and class selectors
// (`code`, `.a`, compound `.a.b`, `span.a`) joined by descendant combinators
// (`.a .b`); the properties color, background, background-color, font-weight
// and font-style; colours #rgb, #rgba, #rrggbb, #rrggbbaa and `transparent`;
// `!important`. Comments are skipped; at-rules, other selectors (ids,
// attributes, pseudo-classes, other combinators) and values are ignored as a
// browser ignores what it cannot use. The cascade is the browser's:
// importance, then specificity, then order; colour and font are inherited.
//
// A read stylesheet is immutable and may be shared between threads.
#include "AttributedText.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::highlighting {

// Style values an element sets or inherits; none where nothing applies.
struct ElementStyle {
    std::optional<RGBAColor> color;
    // Not inherited: what the element itself paints behind its text.
    std::optional<RGBAColor> background;
    std::optional<bool> bold;
    std::optional<bool> italic;
    bool operator==(const ElementStyle&) const = default;
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (either case), or "transparent".
std::optional<RGBAColor> parseCSSColor(std::string_view text);

class Stylesheet {
public:
    // Larger stylesheets are refused; the ones the highlighter uses are a few
    // kilobytes.
    static constexpr std::size_t maximumSize = 1024 * 1024;

    // Reads the text; never fails (what cannot be used is skipped). Text over
    // `maximumSize` is read as empty.
    explicit Stylesheet(std::string_view text);

    // The style of an element with the tag and the classes (a class
    // attribute's text) inside the parent, whose own chain of tags and class
    // lists is `ancestors` (outermost first). `parent` is the computed style
    // of the innermost ancestor (empty for the root).
    struct Element {
        std::string_view tag;
        std::vector<std::string_view> classes;
    };
    ElementStyle computeStyle(const std::vector<Element>& chain, const ElementStyle& parent) const;

    // The background of the root `code.hljs` element, if the sheet gives one.
    std::optional<RGBAColor> rootBackground() const;

    // Splits a class attribute at white space.
    static std::vector<std::string_view> splitClasses(std::string_view attribute);

private:
    struct Compound {
        std::string tag;  // empty or "*": any element
        std::vector<std::string> classes;
    };
    struct Selector {
        std::vector<Compound> compounds;  // outermost first; descendant combinators between
        int specificity = 0;              // classes * 1000 + types
    };
    struct Declaration {
        enum class Property { color, background, fontWeight, fontStyle } property;
        std::optional<RGBAColor> color;  // color, background (nullopt: transparent)
        bool inheritColor = false;
        bool flag = false;  // bold or italic
        bool important = false;
    };
    struct Rule {
        std::vector<Selector> selectors;
        std::vector<Declaration> declarations;
    };

    void readRule(std::string_view prelude, std::string_view block);
    static std::optional<Selector> readSelector(std::string_view text);
    static std::optional<Declaration> readDeclaration(std::string_view text);
    static bool matches(const Selector& selector, const std::vector<Element>& chain);
    static bool matchesCompound(const Compound& compound, const Element& element);

    std::vector<Rule> rules_;
};

}  // namespace tolvane::highlighting
