/*
 * Sets up the mock's default handlers and the content handler backed by a file manager, and
 * forwards each file operation to whichever handler is current when the call is made. The three
 * handlers live together in internalState_, an Atomic. Each getter copies one handler out, and
 * each forwarding call runs that copy, so a replacement affects only later calls. statePublisher
 * gives a readonly view of state_, and axNotifications a single applicationActivated.
 */
#include "MockXcodeObserver.h"

#include "AppFoundation.h"
#include "Dispatch.h"

namespace tolvane {

// Token is private, so other code builds a mock only through `create`, which returns the
// shared_ptr that bindWeak needs.
MockXcodeObserver::MockXcodeObserver(Token, AXState<XcodeState> state)
    : state_(std::move(state)),
      internalState_(InternalState{
          .onGetContent = [](const std::filesystem::path&) -> std::string {
              throw AppError("Could not read content of file");
          },
          .onListFiles = [](const std::filesystem::path&, std::optional<double>) -> ListFilesResult {
              // By default getContent and listFiles throw AppError until a test sets a handler;
              // filtering returns the given list unchanged.
              throw AppError("Could not list files in workspace");
          },
          .onFilterIgnoredFiles = [](const std::vector<std::filesystem::path>& files,
                                     const std::filesystem::path&) { return files; },
      }) {}

std::shared_ptr<MockXcodeObserver> MockXcodeObserver::create(AXState<XcodeState> state) {
    return std::make_shared<MockXcodeObserver>(Token{}, std::move(state));
}

std::shared_ptr<MockXcodeObserver> MockXcodeObserver::create(AXState<XcodeState> state,
                                                             std::shared_ptr<FileManagerI> fileManager) {
    auto mock = create(std::move(state));
    // The handler is stored inside the mock and holds it only weakly. When the lookup yields
    // nothing, value_or(std::nullopt) flattens it to "no known content" and the file is read
    // instead.
    mock->setOnGetContent([knownContent = bindWeak(mock, &MockXcodeObserver::knownEditorContent),
                           fileManager](const std::filesystem::path& url) {
        if (auto known = knownContent(url).value_or(std::nullopt)) return *known;
        // A failed read of any exception type becomes an AppError that names the path.
        try {
            return fileManager->readContents(url, TextEncoding::utf8);
        } catch (...) {
            throw AppError("Could not read content of " + url.string());
        }
    });
    return mock;
}

MockXcodeObserver::GetContentHandler MockXcodeObserver::onGetContent() const {
    // Returns a copy, so a caller keeps the handler it read even if another is set meanwhile.
    return internalState_.get(&InternalState::onGetContent);
}
void MockXcodeObserver::setOnGetContent(GetContentHandler handler) {
    internalState_.set(&InternalState::onGetContent, std::move(handler));
}
MockXcodeObserver::ListFilesHandler MockXcodeObserver::onListFiles() const {
    return internalState_.get(&InternalState::onListFiles);
}
void MockXcodeObserver::setOnListFiles(ListFilesHandler handler) {
    internalState_.set(&InternalState::onListFiles, std::move(handler));
}
MockXcodeObserver::FilterIgnoredFilesHandler MockXcodeObserver::onFilterIgnoredFiles() const {
    return internalState_.get(&InternalState::onFilterIgnoredFiles);
}
void MockXcodeObserver::setOnFilterIgnoredFiles(FilterIgnoredFilesHandler handler) {
    internalState_.set(&InternalState::onFilterIgnoredFiles, std::move(handler));
}

std::shared_ptr<ReadonlyCurrentValueSubject<AXState<XcodeState>>> MockXcodeObserver::statePublisher() const {
    return readonly(state_);
}

AnyPublisher<AXNotification, Never> MockXcodeObserver::axNotifications() const {
    // A new Just on each call, so each subscriber gets its own single notification.
    return Just<AXNotification>(AXNotification::applicationActivated).eraseToAnyPublisher();
}

// The handler is read first and then called, so it runs outside internalState_'s lock and may
// itself read or set handlers.
std::string MockXcodeObserver::getContent(const std::filesystem::path& url) { return onGetContent()(url); }

ListFilesResult MockXcodeObserver::listFiles(const std::filesystem::path& url, std::optional<double> debounce) {
    return onListFiles()(url, debounce);
}

std::vector<std::filesystem::path> MockXcodeObserver::filterIgnoredFiles(
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& root) {
    return onFilterIgnoredFiles()(files, root);
}

}  // namespace tolvane
