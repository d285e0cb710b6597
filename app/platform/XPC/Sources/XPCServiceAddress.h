#pragma once
// Where a service's socket lives: `$XDG_RUNTIME_DIR/tolvane-xpc/<service>`.
//
// The folder is private: made with mode 0700 when missing, and used only when
// it is a real folder (not a link) of this user with no access for others.
// Listeners and clients both check it, so nobody else can plant a socket for
// a client to talk to or read a listener's. Safe to call from any thread.
#include <filesystem>
#include <string_view>

namespace tolvane {

// The private folder, made when missing. Throws `XPCServiceError`
// (`runtimeFolderUnsafe`) when XDG_RUNTIME_DIR is unset or relative, or the
// folder cannot be made or is not private.
std::filesystem::path xpcRuntimeFolder();

// The socket of a service in the private folder. Throws `XPCServiceError`
// (`invalidServiceName`) for a name that is empty, starts with ".", holds "/"
// or a NUL, or makes a path too long for a socket address; and as
// `xpcRuntimeFolder` does.
std::filesystem::path xpcSocketPath(std::string_view serviceName);

}  // namespace tolvane
