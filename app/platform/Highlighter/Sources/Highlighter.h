#pragma once
// The syntax highlighter stand-in: colour sets, the highlighter interface and
// the highlight.js highlighter that runs in JavaScriptCore.
#include "HighlightColors.h"
#include "JavaScriptHighlighter.h"
#include "SyntaxHighlighter.h"
