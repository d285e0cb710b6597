/*
 * Turns a watcher report into an event, dropping the history-done marker.
 */
#include "FileSystemEvent.h"

#include "FileSystem.h"

namespace tolvane {

std::optional<FileSystemEvent> FileSystemEvent::make(std::string path, std::uint32_t flags, std::uint64_t eventId) {
    if (flags & FileSystemEventFlag::historyDone) return std::nullopt;
    // Braces follow field order: path, eventId, flags.
    return FileSystemEvent{std::move(path), eventId, flags};
}

}  // namespace tolvane
