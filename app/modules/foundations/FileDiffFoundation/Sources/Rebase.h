#pragma once
// Carrying a proposed change over to a file that has changed meanwhile,
// with git's three-way merge.
//
// Blocks its calling thread while git runs; keeps no state, so any number of
// threads may call it at once.
#include <string>
#include <string_view>

namespace tolvane::FileDiff {

// The current text with the change from `baselineContent` to
// `targetContent` merged in. Where the two changes collide, the text holds
// git's conflict markers ("<<<<<<< HEAD", "=======", ">>>>>>> suggestion"
// around the current and the target lines); that is a result, not an error.
//
// The merge runs in a repository of its own in a new temporary folder,
// readable by this user only and removed before the call returns or throws,
// with an identity of its own and neither commit signing nor hooks; the
// user's other git settings (a conflict style, say) take part.
//
// Throws `AppError` when git cannot be run, a step of the merge fails, or the
// merged file is not UTF-8 ("Failed to read the merged content."), and
// `PosixError` when a temporary item cannot be made or read.
std::string rebaseChange(std::string_view baselineContent, std::string_view currentContent,
                         std::string_view targetContent);

}  // namespace tolvane::FileDiff
