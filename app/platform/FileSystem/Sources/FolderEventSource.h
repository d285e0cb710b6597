#pragma once
// Reports changes to the entries of one folder: the stand-in for a vnode
// event source (write, delete, rename) on a folder's descriptor.
//
// An event is an entry added, removed or renamed in the folder, or the folder
// itself deleted or moved. Writing into an existing file adds no entry, so it
// is not an event. Events that arrive while a handler call is still waiting
// on the queue are merged into that call. The source stays on the folder it
// was made for, also after that folder is moved or deleted.
//
// Thread safety: `cancel()` may be called from any thread. After it returns
// no new handler call begins (a call running on another thread may finish).
#include "MainQueue.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace tolvane {

class FolderEventSource {
    struct Token {};

public:
    struct State;

    // Starts watching `folder`; `handler` runs on `queue`, which must outlive
    // the source. Throws PosixError when the folder cannot be watched (it is
    // missing, unreadable, or the watch limit is reached).
    static std::shared_ptr<FolderEventSource> create(const std::filesystem::path& folder, MainQueue& queue,
                                                     std::function<void()> handler);

    FolderEventSource(Token, std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Cancels.
    ~FolderEventSource();
    FolderEventSource(const FolderEventSource&) = delete;
    FolderEventSource& operator=(const FolderEventSource&) = delete;

    // Stops the source and releases its watch. Idempotent.
    void cancel();

private:
    std::shared_ptr<State> state_;
};

}  // namespace tolvane
