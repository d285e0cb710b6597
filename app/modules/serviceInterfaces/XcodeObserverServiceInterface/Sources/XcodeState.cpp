/*
 * Implements the focus rules over an observed `AXState<XcodeState>`. Each rule returns a copy of
 * the chosen element, or none when nothing was observed or nothing fits. The rules build on one
 * another: instance, then workspace, then editor.
 */
#include "XcodeState.h"

#include <algorithm>

namespace tolvane {

namespace {

template <typename T>
std::optional<T> firstFocused(const std::vector<T>& items) {
    // Uses the `isFocused` data member as the predicate, so `T` must have one.
    auto found = std::ranges::find_if(items, &T::isFocused);
    return found == items.end() ? std::nullopt : std::optional<T>(*found);
}

}  // namespace

std::optional<XcodeAppState> activeInstance(const AXState<XcodeState>& state) {
    const XcodeState* observed = state.get();
    if (!observed) return std::nullopt;
    auto found = std::ranges::find_if(observed->xcodesState, &XcodeAppState::isActive);
    return found == observed->xcodesState.end() ? std::nullopt : std::optional(*found);
}

std::optional<XcodeAppState> focusedInstance(const AXState<XcodeState>& state) {
    const XcodeState* observed = state.get();
    // Takes the first Xcode whether or not it is active, unlike `activeInstance`.
    if (!observed || observed->xcodesState.empty()) return std::nullopt;
    return observed->xcodesState.front();
}

std::optional<XcodeWorkspaceState> focusedWorkspace(const AXState<XcodeState>& state) {
    auto instance = focusedInstance(state);
    if (!instance || instance->workspaces.empty()) return std::nullopt;
    // Later Xcodes are never searched, even when the first one has no workspaces.
    if (auto focused = firstFocused(instance->workspaces)) return focused;
    return instance->workspaces.front();
}

std::optional<XcodeEditorState> focussedEditor(const AXState<XcodeState>& state) {
    auto workspace = focusedWorkspace(state);
    return workspace ? focussedEditor(*workspace) : std::nullopt;
}

std::optional<XcodeEditorState> focussedEditor(const XcodeWorkspaceState& workspace) {
    return firstFocused(workspace.editors);
}

}  // namespace tolvane
