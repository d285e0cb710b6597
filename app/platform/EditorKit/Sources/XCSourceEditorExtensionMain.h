#pragma once
// The extension kit's entry point: what runs when the editor starts an
// extension's process.
//
// The editor starts the extension's program with the argument
// "--editor-channel <descriptor>", its end of a socket pair (see
// `FrameChannel` and `EditorProtocol.h`). The entry point reads the principal
// class's name from the main bundle's Info.plist (NSExtension →
// NSExtensionPrincipalClass), creates it from the class registry and runs the
// main queue on the calling thread. There it tells the extension that it has
// launched; then a thread of the editor's calls reads each call and answers
// it in turn, as the editor calls an extension on a thread of its own (a
// command's `perform` returns at once). A command is created from its class
// name for each run and kept until it calls its completion handler; then the
// buffer goes back to the editor as it stands at that moment.
//
// When the editor closes the channel (status 0), or breaks its framing
// (status 1), the process ends through `endProcess`, which must not return:
// how a process with other threads running ends is the program's business.
// The function returns, with a status for `main`, only when the extension
// cannot start (no channel, no principal class); it says why on the log.
#include <functional>

namespace tolvane {

int XCSourceEditorExtensionMain(int argc, char** argv, std::function<void(int status)> endProcess);

}  // namespace tolvane
