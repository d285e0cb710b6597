#pragma once
// The extension's own code: the principal class and its command list, the
// command base, the internal command, the shortcut commands, the buffer
// adapter, and the client of the host app's local server.
#include "CommandType.h"
#include "ExtensionServices.h"
#include "KivCommand.h"
#include "LocalServer.h"
#include "SourceEditorExtension.h"
#include "UserDefinedXcodeShortcutCommands.h"
#include "XCSourceTextBufferAdapter.h"
#include "XcodeExtensionError.h"
