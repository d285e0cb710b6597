#pragma once
// `MockXcodeObserver`: the Xcode observer for tests. Its state is whatever
// the test sends through `mutableStatePublisher()`; the three file operations
// call handlers the test may replace at any time (by default: reading content
// and listing files throw, filtering keeps every file). Built over a file
// manager, its content handler gives a tab's last known content or else reads
// the file as UTF-8; that handler holds the mock weakly.
//
// Safe to use from any thread. Handlers are read under the mock's lock and
// called after it is released, so a handler may itself read or replace
// handlers. Replacing a handler is one locked step; an in-place change (read,
// then replace) is two, and can lose a replacement made in between.
#include "FoundationInterfaces.h"
#include "Reactive.h"
#include "XcodeObserver.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class MockXcodeObserver final : public XcodeObserver, public std::enable_shared_from_this<MockXcodeObserver> {
    struct Token {};

public:
    using GetContentHandler = std::function<std::string(const std::filesystem::path& url)>;
    using ListFilesHandler =
        std::function<ListFilesResult(const std::filesystem::path& url, std::optional<double> debounce)>;
    using FilterIgnoredFilesHandler = std::function<std::vector<std::filesystem::path>(
        const std::vector<std::filesystem::path>& files, const std::filesystem::path& root)>;

    static std::shared_ptr<MockXcodeObserver> create(AXState<XcodeState> state);
    // Reads content through `fileManager` where no tab knows it; a file that
    // cannot be read throws "Could not read content of <path>".
    static std::shared_ptr<MockXcodeObserver> create(AXState<XcodeState> state,
                                                     std::shared_ptr<FileManagerI> fileManager);

    MockXcodeObserver(Token, AXState<XcodeState> state);

    // The state; send a value through it to change the observed state.
    const CurrentValueSubject<AXState<XcodeState>, Never>& mutableStatePublisher() const { return state_; }

    GetContentHandler onGetContent() const;
    void setOnGetContent(GetContentHandler handler);
    ListFilesHandler onListFiles() const;
    void setOnListFiles(ListFilesHandler handler);
    FilterIgnoredFilesHandler onFilterIgnoredFiles() const;
    void setOnFilterIgnoredFiles(FilterIgnoredFilesHandler handler);

    // A new view on each call, agreeing with the subject on the latest state.
    std::shared_ptr<ReadonlyCurrentValueSubject<AXState<XcodeState>>> statePublisher() const override;
    // `applicationActivated` once to each subscriber, then the end.
    AnyPublisher<AXNotification, Never> axNotifications() const override;
    std::string getContent(const std::filesystem::path& url) override;
    using XcodeObserver::listFiles;
    ListFilesResult listFiles(const std::filesystem::path& url, std::optional<double> debounce) override;
    std::vector<std::filesystem::path> filterIgnoredFiles(const std::vector<std::filesystem::path>& files,
                                                          const std::filesystem::path& root) override;

private:
    struct InternalState {
        GetContentHandler onGetContent;
        ListFilesHandler onListFiles;
        FilterIgnoredFilesHandler onFilterIgnoredFiles;
    };

    CurrentValueSubject<AXState<XcodeState>, Never> state_;
    Atomic<InternalState> internalState_;
};

}  // namespace tolvane
