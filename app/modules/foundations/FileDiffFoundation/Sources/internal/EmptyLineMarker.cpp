#include "internal/EmptyLineMarker.h"

namespace tolvane::FileDiff::detail {

namespace {

bool markerAt(std::string_view text, std::size_t at) { return text.substr(at).starts_with(emptyLineMarker); }

// Passes the text to `write` line by line (each piece through its line
// feed). At each line start (0, and after each line feed) `lineStart(at)`
// may write what goes before the line, and returns where the line's own text
// starts.
template <typename Write, typename LineStart>
void rewriteLineStarts(std::string_view text, Write&& write, LineStart&& lineStart) {
    std::size_t start = lineStart(0);
    while (start < text.size()) {
        const std::size_t lineFeed = text.find('\n', start);
        if (lineFeed == std::string_view::npos) {
            write(text.substr(start));
            return;
        }
        write(text.substr(start, lineFeed + 1 - start));
        start = lineStart(lineFeed + 1);
    }
}

}  // namespace

void markEmptyLines(std::string_view text, const std::function<void(std::string_view)>& write) {
    if (text.empty()) return;
    // An empty line (or the end after a final line feed), or one that begins
    // with the marker, gets a marker put before it. The text between such
    // places goes out in one piece.
    const auto needsMarker = [&](std::size_t at) {
        return at == text.size() || text[at] == '\n' || markerAt(text, at);
    };
    if (needsMarker(0)) write(emptyLineMarker);
    std::size_t pieceStart = 0;
    for (std::size_t lineFeed = text.find('\n'); lineFeed != std::string_view::npos;
         lineFeed = text.find('\n', lineFeed + 1)) {
        if (!needsMarker(lineFeed + 1)) continue;
        write(text.substr(pieceStart, lineFeed + 1 - pieceStart));
        write(emptyLineMarker);
        pieceStart = lineFeed + 1;
    }
    write(text.substr(pieceStart));
}

std::string markEmptyLines(std::string_view text) {
    std::string marked;
    marked.reserve(text.size() + text.size() / 16 + 8);
    markEmptyLines(text, [&](std::string_view piece) { marked += piece; });
    return marked;
}

std::string unmarkDiffLines(std::string_view diff) {
    std::string unmarked;
    unmarked.reserve(diff.size());
    const auto write = [&](std::string_view piece) { unmarked += piece; };
    rewriteLineStarts(diff, write, [&](std::size_t at) {
        if (at == 0 || at >= diff.size()) return at;
        const char kind = diff[at];
        if ((kind != ' ' && kind != '+' && kind != '-') || !markerAt(diff, at + 1)) return at;
        unmarked += kind;
        return at + 1 + emptyLineMarker.size();
    });
    return unmarked;
}

std::string unmarkEmptyLines(std::string_view text) {
    std::string unmarked;
    unmarked.reserve(text.size());
    rewriteLineStarts(text, [&](std::string_view piece) { unmarked += piece; }, [&](std::size_t at) {
        if (!markerAt(text, at)) return at;
        const std::size_t after = at + emptyLineMarker.size();
        if (after == text.size() || text[after] == '\n') return after;  // a marker line: an empty line
        return markerAt(text, after) ? after : at;                       // an escaped marker
    });
    return unmarked;
}

}  // namespace tolvane::FileDiff::detail
