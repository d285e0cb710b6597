#include "CharacterDiff.h"

#include "Process.h"
#include "Unicode.h"
#include "internal/Git.h"
#include "internal/TemporaryItems.h"
#include "internal/WordRuns.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <utility>

namespace tolvane::FileDiff {

namespace fs = std::filesystem;

namespace {

using Runs = std::vector<CharacterLevelChange>;

// Every character a word, as bytes: a byte that does not continue a UTF-8
// sequence, with the bytes that continue it. Run under the C locale, git
// reads it the same way on every machine; a UTF-8 locale's "." would split
// the text by byte wherever the caller's locale is C.
constexpr std::string_view characterWordPattern = "[^\x80-\xBF][\x80-\xBF]*";

std::size_t lineCount(std::string_view text) {
    const auto lineFeeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
    return lineFeeds + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Appends to the last run when it has the same kind; empty text adds nothing.
void append(Runs& runs, std::string_view text, DiffContentType type) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().type == type) {
        runs.back().text += text;
    } else {
        runs.push_back({std::string(text), type});
    }
}

// The byte length of the UTF-8 sequence that its first byte announces (1 for
// a byte that starts none), never past the end.
std::size_t codePointLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - at);
}

// The first match of "@@ -(\d+)" anywhere in the diff gives the old start
// line, counted from 1.
std::int64_t firstDiffLineOf(std::string_view diff) {
    const std::size_t at = diff.find("@@ -");
    if (at == std::string_view::npos) return 0;
    const char* digits = diff.data() + at + 4;
    const char* end = diff.data() + diff.size();
    std::int64_t start = 0;
    const auto [stop, error] = std::from_chars(digits, end, start);
    if (error != std::errc() || stop == digits) return 0;
    return start > 0 ? start - 1 : 0;
}

// The diff without the hunk header lines at its front and back.
std::string_view bodyOf(std::string_view diff) {
    while (diff.starts_with("@@")) {
        const std::size_t lineFeed = diff.find('\n');
        diff = lineFeed == std::string_view::npos ? std::string_view() : diff.substr(lineFeed + 1);
    }
    for (;;) {
        const std::size_t lineFeed = diff.rfind('\n');
        const std::size_t lastLine = lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
        if (!diff.substr(lastLine).starts_with("@@")) return diff;
        diff = diff.substr(0, lineFeed == std::string_view::npos ? 0 : lineFeed);
    }
}

// The byte offset at which the line after line `line` starts: the text's
// start when there is no such line.
std::size_t endOfLine(std::string_view text, std::int64_t line) {
    if (line < 0 || static_cast<std::size_t>(line) >= lineCount(text)) return 0;
    std::size_t at = 0;
    for (std::int64_t passed = 0; passed <= line; ++passed) {
        const std::size_t lineFeed = text.find('\n', at);
        if (lineFeed == std::string_view::npos) return text.size();
        at = lineFeed + 1;
    }
    return at;
}

// Finds where a removed or added run closes ("-]" or "+}") on the run's own
// line. The scan only moves forward, so each byte of the body is looked at a
// bounded number of times, however many openers a line holds.
class CloserFinder {
public:
    CloserFinder(std::string_view body, std::string_view closer) : body_(body), closer_(closer) {}

    // The first closer at or after `from`, before the line ends; none when
    // the line ends first.
    std::optional<std::size_t> find(std::size_t from) {
        if (from < scannedFrom_ || from > scannedTo_) {
            scannedFrom_ = from;
            scannedTo_ = from;
            while (scannedTo_ < body_.size() && body_[scannedTo_] != '\n' &&
                   body_.compare(scannedTo_, closer_.size(), closer_) != 0) {
                ++scannedTo_;
            }
            found_ = scannedTo_ < body_.size() && body_[scannedTo_] != '\n';
        }
        return found_ ? std::optional(scannedTo_) : std::nullopt;
    }

private:
    std::string_view body_;
    std::string_view closer_;
    std::size_t scannedFrom_ = 1;
    std::size_t scannedTo_ = 0;  // nothing scanned yet
    bool found_ = false;
};

