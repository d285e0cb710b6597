/*
 * A small CSS reader and cascade. The constructor strips comments, skips at-rules and stray
 * braces, and passes each rule's selector text and block to readRule, which keeps only the
 * selectors and declarations it can read. computeStyle tests every rule against an element's
 * ancestor chain. For each property it keeps the declaration with the highest (important,
 * specificity, rule index, declaration index) key, and fills inherited values the rules leave
 * unset from the parent style.
 */
#include "Stylesheet.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tolvane::highlighting {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Comments removed; a comment left open runs to the end.
std::string withoutComments(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            result += ' ';
            i = end + 2;
        } else {
            result += text[i++];
        }
    }
    return result;
}

// The position just after the block that opens at `open`, counting nested
// braces; the end of the text when it never closes.
std::size_t afterBlock(std::string_view text, std::size_t open) {
    // The '{' at `open` raises depth to 1, and the '}' that brings it back to 0 ends the block.
    // For "{a{b}c}" starting at 0 it returns 7.
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) return i + 1;
    }
    return text.size();
}

}  // namespace

// Each channel is one hex digit in the short forms and two in the long forms. A one-digit channel
// is scaled by 17, so 'f' gives 255. Alpha stays 255 when it is absent. "#0f8" gives 0, 255, 136,
// 255, which become 0.0, 1.0, about 0.533 and 1.0.
std::optional<RGBAColor> parseCSSColor(std::string_view text) {
    text = trim(text);
    if (lowercased(text) == "transparent") return RGBAColor{0, 0, 0, 0};
    if (text.empty() || text.front() != '#') return std::nullopt;
    text.remove_prefix(1);
    const std::size_t size = text.size();
    if (size != 3 && size != 4 && size != 6 && size != 8) return std::nullopt;
    int channels[4] = {0, 0, 0, 255};
    const std::size_t width = size <= 4 ? 1 : 2;
    for (std::size_t channel = 0; channel * width < size; ++channel) {
        int value = 0;
        for (std::size_t digit = 0; digit < width; ++digit) {
            const int hex = hexValue(text[channel * width + digit]);
            if (hex < 0) return std::nullopt;
            value = value * 16 + hex;
        }
        channels[channel] = width == 1 ? value * 17 : value;
    }
    return RGBAColor{channels[0] / 255.0, channels[1] / 255.0, channels[2] / 255.0, channels[3] / 255.0};
}

Stylesheet::Stylesheet(std::string_view source) {
    // Oversized input leaves rules_ empty, so every style computed from it is empty.
    if (source.size() > maximumSize) return;
    const std::string text = withoutComments(source);
    const std::string_view view(text);
    std::size_t position = 0;
    while (position < view.size()) {
        while (position < view.size() && isSpace(view[position])) ++position;
        if (position >= view.size()) break;
        if (view[position] == '}') {  // stray
            ++position;
            continue;
        }
        if (view[position] == '@') {  // an at-rule: a statement or a block, skipped
            const std::size_t end = view.find_first_of(";{", position);
            if (end == std::string_view::npos) break;
            // An at-rule statement ends at its ';'. A block at-rule is skipped with its whole
            // nested block, rules inside included.
            position = view[end] == ';' ? end + 1 : afterBlock(view, end);
            continue;
        }
        const std::size_t open = view.find('{', position);
        if (open == std::string_view::npos) break;
        const std::size_t after = afterBlock(view, open);
        // When the block closed, after - 1 is its '}', which the body leaves out.
        const std::size_t close = after > open + 1 && view[after - 1] == '}' ? after - 1 : after;
        readRule(view.substr(position, open - position), view.substr(open + 1, close - open - 1));
        position = after;
    }
}

// Splits at commas, then at semicolons. `start <= size` makes the piece after the last separator
// get read too, even when it is empty; readSelector and readDeclaration reject empty pieces. A
// rule with no usable selector or no usable declaration is not stored.
void Stylesheet::readRule(std::string_view prelude, std::string_view block) {
    Rule rule;
    std::size_t start = 0;
    while (start <= prelude.size()) {
        const std::size_t comma = std::min(prelude.find(',', start), prelude.size());
        // A selector we cannot use drops only itself, not its neighbours.
        if (auto selector = readSelector(prelude.substr(start, comma - start))) {
            rule.selectors.push_back(std::move(*selector));
        }
        start = comma + 1;
    }
    if (rule.selectors.empty()) return;
    start = 0;
    while (start <= block.size()) {
        const std::size_t semicolon = std::min(block.find(';', start), block.size());
        if (auto declaration = readDeclaration(block.substr(start, semicolon - start))) {
            rule.declarations.push_back(*declaration);
        }
        start = semicolon + 1;
    }
    if (!rule.declarations.empty()) rules_.push_back(std::move(rule));
}

