/*
 * One detached thread polls an eventfd for wake-ups and the inotify descriptor, moves kernel
 * events into a delivery queue under the mutex, and runs handlers and due timers with the mutex
 * released. Watches and timers share one `Client` record and one id counter: `clients` holds the
 * live registrations by id, `watches` groups watch clients by kernel watch descriptor, and
 * `timers` orders timer clients by deadline. Before changing registrations, callers on other
 * threads read the pending kernel events themselves. This matches each event to the registrations
 * that existed when the kernel queued it. Removing a client marks it ended, so its queued
 * deliveries are skipped, and then waits until the thread is not running it.
 */
#include "InotifyWatcher.h"

#include "FileErrors.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

// A registration: a watch (with a handler) or a timer (with a function).
struct Client {
    InotifyWatcher::Id id = 0;
    int wd = -1;  // -1 for timers and once the kernel watch is gone
    std::uint32_t mask = 0;
    InotifyWatcher::Handler handler;
    std::function<void()> fire;
    InotifyWatcher::Clock::time_point deadline;
    // Set on removal, or after a timer has fired; deliveries already queued for an ended client
    // are dropped.
    bool ended = false;
};

struct Delivery {
    std::shared_ptr<Client> client;
    InotifyWatcher::Event event;
};

}  // namespace

struct InotifyWatcher::State {
    std::mutex mutex;
    std::condition_variable deliveryEnded;
    int inotifyFd = -1;
    // The errno of a failed `inotify_init1`; every later `addWatch` throws with it.
    int initError = 0;
    int wakeFd = -1;
    // Several clients can share one descriptor, because `IN_MASK_ADD` merges their masks into the
    // inode's single kernel watch.
    std::unordered_map<int, std::vector<std::shared_ptr<Client>>> watches;
    std::unordered_map<Id, std::shared_ptr<Client>> clients;
    std::multimap<Clock::time_point, std::shared_ptr<Client>> timers;
    std::deque<Delivery> deliveries;
    // The client whose handler or function is running now, compared by address only.
    const Client* inFlight = nullptr;
    std::thread::id thread;
    bool paused = false;
    Id nextId = 1;
    std::uint64_t lastSequence = 0;
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    void wake() const {
        std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(wakeFd, &one, sizeof one);
    }

    // Moves every event the kernel has queued into `deliveries`, matched to
    // the registrations as they are now.
    void readEventsLocked() {
        if (inotifyFd < 0) return;
        for (;;) {
            // The descriptor is non-blocking, so an empty kernel queue makes `read` fail and ends
            // the loop; only EINTR retries.
            ssize_t length = ::read(inotifyFd, buffer.data(), buffer.size());
            if (length < 0 && errno == EINTR) continue;
            if (length <= 0) return;
            for (char* p = buffer.data(); p < buffer.data() + length;) {
                const auto* raw = reinterpret_cast<const inotify_event*>(p);
                // Each record is a header followed by `len` bytes of NUL-padded name, so the next
                // record starts after both.
                p += sizeof(inotify_event) + raw->len;
                Event event{raw->mask, raw->cookie, raw->len ? std::string(raw->name) : std::string(),
                            ++lastSequence};
                // An overflow concerns no single watch, so every watch client receives it; timers
                // have no handler and are skipped.
                if (raw->mask & IN_Q_OVERFLOW) {
                    for (const auto& [id, client] : clients) {
                        if (client->handler) deliveries.push_back({client, event});
                    }
                    continue;
                }
                auto watch = watches.find(raw->wd);
                if (watch == watches.end()) continue;
                // `IN_IGNORED` means the kernel watch is gone. Every client on it gets the event
                // whatever its mask, and gets `wd` -1 so that `removeWatch` skips the kernel call.
                bool ends = raw->mask & IN_IGNORED;
                for (const auto& client : watch->second) {
                    if (ends || (raw->mask & IN_UNMOUNT) || (raw->mask & client->mask)) {
                        deliveries.push_back({client, event});
                    }
                    if (ends) client->wd = -1;
                }
                if (ends) watches.erase(watch);
            }
        }
    }