// A position in one of the texts, in bytes. git copies the texts' bytes into
// its output, so positions stepped by the bytes read stay with the texts
// even where the output cuts a character or holds a CR of a CR LF apart.
struct TextCursor {
    std::string_view text;
    std::size_t at = 0;

    bool atLineFeed() const { return at < text.size() && text[at] == '\n'; }
    bool afterCarriageReturn() const { return at > 0 && at <= text.size() && text[at - 1] == '\r'; }
    void advance(std::size_t bytes) { at = std::min(at + bytes, text.size()); }
};

// Reads the body of the word diff into runs, following both texts.
class WordDiffScan {
public:
    WordDiffScan(std::string_view body, TextCursor old, TextCursor current)
        : body_(body), old_(old), new_(current), addedCloser_(body, "+}"), removedCloser_(body, "-]") {}

    Runs run() {
        while (i_ < body_.size()) {
            if (takeRun("{+", addedCloser_, new_, DiffContentType::added)) continue;
            if (takeRun("[-", removedCloser_, old_, DiffContentType::removed)) continue;
            if (body_[i_] != '\n') {
                takeMissingLineFeeds();
                const std::size_t length = codePointLength(body_, i_);
                append(runs_, body_.substr(i_, length), DiffContentType::unchanged);
                i_ += length;
                old_.advance(length);
                new_.advance(length);
            } else {
                takeLineFeed();
            }
        }
        // A line feed at which the texts part after the diff's last line. One
        // they share was trimmed off git's output and stays out, unless it
        // ends a CR LF that the body holds the CR of.
        if (old_.atLineFeed() != new_.atLineFeed()) {
            append(runs_, "\n", old_.atLineFeed() ? DiffContentType::removed : DiffContentType::added);
        } else if (old_.atLineFeed() && (old_.afterCarriageReturn() || new_.afterCarriageReturn())) {
            append(runs_, "\n", DiffContentType::unchanged);
        }
        return std::move(runs_);
    }

private:
    // A run of one text at the body's position. When its text stands at a
    // line feed that the run does not show (a line of its own was removed or
    // added before it), that line feed comes first.
    bool takeRun(std::string_view opener, CloserFinder& closer, TextCursor& cursor, DiffContentType type) {
        if (body_.compare(i_, opener.size(), opener) != 0) return false;
        const std::optional<std::size_t> end = closer.find(i_ + opener.size());
        if (!end) return false;
        if (cursor.atLineFeed()) {
            append(runs_, "\n", type);
            cursor.advance(1);
            return true;
        }
        const std::string_view text = body_.substr(i_ + opener.size(), *end - i_ - opener.size());
        append(runs_, text, type);
        cursor.advance(text.size());
        i_ = *end + 2;
        return true;
    }

    // git prints the text between changes from the new text alone, so a line
    // feed that only the old text has right after a removed stretch may be
    // missing from the body. A common character never stands for a line
    // feed: whatever line feeds the texts hold here come first.
    void takeMissingLineFeeds() {
        while (old_.atLineFeed() || new_.atLineFeed()) appendLineFeed();
    }

    // A bare line feed belongs to the text(s) that have one here. Where
    // neither has, it was taken already (a removed stretch's line feed and
    // the new text's can both stand at one place, and git prints the new
    // one later), or the body has drifted from the texts (as a second hunk's
    // header would make it): it adds nothing and the scan moves on.
    void takeLineFeed() {
        if (old_.atLineFeed() || new_.atLineFeed()) appendLineFeed();
        ++i_;
    }

    // The line feed at the texts' positions, of the one(s) that have it.
    void appendLineFeed() {
        const bool inOld = old_.atLineFeed();
        const bool inNew = new_.atLineFeed();
        append(runs_, "\n", inOld && inNew ? DiffContentType::unchanged
                            : inOld          ? DiffContentType::removed
                                             : DiffContentType::added);
        if (inOld) old_.advance(1);
        if (inNew) new_.advance(1);
    }

    std::string_view body_;
    std::size_t i_ = 0;
    TextCursor old_;
    TextCursor new_;
    CloserFinder addedCloser_;
    CloserFinder removedCloser_;
    Runs runs_;
};

