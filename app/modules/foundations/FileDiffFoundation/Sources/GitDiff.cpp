#include "GitDiff.h"

#include "DiffError.h"
#include "Process.h"
#include "Unicode.h"
#include "internal/EmptyLineMarker.h"
#include "internal/Git.h"
#include "internal/TemporaryItems.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

namespace tolvane::FileDiff {

namespace fs = std::filesystem;

namespace {

// git's output can only be a few times the size of what it compares (every
// line gains a sign, every hunk a header); more means something else wrote.
std::size_t outputCap(std::size_t inputBytes) { return 8 * inputBytes + (std::size_t{1} << 20); }

// Runs `git diff --no-index` on two items of the temporary root, named
// relative to it: git's header then names them without the root's path, and
// no repository or attributes file near the caller take part.
std::string diffOfTemporaryItems(const fs::path& root, const std::string& oldName, const std::string& newName,
                                 std::size_t inputBytes) {
    std::vector<std::string> arguments = detail::diffArguments();
    arguments.insert(arguments.end(), {"--", oldName, newName});
    const ProcessOutcome outcome =
        detail::runGit({.arguments = std::move(arguments), .workingFolder = root, .maximumOutputBytes = outputCap(inputBytes)});
    return detail::unmarkDiffLines(detail::droppingFirstFileHeader(detail::readDiffOutcome(outcome)));
}

// A key as a path inside its folder: its parts between slashes, without
// empty and "." parts.
fs::path pathInsideFolder(std::string_view key) {
    if (key.find('\0') != std::string_view::npos) {
        throw DiffError::message(fmt::format("The file path \"{}\" holds a NUL byte.", key));
    }
    fs::path path;
    for (std::size_t start = 0; start <= key.size();) {
        const std::size_t end = std::min(key.find('/', start), key.size());
        const std::string_view part = key.substr(start, end - start);
        if (part == "..") throw DiffError::message(fmt::format("The file path \"{}\" leads out of its folder.", key));
        if (!part.empty() && part != ".") path /= part;
        start = end + 1;
    }
    if (path.empty()) throw DiffError::message(fmt::format("The file path \"{}\" names no file.", key));
    return path;
}

// Every key's path, checked all together before anything is written.
std::map<fs::path, std::string_view> pathsOfFiles(const FileContents& files) {
    std::map<fs::path, std::string_view> paths;  // path to its content
    std::map<fs::path, std::string_view> keys;   // path to the key that named it
    for (const auto& [key, content] : files) {
        const fs::path path = pathInsideFolder(key);
        if (const auto [other, added] = keys.emplace(path, key); !added) {
            throw DiffError::message(fmt::format("The file paths \"{}\" and \"{}\" name one file.", other->second, key));
        }
        paths.emplace(path, content);
    }
    for (const auto& [path, key] : keys) {
        for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
            if (const auto file = keys.find(folder); file != keys.end()) {
                throw DiffError::message(
                    fmt::format("The file path \"{}\" lies inside the file \"{}\".", key, file->second));
            }
        }
    }
    return paths;
}

// A new file holding the marked text; returns its size.
std::size_t writeMarked(detail::TemporaryItems& items, const fs::path& path, std::string_view text) {
    detail::NewFile file = items.makeFile(path);
    detail::markEmptyLines(text, [&](std::string_view piece) { file.append(piece); });
    file.close();
    return file.size();
}

// Writes the marked files into the new folder; returns how many bytes.
std::size_t writeFiles(detail::TemporaryItems& items, const fs::path& folder,
                       const std::map<fs::path, std::string_view>& files) {
    items.makeFolder(folder);
    std::size_t bytes = 0;
    for (const auto& [relative, content] : files) {
        const fs::path path = folder / relative;
        detail::makeParentFolders(folder, path);
        bytes += writeMarked(items, path, content);
    }
    return bytes;
}

// The lines of a text (cut after each line feed) and the character offset at
// which each starts, then the text's character count. Offsets equal byte
// offsets unless the text holds more than ASCII or a CR LF.
class LineTable {
public:
    explicit LineTable(std::string_view text) : text_(text) {
        if (text.empty()) return;
        byteStarts_.reserve(text.size() / 32 + 2);
        byteStarts_.push_back(0);
        for (std::size_t lineFeed = text.find('\n'); lineFeed != std::string_view::npos && lineFeed + 1 < text.size();
             lineFeed = text.find('\n', lineFeed + 1)) {
            byteStarts_.push_back(lineFeed + 1);
        }
        byteStarts_.push_back(text.size());
        if (unicode::isASCII(text) && text.find("\r\n") == std::string_view::npos) return;
        const unicode::GraphemeIndex characters(text);
        characterStarts_.reserve(byteStarts_.size());
        for (const std::size_t start : byteStarts_) characterStarts_.push_back(*characters.characterOffset(start));
    }

