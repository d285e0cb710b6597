#pragma once
// A proposed edit of one file as a `FileChangeDiff`: the old text, the new
// text and every line of both as the line diff lists them.
//
// Each blocks its calling thread while git runs and keeps no state; any
// thread may call them. Errors of parsing and applying the blocks and of the
// git diff are passed on as they are (`DiffError`; `PosixError` for a
// temporary file).
#include "FileChangeDiff.h"
#include "SearchReplace.h"

#include <string_view>
#include <vector>

namespace tolvane::FileDiff {

// The search/replace block text parsed against and applied to the file
// content, then diffed against it.
FileChangeDiff getFileChangeApplying(std::string_view blockText, std::string_view fileContent);

// The blocks applied to the file content, then diffed against it.
FileChangeDiff getFileChangeApplying(const std::vector<SearchReplace>& blocks, std::string_view fileContent);

// The two texts as they are, diffed.
FileChangeDiff getFileChangeChanging(std::string_view oldContent, std::string_view newContent);

}  // namespace tolvane::FileDiff
