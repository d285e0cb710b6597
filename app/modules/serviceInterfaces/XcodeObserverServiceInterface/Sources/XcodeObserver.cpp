/*
 * Implements the queries every observer shares, using only the pure virtual operations. `state`
 * reads the publisher's current value; the other queries take that snapshot once and walk it, so
 * one call never mixes two states. The no-argument `focusedTabURL` picks a workspace with
 * `focusedWorkspace` and hands it to the workspace overload. That overload tries the tabs first,
 * then lists the workspace once.
 */
#include "XcodeObserver.h"

#include "LoggingServiceInterface.h"

#include <fmt/format.h>

namespace tolvane {

AXState<XcodeState> XcodeObserver::state() const { return statePublisher()->value(); }

std::optional<std::string> XcodeObserver::knownEditorContent(const std::filesystem::path& url) const {
    // `get` is null when nothing was observed, as for `unknown`; every query then answers none.
    AXState<XcodeState> current = state();
    const XcodeState* observed = current.get();
    if (!observed) return std::nullopt;
    for (const auto& instance : observed->xcodesState) {
        for (const auto& workspace : instance.workspaces) {
            for (const auto& tab : workspace.tabs) {
                // A tab with the path but no content is skipped, so a later tab can still answer.
                if (tab.knownPath == url && tab.lastKnownContent) return tab.lastKnownContent;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> XcodeObserver::focusedTabURL() {
    auto workspace = focusedWorkspace(state());
    // Returns before any logging, so a state without a focused workspace gives none silently.
    if (!workspace) return std::nullopt;
    return focusedTabURL(*workspace);
}

std::optional<std::filesystem::path> XcodeObserver::focusedTabURL(const XcodeWorkspaceState& workspace) {
    // Only the first focused tab is looked at; if it lacks a known path, the editor fall-back runs
    // instead of checking later tabs.
    for (const auto& tab : workspace.tabs) {
        if (!tab.isFocused) continue;
        if (tab.knownPath) return tab.knownPath;
        break;  // only the first focused tab counts
    }

    auto editor = focussedEditor(workspace);
    if (editor) {
        try {
            // Any exception from the listing is swallowed below, so a failing listing ends in the
            // log line like a missing match.
            ListFilesResult listed = listFiles(workspace.url);
            std::optional<std::filesystem::path> match;
            int matches = 0;
            for (const auto& file : listed.files) {
                // Compares the whole last path component exactly, so "/a/foo.swift" does not match
                // an editor named "Foo.swift".
                if (file.filename().string() == editor->fileName) {
                    match = file;
                    ++matches;
                }
            }
            // Two files of the same name, e.g. "/a/Foo.swift" and "/b/Foo.swift", are ambiguous
            // and give none.
            if (matches == 1) return match;
        } catch (...) {
            // Dropped: a listing that fails ends like one without a match.
        }
    }
    defaultLogger()->log(fmt::format("Could not find url for {} editor is nil? {}",
                                     editor ? editor->fileName : std::string("nil"), editor ? "false" : "true"));
    return std::nullopt;
}

ListFilesResult XcodeObserver::listFiles(const std::filesystem::path& url) { return listFiles(url, std::nullopt); }

}  // namespace tolvane
