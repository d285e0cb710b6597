#pragma once
// A plain editor buffer held in memory: a list of line elements and a list
// of selections, with a record of every edit in the order made, so tests can
// check what was changed and in which order. Used from one thread.
#include "FileDiffFoundation.h"

#include <string>
#include <vector>

namespace tolvane::testing {

class InMemoryTextBuffer final : public XCSourceTextBufferI {
public:
    explicit InMemoryTextBuffer(std::vector<std::string> lines, std::vector<TextRange> selections = {});

    std::string completeBuffer() const override;
    void insert(const std::string& line, std::int64_t at) override;
    void removeLine(std::int64_t at) override;
    // Throws `AppError` "Index <i> is out of range for <n> lines." outside.
    std::string line(std::int64_t at) const override;
    std::vector<TextRange> getSelections() const override { return selections_; }
    void removeSelections() override { selections_.clear(); }
    void set(const std::vector<TextRange>& selections) override;
    std::int64_t lineCount() const override { return static_cast<std::int64_t>(lines_.size()); }

    const std::vector<std::string>& lines() const { return lines_; }
    // "removeLine(<i>)" and "insert(<i>)", in the order made.
    const std::vector<std::string>& edits() const { return edits_; }

private:
    void checkIndex(std::int64_t at, std::int64_t limit) const;

    std::vector<std::string> lines_;
    std::vector<TextRange> selections_;
    std::vector<std::string> edits_;
};

}  // namespace tolvane::testing
