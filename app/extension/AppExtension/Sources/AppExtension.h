#pragma once
// The extension's own module: its dependency scope and its file manager.
#include "AppExtensionScope.h"
#include "SandboxedFileManager.h"
