#pragma once
// Running a user-defined shortcut in the host app: the shortcut's shell
// command, with what is known of the editor handed to it as environment
// variables (each only when its source is known):
//
//   FILEPATH                   the focused tab's file
//   FILEPATH_FROM_GIT_ROOT     that file's path below its git repository's root
//   XCODE_PROJECT_PATH         the focused workspace
//   SELECTED_LINE_NUMBER_START the first editor's first selection, 1-based
//   SELECTED_LINE_NUMBER_END   (both or neither)
//
// The variables are the command's environment; no value is ever put into a
// command line.
#include "SharedValuesFoundation.h"
#include "ShellServiceInterface.h"
#include "XcodeObserverServiceInterface.h"

namespace tolvane {

// Runs `input.shellCommand` through the user's interactive shell with the
// variables above (its `shortcutId` is not used), logging the command and the
// variables. Throws what the shell service throws for the command, and an
// `AppError` "Command exited with code <status>: <stderr, or No error
// output>" when it ends with a status other than 0; its output is dropped.
//
// Blocks while it asks the observer and runs git and the command: call it
// from a task. Keeps nothing between calls.
void execute(const UserDefinedXcodeShortcutExecutionInput& input, XcodeObserver& xcodeObserver,
             ShellService& shellService);

}  // namespace tolvane
