#include "SourceModificationHelpers.h"

#include "AppFoundation.h"
#include "LoggingServiceInterface.h"
#include "Unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace tolvane::SourceModificationHelpers {
namespace {

[[noreturn]] void fail(const std::string& logged, const std::string& thrown) {
    defaultLogger()->error(logged);
    throw AppError(thrown);
}

// Checks one removed or unchanged line against the buffer.
void validate(const XCSourceTextBufferI& buffer, std::int64_t oldLine, const std::string& content, bool removal) {
    std::string actual;
    try {
        actual = buffer.line(oldLine);
    } catch (...) {
        const std::string description = AnyError::current().localizedDescription();
        fail(fmt::format("Failed to read line {} from buffer for {} validation: {}", oldLine,
                         removal ? "removal" : "unchanged", description),
             fmt::format("Failed to read line {} from buffer: {}", oldLine, description));
    }
    const std::string_view expectedTrimmed = unicode::trimmingWhitespaceAndNewlines(content);
    const std::string_view actualTrimmed = unicode::trimmingWhitespaceAndNewlines(actual);
    if (unicode::canonicallyEqual(expectedTrimmed, actualTrimmed)) return;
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
// a line removed twice, and an added line outside 0 to the line count it
// meets after the removals and the insertions above it.
void validateEdits(const XCSourceTextBufferI& buffer, const std::vector<std::int64_t>& removals,
                   const std::vector<std::pair<std::int64_t, std::string>>& insertions) {
    std::set<std::int64_t> removed;
    for (std::int64_t line : removals) {
        if (!removed.insert(line).second) {
            const std::string message = fmt::format("Line {} is removed more than once.", line);
            fail(message, message);
        }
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
    std::vector<std::pair<std::int64_t, std::string>> insertions;
    for (const LineChange& line : change.selectedChange) {
        if (const auto* removed = std::get_if<LineChange::Removed>(&line.value())) {
            validate(buffer, removed->oldLine, removed->content, true);
            removals.push_back(removed->oldLine);
        } else if (const auto* unchanged = std::get_if<LineChange::Unchanged>(&line.value())) {
            validate(buffer, unchanged->oldLine, unchanged->content, false);
        } else if (const auto* added = std::get_if<LineChange::Added>(&line.value())) {
            insertions.emplace_back(added->newLine, added->content);
        }
    }
    // Removing the highest index first leaves the ones still to remove in
    // place; inserting the lowest first puts each line above the next.
    std::sort(removals.begin(), removals.end(), std::greater<>());
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    validateEdits(buffer, removals, insertions);

    for (std::int64_t line : removals) buffer.removeLine(line);
    for (const auto& [line, content] : insertions) buffer.insert(content, line);
    buffer.set(change.newSelections ? *change.newSelections : savedSelections);
}

}  // namespace tolvane::SourceModificationHelpers
