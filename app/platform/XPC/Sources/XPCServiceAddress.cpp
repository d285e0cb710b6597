/*
 * Builds and checks the socket path of a service. It makes sure the runtime folder under
 * XDG_RUNTIME_DIR exists as a directory owned by this user with no group or other permission bits,
 * then appends a validated service name. Every failure throws `XPCServiceError`.
 */
#include "XPCServiceAddress.h"

#include "XPCErrors.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void unsafe(std::string message) {
    throw XPCServiceError(XPCServiceError::Code::runtimeFolderUnsafe, std::move(message));
}

}  // namespace

fs::path xpcRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative variable is rejected before anything is created.
    if (!runtime || runtime[0] != '/') unsafe("XDG_RUNTIME_DIR is not set to an absolute folder");
    fs::path folder = fs::path(runtime) / "tolvane-xpc";
    // EEXIST is tolerated because an existing folder still goes through the checks below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        unsafe(fmt::format("Could not make the folder {}: {}", folder.string(), std::strerror(errno)));
    }
    struct stat info {};
    // lstat, so a symlink in place of the folder fails the S_ISDIR test.
    if (::lstat(folder.c_str(), &info) != 0) {
        unsafe(fmt::format("Could not inspect the folder {}: {}", folder.string(), std::strerror(errno)));
    }
    // Any group or other bit fails the check: mode 0750 is refused because 0750 & 077 is 050.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        unsafe(fmt::format("The folder {} is not a private folder of this user (mode {:o}, owner {})",
                           folder.string(), info.st_mode & 07777, info.st_uid));
    }
    return folder;
}

fs::path xpcSocketPath(std::string_view serviceName) {
    // A leading '.' also excludes "." and "..", and refusing '/' keeps the name to a single path
    // component.
    if (serviceName.empty() || serviceName.front() == '.' || serviceName.find('/') != std::string_view::npos ||
        serviceName.find('\0') != std::string_view::npos) {
        throw XPCServiceError(XPCServiceError::Code::invalidServiceName,
                              fmt::format("\"{}\" cannot name a service", serviceName));
    }
    fs::path path = xpcRuntimeFolder() / std::string(serviceName);
    // The size excludes the terminating NUL, so >= leaves room for it; Linux's 108-byte sun_path
    // allows at most 107 characters.
    if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
        throw XPCServiceError(XPCServiceError::Code::invalidServiceName,
                              fmt::format("The socket path {} is too long", path.string()));
    }
    return path;
}

}  // namespace tolvane