    void queueDueTimersLocked() {
        auto now = Clock::now();
        while (!timers.empty() && timers.begin()->first <= now) {
            // Timer deliveries carry an empty event; the delivery loop calls `fire` because no
            // handler is set.
            deliveries.push_back({timers.begin()->second, {}});
            timers.erase(timers.begin());
        }
    }

    void deliverPending() {
        std::unique_lock lock(mutex);
        while (!deliveries.empty()) {
            Delivery delivery = std::move(deliveries.front());
            deliveries.pop_front();
            auto& client = *delivery.client;
            if (client.ended) continue;
            inFlight = &client;
            // Unlocked so that a handler may call `addWatch`, `removeWatch` or `runAt` without
            // deadlocking on this mutex.
            lock.unlock();
            if (client.handler) {
                client.handler(delivery.event);
            } else {
                client.fire();
            }
            lock.lock();
            inFlight = nullptr;
            // Timers fire once, so afterwards `cancelTimer` no longer finds this id.
            if (!client.handler) {
                client.ended = true;
                clients.erase(client.id);
            }
            // Wakes any `removeWatch` or `cancelTimer` waiting for `inFlight` to move off its
            // client.
            deliveryEnded.notify_all();
        }
    }

    void run() {
        {
            std::lock_guard lock(mutex);
            thread = std::this_thread::get_id();
        }
        for (;;) {
            deliverPending();
            int timeout = -1;
            bool reading = false;
            {
                std::lock_guard lock(mutex);
                reading = !paused && inotifyFd >= 0;
                if (!deliveries.empty()) {
                    // Deliveries can be queued by other threads between the loop's steps, so poll
                    // must return at once.
                    timeout = 0;
                } else if (!timers.empty()) {
                    // Rounded up so that poll never returns before the deadline and spins. For
                    // example, 1.2 ms left gives 2 ms, and a deadline already past gives 0.
                    // Without timers the timeout stays -1 and poll waits for a descriptor.
                    auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first - Clock::now());
                    timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
                }
            }
            // Poll ignores a descriptor of -1, so while reading is paused the kernel queue fills
            // up untouched.
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {reading ? inotifyFd : -1, POLLIN, 0}};
            ::poll(fds, 2, timeout);
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                // Draining the eventfd counter lets the next poll block again.
                [[maybe_unused]] auto ignored = ::read(wakeFd, &count, sizeof count);
            }
            std::lock_guard lock(mutex);
            if (!paused) readEventsLocked();
            queueDueTimersLocked();
        }
    }

    // Ends a registration of the kind asked for (a watch or a timer) and
    // returns it; null when there is none.
    std::shared_ptr<Client> endLocked(Id id, bool isWatch) {
        auto found = clients.find(id);
        // The kind check makes a timer id given to `removeWatch`, or a watch id given to
        // `cancelTimer`, a no-op.
        if (found == clients.end() || static_cast<bool>(found->second->handler) != isWatch) return nullptr;
        auto client = found->second;
        clients.erase(found);
        client->ended = true;
        return client;
    }

    // Reads what the kernel has queued, unlocks, and wakes the thread when
    // there is something to deliver. Returns the last sequence number read.
    std::uint64_t readEventsAndUnlock(std::unique_lock<std::mutex>& lock) {
        if (!paused) readEventsLocked();
        bool pending = !deliveries.empty();
        auto sequence = lastSequence;
        lock.unlock();
        if (pending) wake();
        return sequence;
    }

    void waitUntilNotRunning(std::unique_lock<std::mutex>& lock, const Client* client) {
        // On the watcher thread the client in flight may be the caller itself, so waiting would
        // never end.
        if (std::this_thread::get_id() == thread) return;
        deliveryEnded.wait(lock, [&] { return inFlight != client; });
    }
};

InotifyWatcher& InotifyWatcher::shared() {
    // Never destroyed: handlers may run while static objects are torn down.
    static auto* watcher = new InotifyWatcher();
    return *watcher;
}

