#pragma once
// One change below a watched folder, as the file-system event watcher
// reports it: the item's path, the event's identifier and its flags.
//
// Several predicates may hold for one event: changes of one item within the
// watcher's latency are merged into one event.
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

struct FileSystemEvent {
    std::string path;
    std::uint64_t eventId = 0;
    std::uint32_t flags = 0;

    // The event for a reported change; none for the marker that ends a replay
    // of past events (the history-done flag), which is no change.
    static std::optional<FileSystemEvent> make(std::string path, std::uint32_t flags, std::uint64_t eventId);

    bool isCreated() const { return has(0x100); }
    bool isRemoved() const { return has(0x200); }
    bool isInodeMetadataModified() const { return has(0x400); }
    bool isRenamed() const { return has(0x800); }
    bool isModified() const { return has(0x1000); }
    bool isFile() const { return has(0x10000); }
    bool isDirectory() const { return has(0x20000); }
    // Events below `path` were lost (the watcher fell behind, or a new folder
    // could not be watched): whoever mirrors the tree must rescan it.
    bool mustScanSubDirectories() const { return has(0x1); }

    friend bool operator==(const FileSystemEvent&, const FileSystemEvent&) = default;

private:
    bool has(std::uint32_t bit) const { return (flags & bit) != 0; }
};

}  // namespace tolvane
