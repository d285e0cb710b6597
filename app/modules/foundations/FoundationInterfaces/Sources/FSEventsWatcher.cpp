/*
 * Wraps a FileSystemEventStream that delivers raw records on the given queue. Each batch is turned
 * into FileSystemEvents, records that FileSystemEvent::make rejects are dropped, and the handler
 * is called only when something is left.
 */
#include "FSEventsWatcher.h"

#include "Dispatch.h"
#include "FileSystem.h"

namespace tolvane {

std::shared_ptr<FSEventsWatcher> FSEventsWatcher::create(const std::vector<std::string>& paths, std::uint32_t flags,
                                                         MainQueue& queue, EventHandler eventHandler,
                                                         std::chrono::nanoseconds latency) {
    // Token keeps construction inside create, so every watcher is owned by a shared_ptr that
    // bindWeak can observe.
    auto watcher = std::make_shared<FSEventsWatcher>(Token{}, std::move(eventHandler));
    // The stream does not keep the watcher alive: releasing the watcher ends
    // the stream.
    watcher->eventStream_ = FileSystemEventStream::create(
        paths, flags | FileSystemEventCreateFlag::useCFTypes, latency, queue,
        bindWeak(watcher, [](FSEventsWatcher& self, const std::vector<FileSystemEventRecord>& records) {
            std::vector<FileSystemEvent> events;
            events.reserve(records.size());
            for (const auto& record : records) {
                if (auto event = FileSystemEvent::make(record.path, record.flags, record.eventId)) {
                    events.push_back(std::move(*event));
                }
            }
            // A batch whose records were all rejected is not delivered.
            if (!events.empty()) self.eventHandler_(events);
        }));
    return watcher;
}

FSEventsWatcher::~FSEventsWatcher() { stop(); }

void FSEventsWatcher::start() { eventStream_->start(); }

// eventStream_ is null when the stream's creation threw, and the destructor still calls stop then.
void FSEventsWatcher::stop() {
    if (eventStream_) eventStream_->stop();
}

}  // namespace tolvane
