#pragma once
// What the host app's observer sees of Xcode: the running Xcode processes,
// the workspace windows of each, their editors and tabs, and the selections
// of an editor; beside them the kinds of workspace and the result of listing
// a workspace's files.
//
// Plain values, built from all their fields and compared field by field
// (elements by the identity of `AnyAXUIElement`); copies share their
// elements. Lists keep the observer's order: the first Xcode of
// `xcodesState` is the one the queries below treat as focused. URLs are file
// paths. Safe to copy to and read on any thread.
#include "AXState.h"
#include "AccessibilityFoundation.h"
#include "CursorPosition.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct XcodeEditorState {
    AnyAXUIElement axElement;
    std::string fileName;
    bool isFocused = false;
    std::string content;
    // In the editor's order; a caret is an empty range.
    std::vector<CursorRange> selections;
    std::vector<std::string> compilerMessages;

    friend bool operator==(const XcodeEditorState&, const XcodeEditorState&) = default;
};

struct XcodeWorkspaceState {
    struct Tab {
        std::string fileName;
        bool isFocused = false;
        // The file behind the tab, when the observer knows it.
        std::optional<std::filesystem::path> knownPath;
        std::optional<std::string> lastKnownContent;

        friend bool operator==(const Tab&, const Tab&) = default;
    };

    AnyAXUIElement axElement;
    std::filesystem::path url;
    std::vector<XcodeEditorState> editors;
    bool isFocused = false;
    std::optional<std::filesystem::path> document;
    std::vector<Tab> tabs;

    friend bool operator==(const XcodeWorkspaceState&, const XcodeWorkspaceState&) = default;
};

struct XcodeAppState {
    std::int32_t processIdentifier = 0;
    bool isActive = false;
    std::vector<XcodeWorkspaceState> workspaces;

    friend bool operator==(const XcodeAppState&, const XcodeAppState&) = default;
};

struct XcodeState {
    std::optional<std::int32_t> activeApplicationProcessIdentifier;
    std::optional<std::int32_t> previousApplicationProcessIdentifier;
    // One entry per running Xcode; the first is the focused one.
    std::vector<XcodeAppState> xcodesState;

    friend bool operator==(const XcodeState&, const XcodeState&) = default;
};

// The focus rules; each gives nothing for `unknown` and `missingAXPermission`.

// The first Xcode marked active.
std::optional<XcodeAppState> activeInstance(const AXState<XcodeState>& state);
// The first Xcode, active or not.
std::optional<XcodeAppState> focusedInstance(const AXState<XcodeState>& state);
// The focused Xcode's first workspace marked focused, else its first one.
std::optional<XcodeWorkspaceState> focusedWorkspace(const AXState<XcodeState>& state);
// The focused workspace's `focussedEditor`.
std::optional<XcodeEditorState> focussedEditor(const AXState<XcodeState>& state);
// The first editor marked focused; no fall-back to the first editor.
std::optional<XcodeEditorState> focussedEditor(const XcodeWorkspaceState& workspace);

enum class WorkspaceType { xcodeProject, swiftPackage, directory };

// The files of a workspace as the observer lists them. Not comparable.
struct ListFilesResult {
    std::vector<std::filesystem::path> files;
    WorkspaceType workspaceType = WorkspaceType::directory;
    std::filesystem::path workspaceRoot;
};

}  // namespace tolvane