// Reads compounds separated by white space: an optional tag or '*', then '.class' parts. Each
// class adds 1000 and a named tag adds 1, so "span.a .b" has specificity 2001. A '#', '>', ':' or
// similar rejects the whole selector.
std::optional<Stylesheet::Selector> Stylesheet::readSelector(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    Selector selector;
    std::size_t i = 0;
    while (i < text.size()) {
        Compound compound;
        std::size_t start = i;
        if (text[i] == '*') {
            ++i;
        } else {
            while (i < text.size() && isNameCharacter(text[i])) ++i;
        }
        compound.tag = lowercased(text.substr(start, i - start));
        if (!compound.tag.empty() && compound.tag != "*") selector.specificity += 1;
        while (i < text.size() && text[i] == '.') {
            start = ++i;
            while (i < text.size() && isNameCharacter(text[i])) ++i;
            if (i == start) return std::nullopt;
            compound.classes.emplace_back(text.substr(start, i - start));
            selector.specificity += 1000;
        }
        if (compound.tag.empty() && compound.classes.empty()) return std::nullopt;
        selector.compounds.push_back(std::move(compound));
        if (i == text.size()) break;
        if (!isSpace(text[i])) return std::nullopt;  // another combinator or selector kind
        while (i < text.size() && isSpace(text[i])) ++i;
    }
    return selector;
}

// Property names are case-insensitive, and a '!' may be followed only by "important". An unknown
// property or an unreadable value gives nullopt, so only that declaration is dropped.
std::optional<Stylesheet::Declaration> Stylesheet::readDeclaration(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string property = lowercased(trim(text.substr(0, colon)));
    std::string_view value = trim(text.substr(colon + 1));
    Declaration declaration{};
    if (const std::size_t bang = value.rfind('!'); bang != std::string_view::npos) {
        if (lowercased(trim(value.substr(bang + 1))) != "important") return std::nullopt;
        declaration.important = true;
        value = trim(value.substr(0, bang));
    }
    const std::string word = lowercased(value);

    if (property == "color") {
        declaration.property = Declaration::Property::color;
        // Both mean the parent's colour, which computeStyle resolves.
        if (word == "inherit" || word == "currentcolor") {
            declaration.inheritColor = true;
            return declaration;
        }
        declaration.color = parseCSSColor(value);
        if (!declaration.color) return std::nullopt;
        return declaration;
    }
    if (property == "background-color" || property == "background") {
        declaration.property = Declaration::Property::background;
        // `background: none` is a background declaration with no colour, so it can win the cascade
        // and remove a lower-ranked background.
        if (property == "background" && word == "none") return declaration;
        std::optional<RGBAColor> color;
        if (property == "background-color") {
            color = parseCSSColor(value);
        } else {
            // The shorthand: its colour layer, wherever it stands.
            for (std::size_t i = 0; i < value.size() && !color;) {
                while (i < value.size() && isSpace(value[i])) ++i;
                std::size_t end = i;
                while (end < value.size() && !isSpace(value[end])) ++end;
                // The first token that parses as a colour is taken, so "#fff url(x)" gives white.
                color = parseCSSColor(value.substr(i, end - i));
                i = end;
            }
        }
        if (!color) return std::nullopt;
        if (color->alpha > 0) declaration.color = color;  // transparent paints nothing
        return declaration;
    }
    if (property == "font-weight") {
        declaration.property = Declaration::Property::fontWeight;
        int weight = 0;
        // The from_chars result counts only when it consumed the whole word. 600 and above is
        // bold, so "700" is bold and "500" is not.
        const auto parsed = std::from_chars(word.data(), word.data() + word.size(), weight);
        if (word == "bold" || word == "bolder") {
            declaration.flag = true;
        } else if (word == "normal" || word == "lighter") {
            declaration.flag = false;
        } else if (parsed.ec == std::errc() && parsed.ptr == word.data() + word.size()) {
            declaration.flag = weight >= 600;
        } else {
            return std::nullopt;
        }
        return declaration;
    }
    if (property == "font-style") {
        declaration.property = Declaration::Property::fontStyle;
        if (word == "italic" || word.starts_with("oblique")) {
            declaration.flag = true;
        } else if (word == "normal") {
            declaration.flag = false;
        } else {
            return std::nullopt;
        }
        return declaration;
    }
    return std::nullopt;
}

