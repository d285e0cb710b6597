/*
 * Places three files supplied by the build into read-only data with assembler directives and hands
 * out each one as a string_view running from its start symbol to its end symbol.
 */
#include "EmbeddedAssets.h"

// The files are assembled into read-only data; the build passes their paths.
#define KIV_EMBED(symbol, path)                  \
    __asm__(".section .rodata\n"                 \
            ".balign 16\n"                       \
            ".global " #symbol "\n"              \
            #symbol ":\n"                        \
            ".incbin \"" path "\"\n"             \
            ".global " #symbol "End\n"           \
            #symbol "End:\n"                     \
            ".byte 0\n"                          \
            ".previous\n")

// Each file gets a start label, an End label right after its last byte, and one zero byte past
// End. That byte lies outside the view but leaves the data NUL-terminated.
KIV_EMBED(kivHighlightJSScript, KIV_HIGHLIGHTJS_SCRIPT);
KIV_EMBED(kivXcodeLightStylesheet, KIV_HIGHLIGHTJS_XCODE_STYLESHEET);
KIV_EMBED(kivRegExpRewriteScript, KIV_REGEXP_REWRITE_SCRIPT);

// Declared extern "C" so the names match the unmangled labels the assembler defines.
extern "C" const char kivHighlightJSScript[];
extern "C" const char kivHighlightJSScriptEnd[];
extern "C" const char kivXcodeLightStylesheet[];
extern "C" const char kivXcodeLightStylesheetEnd[];
extern "C" const char kivRegExpRewriteScript[];
extern "C" const char kivRegExpRewriteScriptEnd[];

namespace tolvane::highlighting {

// The length is End minus start, so the trailing zero byte is not counted.
std::string_view highlightJSScript() {
    return {kivHighlightJSScript, static_cast<std::size_t>(kivHighlightJSScriptEnd - kivHighlightJSScript)};
}

std::string_view xcodeLightStylesheet() {
    return {kivXcodeLightStylesheet,
            static_cast<std::size_t>(kivXcodeLightStylesheetEnd - kivXcodeLightStylesheet)};
}

std::string_view regExpRewriteScript() {
    return {kivRegExpRewriteScript, static_cast<std::size_t>(kivRegExpRewriteScriptEnd - kivRegExpRewriteScript)};
}

}  // namespace tolvane::highlighting
