/*
 * Funnels every entry point into getFileChangeChanging: block text is parsed into blocks, the
 * blocks are applied to give the new text, and git diffs the two texts.
 */
#include "GetFileChange.h"

#include "GitDiff.h"

namespace tolvane::FileDiff {

FileChangeDiff getFileChangeApplying(std::string_view blockText, std::string_view fileContent) {
    return getFileChangeApplying(parse(blockText, fileContent), fileContent);
}

FileChangeDiff getFileChangeApplying(const std::vector<SearchReplace>& blocks, std::string_view fileContent) {
    return getFileChangeChanging(fileContent, apply(blocks, fileContent));
}

FileChangeDiff getFileChangeChanging(std::string_view oldContent, std::string_view newContent) {
    // The diff is read back against the same two texts it came from, and both texts are copied
    // into the result.
    const std::string diff = getGitDiff(oldContent, newContent);
    return FileChangeDiff(std::string(oldContent), std::string(newContent),
                          getLineChanges(oldContent, newContent, diff));
}

}  // namespace tolvane::FileDiff