    std::int64_t count() const { return byteStarts_.empty() ? 0 : static_cast<std::int64_t>(byteStarts_.size()) - 1; }
    bool holds(std::int64_t line) const { return line >= 0 && line < count(); }
    std::string content(std::int64_t line) const {
        const auto index = static_cast<std::size_t>(line);
        return std::string(text_.substr(byteStarts_[index], byteStarts_[index + 1] - byteStarts_[index]));
    }
    IntRange range(std::int64_t line) const {
        const auto index = static_cast<std::size_t>(line);
        const auto& starts = characterStarts_.empty() ? byteStarts_ : characterStarts_;
        return {static_cast<std::int64_t>(starts[index]), static_cast<std::int64_t>(starts[index + 1])};
    }

private:
    std::string_view text_;
    std::vector<std::size_t> byteStarts_;
    std::vector<std::size_t> characterStarts_;  // empty when they equal the byte offsets
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the digits at the front of `text`; false when there are none.
bool takeNumber(std::string_view& text, std::string_view* digits = nullptr) {
    std::size_t length = 0;
    while (length < text.size() && isDigit(text[length])) ++length;
    if (digits != nullptr) *digits = text.substr(0, length);
    text.remove_prefix(length);
    return length > 0;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A hunk header line (without its line feed):
//   @@ -<removed offset>[,<count>] +<added offset>[,<count>] @@<anything>
struct HunkHeader {
    // The added offset, none when it does not fit a number.
    std::optional<std::int64_t> addedLineOffset;
};

std::optional<HunkHeader> hunkHeader(std::string_view line) {
    std::string_view added;
    if (!takePrefix(line, "@@ -") || !takeNumber(line)) return std::nullopt;
    if (takePrefix(line, ",") && !takeNumber(line)) return std::nullopt;
    if (!takePrefix(line, " +") || !takeNumber(line, &added)) return std::nullopt;
    if (takePrefix(line, ",") && !takeNumber(line)) return std::nullopt;
    if (!takePrefix(line, " @@")) return std::nullopt;
    std::int64_t offset = 0;
    const auto [end, error] = std::from_chars(added.data(), added.data() + added.size(), offset);
    if (error != std::errc() || end != added.data() + added.size()) return HunkHeader{};
    return HunkHeader{offset};
}

struct Hunk {
    HunkHeader header;
    std::string_view body;
};

// The hunks of the diff: each header line (with its line feed) starts one,
// whose body runs to the next header or the end. Text before the first
// header is no hunk's.
std::vector<Hunk> hunksOf(std::string_view diff) {
    std::vector<Hunk> hunks;
    std::size_t bodyStart = 0;
    const auto endBody = [&](std::size_t end) {
        if (!hunks.empty()) hunks.back().body = diff.substr(bodyStart, end - bodyStart);
    };
    for (std::size_t lineStart = 0; lineStart < diff.size();) {
        const std::size_t lineFeed = diff.find('\n', lineStart);
        if (lineFeed == std::string_view::npos) break;  // a header ends with its line feed
        if (const auto header = hunkHeader(diff.substr(lineStart, lineFeed - lineStart))) {
            endBody(lineStart);
            hunks.push_back({*header, {}});
            bodyStart = lineFeed + 1;
        }
        lineStart = lineFeed + 1;
    }
    endBody(diff.size());
    return hunks;
}

}  // namespace

std::string getGitDiff(std::string_view oldContent, std::string_view newContent) {
    const fs::path root = detail::temporaryRoot();
    const auto [oldName, newName] = detail::itemNames("file", ".txt");
    detail::TemporaryItems items;
    const std::size_t bytes = writeMarked(items, root / oldName, oldContent) + writeMarked(items, root / newName, newContent);
    return diffOfTemporaryItems(root, oldName, newName, bytes);
}

std::string getGitDiff(const FileContents& oldContent, const FileContents& newContent) {
    const auto oldFiles = pathsOfFiles(oldContent);
    const auto newFiles = pathsOfFiles(newContent);
    const fs::path root = detail::temporaryRoot();
    const auto [oldName, newName] = detail::itemNames("folder");
    detail::TemporaryItems items;
    const std::size_t bytes = writeFiles(items, root / oldName, oldFiles) + writeFiles(items, root / newName, newFiles);
    return diffOfTemporaryItems(root, oldName, newName, bytes);
}

std::vector<LineChange> getLineChanges(std::string_view oldContent, std::string_view newContent,
                                       std::string_view gitDiff) {
    const LineTable newLines(newContent);
    const LineTable oldLines(oldContent);
    std::vector<LineChange> changes;
    changes.reserve(static_cast<std::size_t>(newLines.count()) + static_cast<std::size_t>(std::ranges::count(gitDiff, '\n')));
    std::int64_t added = 0;
    std::int64_t removed = 0;
    const auto size = [&] { return static_cast<std::int64_t>(changes.size()); };
    const auto currentNewLine = [&] { return size() - removed; };
    const auto currentOldLine = [&] { return size() - added; };
    const auto appendUnchanged = [&](std::int64_t line) {
        changes.push_back(
            LineChange::unchanged(currentOldLine(), line, newLines.range(line), newLines.content(line)));
    };

    for (const Hunk& hunk : hunksOf(gitDiff)) {
        if (!hunk.header.addedLineOffset) continue;
        const std::int64_t firstLine = *hunk.header.addedLineOffset - 1;
        for (std::int64_t line = currentNewLine(); line < firstLine && newLines.holds(line); line = currentNewLine()) {
            appendUnchanged(line);
        }
        for (const std::string_view bodyLine : unicode::splitLines(hunk.body)) {
            switch (bodyLine.front()) {
                case '+':
                    if (const std::int64_t line = currentNewLine(); newLines.holds(line)) {
                        changes.push_back(LineChange::added(line, newLines.range(line), newLines.content(line)));
                        ++added;
                    }
                    break;
                case '-':
                    if (const std::int64_t line = currentOldLine(); oldLines.holds(line)) {
                        changes.push_back(LineChange::removed(line, oldLines.range(line), oldLines.content(line)));
                        ++removed;
                    }
                    break;
                case ' ':
                    if (const std::int64_t line = currentNewLine(); newLines.holds(line)) appendUnchanged(line);
                    break;
                default:
                    break;  // git's "\ No newline at end of file", or anything else
            }
        }
    }
    for (std::int64_t line = currentNewLine(); newLines.holds(line); line = currentNewLine()) appendUnchanged(line);
    return changes;
}

std::string runShellCommand(const std::string& commandLine) {
    const std::string output = readOutputOfDetachedProcess({.program = "/bin/zsh", .arguments = {"-c", commandLine}});
    if (!unicode::isValidUTF8(output)) return {};
    return std::string(unicode::trimmingWhitespaceAndNewlines(output));
}

}  // namespace tolvane::FileDiff
