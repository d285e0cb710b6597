#pragma once
// Socket helpers the connection and the listener share.
#include "XPCPeer.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::xpc {

// The kernel's record of who is on the other end (`SO_PEERCRED`).
std::optional<XPCPeerCredentials> peerCredentialsOf(int socket);

// Bounds how long a write may wait for a peer that does not read.
void limitWriteStalls(int socket);

// Connects a new stream socket to the socket file; the socket, or the reason
// it could not connect.
std::expected<int, std::string> connectToSocketFile(const std::string& path);

// The system log channel of the XPC stand-in.
void logXPCError(std::string_view text);

}  // namespace tolvane::xpc
