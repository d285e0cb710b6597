#pragma once
// The highlight.js files the program carries, fetched from the npm registry
// at build time and checked against their pinned hashes.
#include <string_view>

namespace tolvane::highlighting {

// highlight.min.js; NUL-terminated after its last byte.
std::string_view highlightJSScript();
// The package's styles/xcode.min.css.
std::string_view xcodeLightStylesheet();

}  // namespace tolvane::highlighting
