/*
 * Turns highlight.js's HTML back into attributed runs over the source text. readHighlightedMarkup
 * scans the markup once and keeps a stack of open span nodes. Each `<span class>` pushes a node
 * from Tree, which keeps one Node per (parent, class text) pair with its style computed once by
 * the Stylesheet. Text units and decoded entities are checked one by one against the source, and
 * each change of open node closes a run. Any mismatch, foreign element or unbalanced span throws
 * HighlightError through fail.
 */
#include "Markup.h"

#include "SyntaxHighlighter.h"

#include <map>
#include <string>
#include <utility>

namespace tolvane::highlighting {

namespace {

constexpr std::u16string_view spanOpening = u"<span class=\"";
constexpr std::u16string_view spanClosing = u"</span>";

// All reading failures go through here, so they share one message prefix.
[[noreturn]] void fail(std::string_view what) {
    throw HighlightError("The highlighter gave output that cannot be read: " + std::string(what) + ".");
}

// One element of the output tree; the same chain of class attributes is one
// node however often it occurs, so styles are computed once per chain.
struct Node {
    // Index into Tree's node vector; the root is index 0 and is its own parent.
    std::size_t parent = 0;
    std::string tag;
    std::string classes;
    ElementStyle style;
    TextAttributes attributes;
};

class Tree {
public:
    // The root is `code.hljs` computed with no parent style. Its background is cleared, so runs
    // directly under the root carry none and spans inherit none from it.
    explicit Tree(const Stylesheet& stylesheet) : stylesheet_(stylesheet) {
        Node root{0, "code", "hljs", {}, {}};
        root.style = stylesheet.computeStyle(chainEnding(root), {});
        root.style.background.reset();  // the view paints the root's background
        root.attributes = attributesOf(root.style);
        nodes_.push_back(std::move(root));
    }

    // A pair (parent, classes) already seen returns its cached index. Otherwise try_emplace has
    // stored nodes_.size() as the new index, which the push_back below makes valid. The style is
    // computed against the full chain from the root, so descendant selectors such as `.a .b` see
    // the ancestors.
    std::size_t child(std::size_t parent, std::string classes) {
        auto [found, inserted] = children_.try_emplace({parent, classes}, nodes_.size());
        if (!inserted) return found->second;
        Node node{parent, "span", std::move(classes), {}, {}};
        const ElementStyle& parentStyle = nodes_[parent].style;
        node.style = stylesheet_.computeStyle(chainEnding(node), parentStyle);
        // Painted behind the text: the nearest span's own background.
        if (!node.style.background) node.style.background = parentStyle.background;
        node.attributes = attributesOf(node.style);
        nodes_.push_back(std::move(node));
        return found->second;
    }

    const TextAttributes& attributes(std::size_t node) const { return nodes_[node].attributes; }

private:
    // Builds the outermost-first chain that Stylesheet matches: the node, then its parents up to
    // and including the root, then reversed. The root itself, found by address as nodes_[0], and
    // any node while nodes_ is still empty give a one-element chain.
    std::vector<Stylesheet::Element> chainEnding(const Node& last) const {
        std::vector<const Node*> reversed{&last};
        if (!nodes_.empty() && &last != &nodes_[0]) {
            for (std::size_t at = last.parent;; at = nodes_[at].parent) {
                reversed.push_back(&nodes_[at]);
                if (at == 0) break;
            }
        }
        std::vector<Stylesheet::Element> chain;
        for (auto node = reversed.rbegin(); node != reversed.rend(); ++node) {
            chain.push_back({(*node)->tag, Stylesheet::splitClasses((*node)->classes)});
        }
        return chain;
    }

    // Only values that are set become attributes, and bold and italic only when true, so an
    // explicit normal weight adds nothing.
    static TextAttributes attributesOf(const ElementStyle& style) {
        TextAttributes attributes;
        if (style.color) attributes.emplace(TextAttributeName::foregroundColor, *style.color);
        if (style.background) attributes.emplace(TextAttributeName::backgroundColor, *style.background);
        if (style.bold.value_or(false)) attributes.emplace(TextAttributeName::fontWeight, std::string("bold"));
        if (style.italic.value_or(false)) attributes.emplace(TextAttributeName::fontStyle, std::string("italic"));
        return attributes;
    }

