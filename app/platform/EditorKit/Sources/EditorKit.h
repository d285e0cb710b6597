#pragma once
// Stand-in for the editor's extension kit. The extension's side: the text
// buffer, commands and their invocation, the principal class with its
// command definitions, the runtime's classes by name and the entry point.
// Both sides: the channel between the editor and an extension's process and
// what is said on it.
#include "ClassRegistry.h"
#include "EditorProtocol.h"
#include "FrameChannel.h"
#include "XCSourceEditorCommand.h"
#include "XCSourceEditorExtension.h"
#include "XCSourceEditorExtensionMain.h"
#include "XCSourceTextBuffer.h"
