#pragma once
// The user's Xcode colour theme: its record, the reader of theme files, where
// the current theme is found, and the highlighter stylesheet made from it.
#include "XcodeTheme.h"
#include "XcodeThemeController.h"
#include "XcodeThemeParser.h"