// The runs cut into lines, each ending after a line feed.
std::vector<Runs> linesOf(const Runs& runs) {
    std::vector<Runs> lines(1);
    for (const CharacterLevelChange& run : runs) {
        std::string_view text = run.text;
        while (!text.empty()) {
            const std::size_t lineFeed = text.find('\n');
            const std::size_t length = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
            append(lines.back(), text.substr(0, length), run.type);
            if (lineFeed != std::string_view::npos) lines.emplace_back();
            text.remove_prefix(length);
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

bool allUnchanged(const Runs& line) {
    return std::ranges::all_of(line, [](const auto& run) { return run.type == DiffContentType::unchanged; });
}

// A line with no change, not followed by a line that opens with one.
bool isQuiet(const std::vector<Runs>& lines, std::size_t index) {
    if (!allUnchanged(lines[index])) return false;
    if (index + 1 == lines.size()) return true;
    const Runs& next = lines[index + 1];
    return !next.empty() && next.front().type == DiffContentType::unchanged;
}

bool isASCIIWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isWordCharacter(std::string_view character) {
    if (character.size() == 1) return isASCIIWordCharacter(character[0]);
    return unicode::isLetterOrNumber(character);
}

}  // namespace

namespace detail {

namespace {

// Consecutive changed runs between unchanged text.
struct Change {
    Runs runs;

    // Text that both texts hold after everything the change holds.
    void append(std::string_view text) {
        appendTo(DiffContentType::removed, text);
        appendTo(DiffContentType::added, text);
    }

private:
    void appendTo(DiffContentType type, std::string_view text) {
        const auto last = std::ranges::find(runs.rbegin(), runs.rend(), type, &CharacterLevelChange::type);
        if (last != runs.rend()) {
            last->text += text;
        } else {
            runs.push_back({std::string(text), type});
        }
    }
};

// Unchanged text, or a change.
struct Stretch {
    std::string unchanged;
    std::optional<Change> change;
};

// The two texts that runs spell, and their character boundaries.
class Sides {
public:
    Sides(const Sides&) = delete;
    Sides& operator=(const Sides&) = delete;
    explicit Sides(const Runs& runs) {
        for (const auto& run : runs) {
            if (run.type != DiffContentType::added) old_ += run.text;
            if (run.type != DiffContentType::removed) new_ += run.text;
        }
        oldIndex_.emplace(old_);
        newIndex_.emplace(new_);
    }

    bool oldBoundary(std::size_t at) const { return oldIndex_->characterOffset(at).has_value(); }
    bool newBoundary(std::size_t at) const { return newIndex_->characterOffset(at).has_value(); }

private:
    std::string old_;
    std::string new_;
    std::optional<unicode::GraphemeIndex> oldIndex_;
    std::optional<unicode::GraphemeIndex> newIndex_;
};

// Whether some run starts inside a character of the text(s) it belongs to.
bool cutsACharacter(const Runs& runs, const Sides& sides) {
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    for (const auto& run : runs) {
        if (run.type != DiffContentType::added) {
            if (!sides.oldBoundary(oldAt)) return true;
            oldAt += run.text.size();
        }
        if (run.type != DiffContentType::removed) {
            if (!sides.newBoundary(newAt)) return true;
            newAt += run.text.size();
        }
    }
    return false;
}

// The offsets inside `text` at which a code point starts, and its end.
std::vector<std::size_t> codePointStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += codePointLength(text, at)) starts.push_back(at);
    starts.push_back(text.size());
    return starts;
}

// Two removed (or two added) runs of one change that split a character
// become one, at the place of the first.
Runs joinSplitCharacters(Runs runs, const Sides& sides, std::size_t& oldAt, std::size_t& newAt) {
    Runs joined;
    std::optional<std::size_t> lastRemoved;
    std::optional<std::size_t> lastAdded;
    for (auto& run : runs) {
        const bool removed = run.type == DiffContentType::removed;
        std::size_t& at = removed ? oldAt : newAt;
        std::optional<std::size_t>& last = removed ? lastRemoved : lastAdded;
        const bool boundary = removed ? sides.oldBoundary(at) : sides.newBoundary(at);
        at += run.text.size();
        if (last && !boundary) {
            joined[*last].text += run.text;
        } else {
            last = joined.size();
            joined.push_back(std::move(run));
        }
    }
    return joined;
}

}  // namespace

Runs wholeCharacterRuns(Runs runs) {
    const Sides sides(runs);
    if (!cutsACharacter(runs, sides)) return runs;

    // Unchanged text keeps only what lies between boundaries of both texts;
    // the rest joins the change before or after it.
    std::vector<Stretch> stretches;
    std::string pendingPrefix;  // what goes before the next change's runs
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    const auto lastChange = [&]() -> Change& {
        if (stretches.empty() || !stretches.back().change) stretches.push_back({{}, Change{}});
        return *stretches.back().change;
    };
    for (std::size_t index = 0; index < runs.size(); ++index) {
        CharacterLevelChange& run = runs[index];
        if (run.type != DiffContentType::unchanged) {
            if (run.type == DiffContentType::removed) oldAt += run.text.size();
            if (run.type == DiffContentType::added) newAt += run.text.size();
            Change& change = lastChange();
            if (!pendingPrefix.empty()) change.append(std::exchange(pendingPrefix, {}));
            change.runs.push_back(std::move(run));
            continue;
        }
        const std::string_view text = run.text;
        const auto both = [&](std::size_t offset) {
            return sides.oldBoundary(oldAt + offset) && sides.newBoundary(newAt + offset);
        };
        const std::vector<std::size_t> starts = codePointStarts(text);
        const auto first = std::ranges::find_if(starts, both);
        const std::size_t begin = first == starts.end() ? text.size() : *first;
        const auto last = std::ranges::find_if(starts.rbegin(), starts.rend(), both);
        const std::size_t end = first == starts.end() ? text.size() : std::max(begin, *last);
        oldAt += text.size();
        newAt += text.size();
        if (begin > 0) lastChange().append(text.substr(0, begin));
        if (end > begin) stretches.push_back({std::string(text.substr(begin, end - begin)), std::nullopt});
        if (end < text.size()) {
            pendingPrefix = text.substr(end);
            const bool changeFollows = index + 1 < runs.size() && runs[index + 1].type != DiffContentType::unchanged;
            if (!changeFollows) lastChange().append(std::exchange(pendingPrefix, {}));
        }
    }

    Runs widened;
    oldAt = 0;
    newAt = 0;
    for (Stretch& stretch : stretches) {
        if (!stretch.change) {
            oldAt += stretch.unchanged.size();
            newAt += stretch.unchanged.size();
            append(widened, stretch.unchanged, DiffContentType::unchanged);
            continue;
        }
        for (const auto& run : joinSplitCharacters(std::move(stretch.change->runs), sides, oldAt, newAt)) {
            append(widened, run.text, run.type);
        }
    }
    return widened;
}

Runs refineWordChanges(const Runs& line) {
    struct Token {
        std::string_view text;
        DiffContentType type;
        bool word;
    };
    std::vector<Token> tokens;
    for (const auto& run : line) {
        unicode::forEachGraphemeCluster(run.text, [&](std::string_view character) {
            const bool word = isWordCharacter(character);
            Token* last = tokens.empty() ? nullptr : &tokens.back();
            if (word && last && last->word && last->text.data() + last->text.size() == character.data()) {
                last->text = std::string_view(last->text.data(), last->text.size() + character.size());
            } else {
                tokens.push_back({character, run.type, word});
            }
        });
    }

    Runs refined;
    for (std::size_t start = 0; start < tokens.size();) {
        std::size_t end = start + 1;
        if (tokens[start].word) {
            while (end < tokens.size() && tokens[end].word) ++end;
        }
        const auto group = std::span(tokens).subspan(start, end - start);
        const auto has = [&](DiffContentType type) { return std::ranges::any_of(group, [&](const Token& t) { return t.type == type; }); };
        if (!has(DiffContentType::added) || !has(DiffContentType::removed)) {
            for (const Token& token : group) append(refined, token.text, token.type);
        } else {
            std::string oldWord;
            std::string newWord;
            for (const Token& token : group) {
                if (token.type != DiffContentType::added) oldWord += token.text;
                if (token.type != DiffContentType::removed) newWord += token.text;
            }
            const auto firstChange = std::ranges::find_if(
                group, [](const Token& token) { return token.type != DiffContentType::unchanged; });
            if (firstChange->type == DiffContentType::added) {
                append(refined, newWord, DiffContentType::added);
                append(refined, oldWord, DiffContentType::removed);
            } else {
                append(refined, oldWord, DiffContentType::removed);
                append(refined, newWord, DiffContentType::added);
            }
        }
        start = end;
    }
    return refined;
}

}  // namespace detail

