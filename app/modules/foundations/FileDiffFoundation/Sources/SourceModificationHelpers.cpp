#include "SourceModificationHelpers.h"

#include "AppFoundation.h"
#include "LoggingServiceInterface.h"
#include "Unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace tolvane::SourceModificationHelpers {
namespace {

[[noreturn]] void fail(const std::string& logged, const std::string& thrown) {
    defaultLogger()->error(logged);
    throw AppError(thrown);
}

// Checks one removed or unchanged line against the buffer. The buffer's line
// is read in place; only a line that differs is copied, for the messages.
void validate(const XCSourceTextBufferI& buffer, std::int64_t oldLine, const std::string& content, bool removal) {
    struct Check {
        const std::string& content;
        bool read = false;
        std::string_view expectedTrimmed;
        std::optional<std::string> actualTrimmed;  // only when it differs
    } check{content};
    try {
        // One capture, so that the function holds it without allocating.
        buffer.readLine(oldLine, [&check](std::string_view actual) {
            check.read = true;
            if (actual == check.content) return;  // the same bytes trim and compare the same
            check.expectedTrimmed = unicode::trimmingWhitespaceAndNewlines(check.content);
            const std::string_view actualTrimmed = unicode::trimmingWhitespaceAndNewlines(actual);
            if (!unicode::canonicallyEqual(check.expectedTrimmed, actualTrimmed)) check.actualTrimmed = actualTrimmed;
        });
    } catch (...) {
        if (check.read) throw;  // the comparison's own failure, not the read's
        const std::string description = AnyError::current().localizedDescription();
        fail(fmt::format("Failed to read line {} from buffer for {} validation: {}", oldLine,
                         removal ? "removal" : "unchanged", description),
             fmt::format("Failed to read line {} from buffer: {}", oldLine, description));
    }
    if (!check.actualTrimmed) return;
    const std::string_view expectedTrimmed = check.expectedTrimmed;
    const std::string& actualTrimmed = *check.actualTrimmed;
    if (removal) {
        fail(fmt::format("Line {} content mismatch. Expected: '{}', Actual: '{}'", oldLine, expectedTrimmed,
                         actualTrimmed),
             fmt::format("Line {} content does not match expected content for removal. Expected: '{}', Actual: '{}'",
                         oldLine, expectedTrimmed, actualTrimmed));
    }
    fail(fmt::format("Unchanged line {} content mismatch. Expected: '{}', Actual: '{}'", oldLine, expectedTrimmed,
                     actualTrimmed),
         fmt::format("Unchanged line {} content does not match buffer content. Expected: '{}', Actual: '{}'", oldLine,
                     expectedTrimmed, actualTrimmed));
}

// Refuses edits that would remove an unrelated line or insert past the end:
// a line removed twice (the highest such line, `removals` being sorted from
// the highest), and an added line outside 0 to the line count it
// meets after the removals and the insertions above it.
void validateEdits(const XCSourceTextBufferI& buffer, const std::vector<std::int64_t>& removals,
                   const std::vector<std::pair<std::int64_t, const std::string*>>& insertions) {
    // Sorted, so a line removed twice shows as two neighbours.
    const auto twice = std::adjacent_find(removals.begin(), removals.end());
    if (twice != removals.end()) {
        const std::string message = fmt::format("Line {} is removed more than once.", *twice);
        fail(message, message);
    }
    std::int64_t lineCount = buffer.lineCount() - static_cast<std::int64_t>(removals.size());
    for (const auto& [line, content] : insertions) {
        if (line < 0 || line > lineCount) {
            const std::string message = fmt::format(
                "Cannot insert added line at {}: the buffer has {} lines at that point.", line, lineCount);
            fail(message, message);
        }
        ++lineCount;
    }
}

}  // namespace

void update(XCSourceTextBufferI& buffer, const FileChange& change) {
    const std::vector<TextRange> savedSelections = buffer.getSelections();
    buffer.removeSelections();

    std::vector<std::int64_t> removals;
    // The added lines stay in the change until they go into the buffer.
    std::vector<std::pair<std::int64_t, const std::string*>> insertions;
    for (const LineChange& line : change.selectedChange) {
        if (const auto* removed = std::get_if<LineChange::Removed>(&line.value())) {
            validate(buffer, removed->oldLine, removed->content, true);
            removals.push_back(removed->oldLine);
        } else if (const auto* unchanged = std::get_if<LineChange::Unchanged>(&line.value())) {
            validate(buffer, unchanged->oldLine, unchanged->content, false);
        } else if (const auto* added = std::get_if<LineChange::Added>(&line.value())) {
            insertions.emplace_back(added->newLine, &added->content);
        }
    }
    // Removing the highest index first leaves the ones still to remove in
    // place; inserting the lowest first puts each line above the next.
    // A change lists its lines in order, so both are mostly sorted already.
    if (std::is_sorted(removals.begin(), removals.end())) {
        std::reverse(removals.begin(), removals.end());
    } else {
        std::sort(removals.begin(), removals.end(), std::greater<>());
    }
    const auto byLine = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(insertions.begin(), insertions.end(), byLine))
        std::stable_sort(insertions.begin(), insertions.end(), byLine);
    validateEdits(buffer, removals, insertions);

    for (std::int64_t line : removals) buffer.removeLine(line);
    for (const auto& [line, content] : insertions) buffer.insert(*content, line);
    buffer.set(change.newSelections ? *change.newSelections : savedSelections);
}

}  // namespace tolvane::SourceModificationHelpers
