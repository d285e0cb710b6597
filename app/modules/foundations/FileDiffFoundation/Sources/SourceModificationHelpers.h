#pragma once
// Applying a proposed file change to an editor buffer.
#include "FileDiffTypesFoundation.h"
#include "XCSourceTextBufferI.h"

namespace tolvane::SourceModificationHelpers {

// Applies the change's line changes to the buffer and sets its selections.
//
// Saves and clears the selections, then checks every removed and unchanged
// line against the buffer line at its `oldLine`, both trimmed of white space
// and line ends at either end and compared as canonically equivalent text.
// It also refuses a line removed twice and an added line whose `newLine`
// will not fit the buffer (0 to the line count it meets after the removals
// and the insertions above it). Only when every check holds does it remove
// the removed lines from the bottom up, insert the added lines from the top
// down (by ascending `newLine`, in list order on ties), and set the change's
// new selections, or else the saved ones, unmoved.
//
// A failure is logged through `defaultLogger()` and thrown as an `AppError`;
// the buffer's lines are then untouched and its selections stay cleared.
// Synchronous, on the caller's thread.
void update(XCSourceTextBufferI& buffer, const FileChange& change);

}  // namespace tolvane::SourceModificationHelpers