std::string getCharacterDiff(std::string_view oldContent, std::string_view newContent) {
    const fs::path root = detail::temporaryRoot();
    const auto [oldName, newName] = detail::itemNames("file", ".txt");
    detail::TemporaryItems items;
    items.makeFile(root / oldName, oldContent);
    items.makeFile(root / newName, newContent);

    // Context between changes wider than either text: one hunk, so no hunk
    // header ever stands inside the region the scan reads.
    const std::size_t lines = std::max(lineCount(oldContent), lineCount(newContent));
    std::vector<std::string> arguments = detail::diffArguments();
    arguments.insert(arguments.end(), {"--word-diff=plain", fmt::format("--word-diff-regex={}", characterWordPattern),
                                       fmt::format("--inter-hunk-context={}", lines + 1), "--", oldName, newName});
    // A removed and an added run can hold every byte of both texts with
    // markers around each character.
    const std::size_t cap = 8 * (oldContent.size() + newContent.size()) + (std::size_t{1} << 20);
    const ProcessOutcome outcome = detail::runGit(
        {.arguments = std::move(arguments), .workingFolder = root, .environment = {{"LC_ALL", "C"}}, .maximumOutputBytes = cap});
    return std::string(detail::droppingFirstFileHeader(detail::readDiffOutcome(outcome)));
}

