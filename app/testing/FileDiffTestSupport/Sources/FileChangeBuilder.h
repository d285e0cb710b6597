#pragma once
// File changes for tests, demos and benchmarks, written the way the host app
// would send them: every line of the old text listed, each either unchanged
// or removed and replaced by new lines.
#include "FileDiffFoundation.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

// Replaces the old lines named in `replacements` (by 0-based line number)
// with the lines given for each (their line ends included; none removes the
// line); every other line stays. Line numbers and character ranges are those
// of the old and the new text.
FileChange fileChangeReplacingLines(std::string_view oldText,
                                    const std::map<std::int64_t, std::vector<std::string>>& replacements,
                                    std::string filePath = "file:///tmp/Sample.swift", std::string id = "change-1");

}  // namespace tolvane::testing
