/*
 * Claims a service's Unix socket under an exclusive lock file and runs one thread that accepts
 * connections and hands each one to the delegate. Connections the delegate refuses are
 * invalidated. The caller and that thread share `State` behind one mutex. `resume` must run before
 * anything is accepted. `invalidate` wakes the thread through an eventfd, joins it, then unlinks
 * the socket and closes the descriptors.
 */
#include "XPCListener.h"

#include "XPCErrors.h"
#include "XPCServiceAddress.h"
#include "internal/XPCSockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The length of the queue of pending connections, passed to listen.
constexpr int backlog = 128;

[[noreturn]] void fail(XPCServiceError::Code code, std::string message) {
    throw XPCServiceError(code, std::move(message));
}

std::string lastError() { return std::strerror(errno); }

}  // namespace

// Every field is guarded by the mutex; the accepting thread takes it only to read the delegate.
struct XPCListener::State {
    std::mutex mutex;
    std::shared_ptr<XPCListenerDelegate> delegate;
    bool resumed = false;
    bool invalidated = false;
    fs::path socketPath;
    int listening = -1;
    int lock = -1;
    int wake = -1;  // an eventfd that ends the accepting thread
    std::thread acceptor;
};

// The private `Token` keeps construction to this function while still letting `make_shared` call
// the public constructor.
std::shared_ptr<XPCListener> XPCListener::create(std::string machServiceName) {
    return std::make_shared<XPCListener>(Token{}, std::move(machServiceName));
}

XPCListener::XPCListener(Token, std::string machServiceName)
    : serviceName_(std::move(machServiceName)), state_(std::make_shared<State>()) {}

// Dropping the listener therefore also wakes and joins the accepting thread and removes the socket
// file.
XPCListener::~XPCListener() { invalidate(); }

void XPCListener::setDelegate(std::shared_ptr<XPCListenerDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

fs::path XPCListener::socketPath() const {
    std::lock_guard lock(state_->mutex);
    return state_->socketPath;
}

// All of resume runs under the mutex, so a concurrent `invalidate` sees either no resumed state or
// the complete one.
void XPCListener::resume() {
    std::lock_guard guard(state_->mutex);
    if (state_->resumed || state_->invalidated) return;

    // May throw `runtimeFolderUnsafe` or `invalidServiceName` before any descriptor is opened.
    const fs::path path = xpcSocketPath(serviceName_);
    const fs::path lockPath = path.string() + ".lock";

    // Every listener of the service holds this lock while it lives.
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) fail(XPCServiceError::Code::socketFailure, fmt::format("Could not open {}: {}", lockPath.string(), lastError()));
    // With LOCK_NB, a second listener of the same service fails at once with `alreadyListening`
    // instead of blocking.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        fail(XPCServiceError::Code::alreadyListening,
             fmt::format("Another process is already listening for {}", serviceName_));
    }
    // Closing the descriptor drops the flock, so each failure path below gives the lock back.
    auto release = [&] { ::close(lock); };

    struct stat info {};
    // lstat does not follow links, so a symlink at the path counts as "not a socket".
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            release();
            fail(XPCServiceError::Code::socketFailure,
                 fmt::format("{} is in the way and is not a socket", path.string()));
        }
        // A successful connect means a live listener owns the file; only a failed connect lets the
        // file be treated as stale and unlinked.
        if (auto answered = xpc::connectToSocketFile(path.string())) {
            ::close(*answered);
            release();
            fail(XPCServiceError::Code::alreadyListening,
                 fmt::format("Another process already answers for {} on {}", serviceName_, path.string()));
        }
        ::unlink(path.c_str());  // stale: nobody answers
    }

    int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        release();
        fail(XPCServiceError::Code::socketFailure, fmt::format("Could not make a socket: {}", lastError()));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // xpcSocketPath already rejected paths that do not fit sun_path, so this copy, including the
    // NUL, fits.
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listening, backlog) != 0) {
        // errno is captured first because close and unlink may overwrite it.
        std::string reason = lastError();
        ::close(listening);
        ::unlink(path.c_str());
        release();
        fail(XPCServiceError::Code::socketFailure, fmt::format("Could not listen on {}: {}", path.string(), reason));
    }
    // The accepting thread polls this descriptor, and invalidate writes to it to wake that thread.
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        std::string reason = lastError();
        ::close(listening);
        ::unlink(path.c_str());
        release();
        fail(XPCServiceError::Code::socketFailure, fmt::format("Could not make an eventfd: {}", reason));
    }

    // State is filled in only after every step has succeeded, so a throwing resume leaves
    // `resumed` false and resume can be called again.
    state_->socketPath = path;
    state_->listening = listening;
    state_->lock = lock;
    state_->wake = wake;
    state_->resumed = true;
    // The descriptors are captured by value; `this` is captured for `serviceName_` and `state_`.
    state_->acceptor = std::thread([this, listening, wake] {
        pollfd watched[2] = {{listening, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            // Waits with no timeout; a poll interrupted by a signal simply retries.
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                xpc::logXPCError(fmt::format("The listener of {} stopped: {}", serviceName_, lastError()));
                return;
            }
            // The wake descriptor is checked first, so after invalidate the thread returns even
            // when connections are still pending.
            if (watched[1].revents) return;
            if (!watched[0].revents) continue;
            int socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) {
                // On descriptor or memory exhaustion, accept would fail again at once, so the
                // thread waits up to 100 ms on the wake descriptor alone and returns if invalidate
                // arrives.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: wait a little instead of spinning.
                    pollfd stop{wake, POLLIN, 0};
                    if (::poll(&stop, 1, 100) > 0) return;
                }
                continue;
            }
            // The delegate is copied under the mutex and called without it, so the delegate can
            // call `setDelegate` or `socketPath` without deadlocking.
            auto connection = XPCConnection::adopt(socket, serviceName_);
            std::shared_ptr<XPCListenerDelegate> delegate;
            {
                std::lock_guard lock(state_->mutex);
                delegate = state_->delegate;
            }
            // With no delegate set, every connection is refused.
            if (!delegate || !delegate->shouldAcceptNewConnection(*this, connection)) connection->invalidate();
        }
    });
}

// The thread is moved out under the lock and joined without it, because the thread itself takes
// the mutex to read the delegate.
void XPCListener::invalidate() {
    std::thread acceptor;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->invalidated) return;
        state_->invalidated = true;
        // A listener that was never resumed has no descriptors to close, but the invalidated flag
        // still makes any later resume do nothing.
        if (!state_->resumed) return;
        const std::uint64_t one = 1;
        // Writing 1 makes the eventfd counter nonzero, so the thread's poll reports it readable.
        [[maybe_unused]] auto written = ::write(state_->wake, &one, sizeof one);
        acceptor = std::move(state_->acceptor);
    }
    // Joining first means the thread never polls a descriptor that has already been closed.
    if (acceptor.joinable()) acceptor.join();
    // The socket is unlinked before the lock is closed, so a listener that takes the lock next
    // does not find this socket file still in place.
    std::lock_guard lock(state_->mutex);
    ::unlink(state_->socketPath.c_str());
    ::close(state_->listening);
    ::close(state_->wake);
    ::close(state_->lock);  // releases the listener lock
}

}  // namespace tolvane