CharacterDiffLines characterDiffToLineChanges(std::string_view diff, std::string_view oldContent,
                                              std::string_view newContent) {
    const std::int64_t firstDiffLine = firstDiffLineOf(diff);
    const std::size_t oldStart = endOfLine(oldContent, firstDiffLine - 1);
    const std::size_t newStart = endOfLine(newContent, firstDiffLine - 1);
    Runs runs = WordDiffScan(bodyOf(diff), {oldContent, oldStart}, {newContent, newStart}).run();

    std::vector<Runs> lines = linesOf(detail::wholeCharacterRuns(std::move(runs)));
    for (Runs& line : lines) line = detail::refineWordChanges(line);

    std::vector<bool> quiet(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) quiet[index] = isQuiet(lines, index);
    const auto front = static_cast<std::size_t>(std::ranges::find(quiet, false) - quiet.begin());
    const auto back = static_cast<std::size_t>(std::ranges::find(quiet.rbegin(), quiet.rend() - static_cast<std::ptrdiff_t>(front), false) - quiet.rbegin());
    lines.erase(lines.end() - static_cast<std::ptrdiff_t>(back), lines.end());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(front));
    return {std::move(lines), firstDiffLine + static_cast<std::int64_t>(front)};
}

Runs merged(const Runs& runs) {
    Runs result;
    for (const auto& run : runs) {
        if (!result.empty() && result.back().type == run.type) {
            result.back().text += run.text;
        } else {
            result.push_back(run);
        }
    }
    return result;
}

std::string debugDescription(const Runs& runs) {
    std::string text;
    for (const auto& run : runs) {
        switch (run.type) {
            case DiffContentType::removed: text += "{-" + run.text + "-}"; break;
            case DiffContentType::added: text += "{+" + run.text + "+}"; break;
            case DiffContentType::unchanged: text += run.text; break;
        }
    }
    return text;
}

}  // namespace tolvane::FileDiff