bool Stylesheet::matchesCompound(const Compound& compound, const Element& element) {
    if (!compound.tag.empty() && compound.tag != "*" && compound.tag != element.tag) return false;
    return std::all_of(compound.classes.begin(), compound.classes.end(), [&](const std::string& name) {
        return std::find(element.classes.begin(), element.classes.end(), name) != element.classes.end();
    });
}

// The last compound must match the element itself; each earlier compound is then looked for among
// strictly outer ancestors. For `.a .b` against code.hljs > span.a > span.b, .b matches span.b,
// and .a is then found at span.a.
bool Stylesheet::matches(const Selector& selector, const std::vector<Element>& chain) {
    if (chain.empty() || !matchesCompound(selector.compounds.back(), chain.back())) return false;
    // Descendant combinators only: matching each compound to its nearest
    // fitting ancestor never misses a match.
    std::size_t ancestor = chain.size() - 1;
    for (std::size_t compound = selector.compounds.size() - 1; compound-- > 0;) {
        for (;;) {
            if (ancestor == 0) return false;
            if (matchesCompound(selector.compounds[compound], chain[--ancestor])) break;
        }
    }
    return true;
}

// A rule counts with its most specific matching selector. For each property the highest key wins,
// compared in order: importance, specificity, rule index, declaration index. Later rules and
// declarations therefore win ties. `.a{color:#f00}` and `span.a{color:#00f}` on span.a give blue,
// because 1001 beats 1000.
ElementStyle Stylesheet::computeStyle(const std::vector<Element>& chain, const ElementStyle& parent) const {
    using Key = std::tuple<bool, int, std::size_t, std::size_t>;  // importance, specificity, order
    // One slot for each value of the Property enum.
    const Declaration* winners[4] = {};
    Key keys[4];
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        const Rule& rule = rules_[r];
        int specificity = -1;
        for (const Selector& selector : rule.selectors) {
            if (selector.specificity > specificity && matches(selector, chain)) specificity = selector.specificity;
        }
        if (specificity < 0) continue;
        for (std::size_t d = 0; d < rule.declarations.size(); ++d) {
            const Declaration& declaration = rule.declarations[d];
            const auto slot = static_cast<std::size_t>(declaration.property);
            const Key key{declaration.important, specificity, r, d};
            if (!winners[slot] || key > keys[slot]) {
                winners[slot] = &declaration;
                keys[slot] = key;
            }
        }
    }

    ElementStyle style;
    const Declaration* color = winners[static_cast<std::size_t>(Declaration::Property::color)];
    // Colour, weight and style fall back to the parent when no rule sets them. A background is
    // never inherited here; a winning background with no colour leaves it unset.
    style.color = color && !color->inheritColor ? color->color : parent.color;
    if (const Declaration* background = winners[static_cast<std::size_t>(Declaration::Property::background)]) {
        style.background = background->color;
    }
    const Declaration* weight = winners[static_cast<std::size_t>(Declaration::Property::fontWeight)];
    style.bold = weight ? std::optional(weight->flag) : parent.bold;
    const Declaration* italic = winners[static_cast<std::size_t>(Declaration::Property::fontStyle)];
    style.italic = italic ? std::optional(italic->flag) : parent.italic;
    return style;
}

std::optional<RGBAColor> Stylesheet::rootBackground() const {
    static const std::vector<std::string_view> rootClasses{"hljs"};
    // The root is computed alone, with no parent, as Tree's root is before Tree clears its
    // background.
    return computeStyle({{"code", rootClasses}}, {}).background;
}

// Runs of white space separate the names and give no empty entries; the views point into
// `attribute`, which must outlive them.
std::vector<std::string_view> Stylesheet::splitClasses(std::string_view attribute) {
    std::vector<std::string_view> classes;
    std::size_t i = 0;
    while (i < attribute.size()) {
        while (i < attribute.size() && isSpace(attribute[i])) ++i;
        std::size_t end = i;
        while (end < attribute.size() && !isSpace(attribute[end])) ++end;
        if (end > i) classes.push_back(attribute.substr(i, end - i));
        i = end;
    }
    return classes;
}

}  // namespace tolvane::highlighting