InotifyWatcher::InotifyWatcher() : state_(std::make_shared<State>()) {
    state_->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The thread starts anyway; the failure only surfaces when `addWatch` is called.
    if (state_->inotifyFd < 0) state_->initError = errno;
    state_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The thread's own copy of `state_` keeps the state alive independently of the watcher object.
    std::thread([state = state_] { state->run(); }).detach();
}

InotifyWatcher::Id InotifyWatcher::addWatch(const std::filesystem::path& path, std::uint32_t mask, Handler handler) {
    std::unique_lock lock(state_->mutex);
    if (state_->inotifyFd < 0) {
        throw PosixError(state_->initError, "watch", path,
                         state_->initError == EMFILE
                             ? "the limit of inotify instances (fs.inotify.max_user_instances) is reached"
                             : "");
    }
    // Whatever the kernel queued so far belongs to the registrations made
    // before this one.
    if (!state_->paused) state_->readEventsLocked();
    // `IN_MASK_ADD` widens the inode's existing kernel mask instead of replacing bits that other
    // registrations rely on.
    int wd = ::inotify_add_watch(state_->inotifyFd, path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
        int error = errno;
        throw PosixError(error, "watch", path,
                         error == ENOSPC ? "the limit of watched folders (fs.inotify.max_user_watches) is reached"
                                         : "");
    }
    // The client is built only after the kernel accepted the watch, so a throw leaves no
    // registration behind.
    auto client = std::make_shared<Client>();
    client->id = state_->nextId++;
    client->wd = wd;
    client->mask = mask;
    client->handler = std::move(handler);
    state_->watches[wd].push_back(client);
    state_->clients.emplace(client->id, client);
    state_->readEventsAndUnlock(lock);
    return client->id;
}

void InotifyWatcher::removeWatch(Id id) {
    std::unique_lock lock(state_->mutex);
    auto client = state_->endLocked(id, true);
    if (!client) return;
    if (client->wd >= 0) {
        auto watch = state_->watches.find(client->wd);
        if (watch != state_->watches.end()) {
            std::erase(watch->second, client);
            // The kernel watch is removed only when the last client sharing it leaves.
            if (watch->second.empty()) {
                ::inotify_rm_watch(state_->inotifyFd, client->wd);
                state_->watches.erase(watch);
            }
        }
        client->wd = -1;
    }
    state_->waitUntilNotRunning(lock, client.get());
}

std::uint64_t InotifyWatcher::sequenceNow() {
    std::unique_lock lock(state_->mutex);
    return state_->readEventsAndUnlock(lock);
}

InotifyWatcher::Id InotifyWatcher::runAt(Clock::time_point deadline, std::function<void()> fn) {
    std::unique_lock lock(state_->mutex);
    auto client = std::make_shared<Client>();
    client->id = state_->nextId++;
    client->fire = std::move(fn);
    client->deadline = deadline;
    state_->clients.emplace(client->id, client);
    // Waking is needed only when this deadline comes first, because poll's timeout was computed
    // from the earliest one.
    bool earliest = state_->timers.empty() || deadline < state_->timers.begin()->first;
    state_->timers.emplace(deadline, client);
    lock.unlock();
    if (earliest) state_->wake();
    return client->id;
}

void InotifyWatcher::cancelTimer(Id id) {
    std::unique_lock lock(state_->mutex);
    auto client = state_->endLocked(id, false);
    if (!client) return;
    // Several timers can share a deadline; comparing pointers erases exactly this one.
    auto [first, last] = state_->timers.equal_range(client->deadline);
    for (auto it = first; it != last; ++it) {
        if (it->second == client) {
            state_->timers.erase(it);
            break;
        }
    }
    state_->waitUntilNotRunning(lock, client.get());
}

void InotifyWatcher::setReadingPausedForTesting(bool paused) {
    {
        std::lock_guard lock(state_->mutex);
        state_->paused = paused;
    }
    // The wake makes the loop recompute whether the inotify descriptor is polled.
    state_->wake();
}

}  // namespace tolvane
