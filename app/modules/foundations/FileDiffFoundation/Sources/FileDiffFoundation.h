#pragma once
// The diff engine: search/replace edit blocks (`FileDiff`), its error
// `DiffError` and outcome `FileChangeDiff`, and applying a file change to an
// editor buffer (`SourceModificationHelpers::update` over
// `XCSourceTextBufferI`).
#include "DiffError.h"
#include "FileChangeDiff.h"
#include "SearchReplace.h"
#include "SourceModificationHelpers.h"
#include "XCSourceTextBufferI.h"
