#pragma once
// The diff engine (`FileDiff`): search/replace edit blocks, line diffs and
// character diffs through git, the three-way rebase and file changes built
// from any of them; its error `DiffError` and outcome `FileChangeDiff`; and
// applying a file change to an editor buffer (`SourceModificationHelpers::update`
// over `XCSourceTextBufferI`); and the highlighted presentation of a change
// (`getColoredDiff`, `getColoredCharacterDiff`, `createHighlightingTask`).
#include "CharacterDiff.h"
#include "DiffError.h"
#include "FileChangeDiff.h"
#include "GetFileChange.h"
#include "GitDiff.h"
#include "HighlightedDiff.h"
#include "Rebase.h"
#include "SearchReplace.h"
#include "SourceModificationHelpers.h"
#include "XCSourceTextBufferI.h"
