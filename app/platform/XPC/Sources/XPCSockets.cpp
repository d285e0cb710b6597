/*
 * Thin wrappers over POSIX socket calls. They read the kernel's peer credentials, bound how long a
 * send may block, connect to a socket file with retries on EINTR, and write error text to one log
 * channel.
 */
#include "internal/XPCSockets.h"

#include "Bundles.h"
#include "SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane::xpc {

namespace {

// Ten seconds, applied as SO_SNDTIMEO.
constexpr timeval writeStallLimit{10, 0};

}  // namespace

std::optional<XPCPeerCredentials> peerCredentialsOf(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The length check also rejects a shorter record than a full ucred.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
        return std::nullopt;
    }
    return XPCPeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

// Once this is set, a send blocked on a peer that does not read returns an error after ten seconds
// instead of waiting indefinitely.
void limitWriteStalls(int socket) {
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &writeStallLimit, sizeof writeStallLimit);
}

std::expected<int, std::string> connectToSocketFile(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Rejects paths that leave no room for the terminating NUL.
    if (path.size() >= sizeof address.sun_path) return std::unexpected("the socket path is too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    int result;
    // A connect interrupted by a signal is retried rather than reported.
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is captured before close, which may overwrite it.
        std::string reason = std::strerror(errno);
        ::close(fd);
        return std::unexpected(std::move(reason));
    }
    return fd;
}

void logXPCError(std::string_view text) {
    // The channel is built once on first use and falls back to a fixed identifier when the main
    // bundle has none.
    static const LogChannel channel(Bundle::main().bundleIdentifier().value_or("dev.quorin.tolvane"), "XPC");
    channel.write(LogEntryType::error, text);
}

}  // namespace tolvane::xpc