    const Stylesheet& stylesheet_;
    std::vector<Node> nodes_;
    // Keyed by parent index and class text, so the same classes under different parents are
    // distinct nodes.
    std::map<std::pair<std::size_t, std::string>, std::size_t> children_;
};

// The character an entity stands for; its length in `length`.
char32_t readEntity(std::u16string_view markup, std::size_t at, std::size_t& length) {
    // `at` points at the '&', and the ';' must come within 12 units. `length` covers everything
    // from '&' through ';'. For "&#x1F600;" the digits "1F600" give 0x1F600 and length 9.
    const std::size_t end = markup.find(u';', at);
    if (end == std::u16string_view::npos || end - at > 12) fail("an unterminated character entity");
    const std::u16string_view name = markup.substr(at + 1, end - at - 1);
    length = end - at + 1;
    if (name == u"amp") return U'&';
    if (name == u"lt") return U'<';
    if (name == u"gt") return U'>';
    if (name == u"quot") return U'"';
    if (name == u"apos") return U'\'';
    if (name.size() >= 2 && name[0] == u'#') {
        const bool hex = name[1] == u'x' || name[1] == u'X';
        char32_t value = 0;
        const std::u16string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) fail("an empty numeric entity");
        for (char16_t c : digits) {
            int digit = -1;
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
            if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
            if (digit < 0) fail("a malformed numeric entity");
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            // Checked after every digit, so a long run of digits fails before value can overflow
            // char32_t.
            if (value > 0x10FFFF) fail("a numeric entity beyond Unicode");
        }
        return value;
    }
    fail("an unknown character entity");
}

}  // namespace

std::vector<AttributedSegment> readHighlightedMarkup(std::u16string_view markup, std::u16string_view source,
                                                     const Stylesheet& stylesheet) {
    Tree tree(stylesheet);
    // Stack of open node indices; it starts with the root, which is never popped.
    std::vector<std::size_t> open{0};
    std::vector<AttributedSegment> segments;
    std::size_t position = 0;  // in the source
    std::size_t segmentStart = 0;

    // Ends the run at `position` with the innermost open node's attributes. An empty run is
    // dropped, and a run whose attributes equal the previous run's extends it, which keeps
    // neighbours distinct. So `a<span class="x"></span>b`, where x adds nothing, gives the one run
    // [0, 2).
    auto closeSegment = [&] {
        if (position == segmentStart) return;
        const TextAttributes& attributes = tree.attributes(open.back());
        if (!segments.empty() && segments.back().attributes == attributes) {
            segments.back().end = position;
        } else {
            segments.push_back({segmentStart, position, attributes});
        }
        segmentStart = position;
    };
    // Consumes one source unit, which must equal the markup's unit; running past the end of the
    // source also fails.
    auto expect = [&](char16_t unit) {
        if (position >= source.size() || source[position] != unit) fail("its text differs from the text given");
        ++position;
    };

    for (std::size_t i = 0; i < markup.size();) {
        const char16_t unit = markup[i];
        if (unit == u'<') {
            // Every tag ends the current run before the stack changes, so the run keeps the
            // attributes it was written under.
            closeSegment();
            if (markup.substr(i).starts_with(spanClosing)) {
                if (open.size() == 1) fail("a span closed that was never opened");
                open.pop_back();
                i += spanClosing.size();
                continue;
            }
            if (!markup.substr(i).starts_with(spanOpening)) fail("an element other than a span");
            const std::size_t classStart = i + spanOpening.size();
            const std::size_t classEnd = markup.find(u'"', classStart);
            // The class value runs to the next '"', which must be followed directly by '>'. Any
            // other attribute or spacing fails.
            if (classEnd == std::u16string_view::npos || classEnd + 1 >= markup.size() || markup[classEnd + 1] != u'>') {
                fail("an unterminated span");
            }
            // `open` also holds the root, so at most maximumSpanDepth spans can be nested.
            if (open.size() > maximumSpanDepth) fail("spans nested too deeply");
            std::string classes;
            for (char16_t c : markup.substr(classStart, classEnd - classStart)) {
                // Non-ASCII units become '?'. Selector class names hold only name characters, so
                // such a class matches nothing.
                classes += c < 0x80 ? static_cast<char>(c) : '?';
            }
            open.push_back(tree.child(open.back(), std::move(classes)));
            i = classEnd + 2;
            continue;
        }
        if (unit == u'&') {
            std::size_t length = 0;
            const char32_t character = readEntity(markup, i, length);
            // The source is UTF-16, so characters beyond the BMP are compared as a surrogate pair:
            // U+1F600 gives 0xD83D, then 0xDE00.
            if (character >= 0x10000) {
                expect(static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10)));
                expect(static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF)));
            } else {
                expect(static_cast<char16_t>(character));
            }
            i += length;
            continue;
        }
        expect(unit);
        ++i;
    }
    // The last run is closed; then the stack must be back to the root alone and the whole source
    // consumed.
    closeSegment();
    if (open.size() != 1) fail("a span left open");
    if (position != source.size()) fail("its text is shorter than the text given");
    return segments;
}

}  // namespace tolvane::highlighting
