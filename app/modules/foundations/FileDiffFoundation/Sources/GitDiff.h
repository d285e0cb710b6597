#pragma once
// Line diffs through git.
//
// The two texts (or two sets of files) are written to new temporary files,
// `git diff --no-index` compares them, and its unified diff is read back into
// the full list of line changes. Lines and offsets are those of the Unicode
// text model: a line ends after each line feed (after CR LF too), and offsets
// count characters (extended grapheme clusters).
//
// A typical call:
//
//   const std::string diff = FileDiff::getGitDiff(oldText, newText);
//   const std::vector<LineChange> lines = FileDiff::getLineChanges(oldText, newText, diff);
//
// Every operation blocks its calling thread while git runs and keeps no
// state; any number of threads may call them at once. Temporary files live in
// $TMPDIR (else /tmp), readable by this user only, and are gone when the call
// returns or throws.
#include "FileDiffTypesFoundation.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::FileDiff {

// git's unified diff of the two texts, from the first hunk header on (its
// file header left out), with its lines ending in line feeds and no line feed
// after the last; the empty text when the texts are equal. Empty lines are
// written to git marked (see the empty-line marker), so a text that ends with
// a line feed shows a last line without one.
// Throws `DiffError::message` when git cannot be run or fails (with git's
// error output as detail), `PosixError` when a temporary file cannot be made.
std::string getGitDiff(std::string_view oldContent, std::string_view newContent);

// Relative file path to file content.
using FileContents = std::map<std::string, std::string, std::less<>>;

// git's diff of two sets of files, from the first file's first hunk on; each
// further file keeps git's header lines, which name it by its path inside
// the folders "folder-0-<id>" and "folder-1-<id>". A path present in one set
// only shows as a file created or deleted.
// A key is a path inside its folder: "/" separates its parts, an absolute
// key is taken as inside the folder too, and "." and empty parts are
// skipped. A key with a ".." part, one that names no file, or two keys that
// name one file throw `DiffError::message` before anything is written.
// Otherwise throws as the two-text form.
std::string getGitDiff(const FileContents& oldContent, const FileContents& newContent);

// The full list of line changes of the two texts, read from `gitDiff`, the
// result of `getGitDiff` for the same two texts:
//   - every line of the new text once, as `added` or `unchanged`, in order,
//     with its offsets in the new text;
//   - every line that git shows as removed, as `removed`, where git shows it
//     (before the lines added in its place), with its offsets in the old
//     text.
// Contents come from the texts, never from the diff. A diff that does not
// fit the texts is never read past their line tables: a hunk header whose
// new start is not a decimal number skips its hunk, and a diff line whose
// line lies beyond its text adds nothing. Does not fail.
std::vector<LineChange> getLineChanges(std::string_view oldContent, std::string_view newContent,
                                       std::string_view gitDiff);

// Runs the command line through `/bin/zsh -c`, with this process's
// environment and working folder and standard input from /dev/null, and
// returns what it wrote to standard output (its standard error is dropped),
// trimmed of white space and line breaks at both ends; the empty text when
// that is not UTF-8. Returns once the output is closed, without waiting for
// the command to end or looking at its status; the process stand-in's
// reaper collects it. Throws `ProcessError` when the shell cannot be started
// or writes more than 64 MiB.
std::string runShellCommand(const std::string& commandLine);

}  // namespace tolvane::FileDiff
