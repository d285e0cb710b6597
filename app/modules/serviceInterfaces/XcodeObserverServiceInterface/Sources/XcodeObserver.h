#pragma once
// `XcodeObserver`: how the host app's observer of Xcode serves the rest of
// the system. It publishes the observed state and the accessibility
// notifications it sees, reads file contents, and lists and filters a
// workspace's files. The live observer belongs to the host app;
// `MockXcodeObserver` is the one for tests.
//
// On top of the five operations every observer has the same derived queries
// (`state`, `knownEditorContent`, `focusedTabURL`, `listFiles(url)`), built
// only from them. The queries hold no lock and keep nothing between calls;
// each reads the state afresh, so a caller that needs one consistent view
// keeps the state it got.
//
// Implementations are safe to use from any thread. The operations the
// design calls asynchronous (`listFiles`, `filterIgnoredFiles`,
// `focusedTabURL`) block their caller: call them from a task, never from the
// main thread. An implementation that overrides `listFiles` brings the
// derived overload back with `using XcodeObserver::listFiles;`.
#include "AXState.h"
#include "AccessibilityFoundation.h"
#include "AppsActivationState.h"
#include "ConcurrencyFoundation.h"
#include "Reactive.h"
#include "XcodeState.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class XcodeObserver {
public:
    XcodeObserver() = default;
    XcodeObserver(const XcodeObserver&) = delete;
    XcodeObserver& operator=(const XcodeObserver&) = delete;
    virtual ~XcodeObserver() = default;

    // Always holds the current observed state and delivers each new one.
    virtual std::shared_ptr<ReadonlyCurrentValueSubject<AXState<XcodeState>>> statePublisher() const = 0;
    // The accessibility notifications the observer receives.
    virtual AnyPublisher<AXNotification, Never> axNotifications() const = 0;
    // The text of the file at `url`; throws when it cannot be had.
    virtual std::string getContent(const std::filesystem::path& url) = 0;
    // The files of the workspace at `url`, with its kind and root. Blocks.
    virtual ListFilesResult listFiles(const std::filesystem::path& url, std::optional<double> debounce) = 0;
    // `files` without those that count as ignored in the workspace rooted at
    // `root`. Blocks; never throws.
    virtual std::vector<std::filesystem::path> filterIgnoredFiles(const std::vector<std::filesystem::path>& files,
                                                                  const std::filesystem::path& root) = 0;

    // The current value of `statePublisher`.
    AXState<XcodeState> state() const;

    // The last known content of the first tab, in the order of instances,
    // workspaces and tabs, whose known path is `url` and whose content is
    // known.
    std::optional<std::string> knownEditorContent(const std::filesystem::path& url) const;

    // The file of the focused tab of the focused workspace, as
    // `focusedTabURL(in:)`; none at once, unlogged, without a focused
    // workspace.
    std::optional<std::filesystem::path> focusedTabURL();

    // The known path of the workspace's first focused tab; failing that, the
    // one listed file named as the focused editor. Every failure gives none
    // and logs "Could not find url for <file name or nil> editor is nil?
    // <true|false>". Asks for the listing at most once.
    std::optional<std::filesystem::path> focusedTabURL(const XcodeWorkspaceState& workspace);

    // `listFiles(url, debounce)` without a debounce.
    ListFilesResult listFiles(const std::filesystem::path& url);
};

// Dependency scopes that offer the observer, the activation state and
// whether the host app is active.
class XcodeObserverProviding {
public:
    virtual ~XcodeObserverProviding() = default;
    virtual std::shared_ptr<XcodeObserver> xcodeObserver() = 0;
};

class AppsActivationStateProviding {
public:
    virtual ~AppsActivationStateProviding() = default;
    virtual std::shared_ptr<ReadonlyCurrentValueSubject<AppsActivationState>> appsActivationState() = 0;
};

class IsHostAppActiveProviding {
public:
    virtual ~IsHostAppActiveProviding() = default;
    virtual bool isHostAppActive() = 0;
};

}  // namespace tolvane
