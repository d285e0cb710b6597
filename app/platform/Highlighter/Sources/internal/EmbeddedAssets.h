#pragma once
// The scripts and stylesheet the program carries: highlight.js's files,
// fetched from the npm registry at build time and checked against their pinned
// hashes, and our own RegExpRewrite.js.
#include <string_view>

namespace tolvane::highlighting {

// highlight.min.js; NUL-terminated after its last byte.
std::string_view highlightJSScript();
// The package's styles/xcode.min.css.
std::string_view xcodeLightStylesheet();
// RegExpRewrite.js, run before highlight.js; NUL-terminated. Its value is the
// function (pattern, flags) -> pattern that the RegExp constructor applies.
std::string_view regExpRewriteScript();

}  // namespace tolvane::highlighting
