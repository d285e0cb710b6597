#pragma once
// The syntax highlighter: highlight.js 11 (its single-file browser build,
// embedded in the program) run in JavaScriptCore.
//
// A JavaScript context serves one thread at a time, so the highlighter keeps a
// few warm contexts, each in its own virtual machine: concurrent calls (the
// old and the new text of a change) run at once, each on a context of its
// own, and a call beyond `maximumContexts` waits for one to come free.
// Contexts are made on first need (tens of milliseconds each) and kept for
// the highlighter's life. highlight.js's patterns reach the engine in forms
// its regular-expression JIT compiles (internal/RegExpRewrite.js).
//
// Only programs that highlight link this library: it is the one user of
// JavaScriptCore, which an executable that never calls it does not load.
//
// Safe to call from any thread.
#include "SyntaxHighlighter.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace tolvane {

class JavaScriptHighlighter final : public SyntaxHighlighter {
public:
    struct Options {
        std::size_t maximumContexts = 2;
        // A highlight running longer is stopped and fails (no input hangs
        // the caller for ever).
        std::chrono::milliseconds timeLimit = std::chrono::seconds(60);
    };
    // Texts larger than this are refused.
    static constexpr std::size_t maximumTextSize = 16 * 1024 * 1024;

    JavaScriptHighlighter();
    explicit JavaScriptHighlighter(Options options);
    ~JavaScriptHighlighter() override;

    // Runs highlight.js with `ignoreIllegals`. An unknown language, or
    // anything the engine throws, is a HighlightError naming it.
    AttributedString highlight(std::string_view text, std::string_view language, const HighlightColors& colors,
                               std::stop_token stop = {}) override;

    std::vector<std::string> languages() override;

    // The highlight.js version the program carries ("11.12.0").
    static std::string_view libraryVersion();

private:
    class ContextPool;
    std::unique_ptr<ContextPool> pool_;
};

}  // namespace tolvane
