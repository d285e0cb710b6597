/*
 * Inline builders of Xcode observation states for tests. Each builder fills the fields a test
 * rarely cares about with empty values, so a test states only file names, focus, paths and process
 * identifiers. The builders nest: editors and tabs go into a workspace, workspaces into an app
 * state, and app states into an observed AXState. Element handles carry only a readable id.
 */
#pragma once
// Small builders of Xcode states for tests (also those of other modules).
#include "XcodeObserverServiceInterface.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::testing {

// An element handle that is not an accessibility element, named `id`.
inline AnyAXUIElement elementNamed(std::string id) {
    // Every callback is a fixed no-op or constant, so elements differ only in their id.
    return AnyAXUIElement([] {}, [] { return std::nullopt; }, [] { return std::nullopt; }, [] { return 1; },
                          [](const Rect&) {}, std::move(id));
}

inline XcodeEditorState editorState(std::string fileName, bool isFocused, std::vector<CursorRange> selections = {}) {
    // Two editors with the same file name get the same element id. The text is empty and the
    // trailing member is default-initialized.
    return XcodeEditorState{elementNamed("editor:" + fileName), fileName, isFocused, "", std::move(selections), {}};
}

inline XcodeWorkspaceState::Tab tabState(std::string fileName, bool isFocused,
                                         std::optional<std::filesystem::path> knownPath = std::nullopt,
                                         std::optional<std::string> lastKnownContent = std::nullopt) {
    return XcodeWorkspaceState::Tab{std::move(fileName), isFocused, std::move(knownPath), std::move(lastKnownContent)};
}

inline XcodeWorkspaceState workspaceState(std::filesystem::path url, bool isFocused,
                                          std::vector<XcodeEditorState> editors = {},
                                          std::vector<XcodeWorkspaceState::Tab> tabs = {}) {
    // The element id is "workspace:" plus the path, so ids differ exactly when the paths do.
    return XcodeWorkspaceState{elementNamed("workspace:" + url.string()), url, std::move(editors), isFocused,
                               std::nullopt, std::move(tabs)};
}

inline XcodeAppState xcodeState(std::int32_t processIdentifier, bool isActive,
                                std::vector<XcodeWorkspaceState> workspaces) {
    return XcodeAppState{processIdentifier, isActive, std::move(workspaces)};
}

inline AXState<XcodeState> observed(std::vector<XcodeAppState> xcodes) {
    // The two leading fields of XcodeState stay unset; only the list of Xcode apps is filled.
    return AXState<XcodeState>::state(XcodeState{std::nullopt, std::nullopt, std::move(xcodes)});
}

// One Xcode with one focused workspace.
inline AXState<XcodeState> observedWorkspace(XcodeWorkspaceState workspace) {
    // Process 100, marked active, holding just this workspace.
    return observed({xcodeState(100, true, {std::move(workspace)})});
}

}  // namespace tolvane::testing
