#pragma once
// Who listens on 127.0.0.1:<port>, so the local-server client talks only to
// a server of its own user. Asked of the kernel's socket diagnostics
// (netlink): first for the one listener its own lookup picks for such a
// connection; where that finds none, by a walk of the listening sockets only
// (both families in one walk, where the kernel takes the older request form);
// where those are not
// available, read from the kernel's socket tables (/proc/net/tcp and
// /proc/net/tcp6), which list every socket: with many connections lately
// closed (thousands in TIME_WAIT) a read takes tens of milliseconds.
//
// A connection to 127.0.0.1:<port> is taken by a listening socket bound to
// 127.0.0.1 or 0.0.0.0, or by an IPv6 one bound to "::" (unless it is
// IPv6-only, which the tables do not tell), ::ffff:127.0.0.1 or ::ffff:0.0.0.0.
// An IPv4 listener and a "::" one can share a port only when the latter is
// IPv6-only, so "::" counts only while no IPv4 listener is there.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane::local_server_internal {

struct LoopbackListener {
    uid_t owner = 0;
    bool ipv6 = false;
    // Bound to "::": it may take IPv6 connections only.
    bool anyIPv6Address = false;

    friend bool operator==(const LoopbackListener&, const LoopbackListener&) = default;
};

// The listener one table line describes when it listens on `port` at an
// address that takes 127.0.0.1; none for any other line (the header, other
// sockets, malformed text).
std::optional<LoopbackListener> loopbackListener(std::string_view line, bool ipv6, std::uint16_t port);

// The users whose listeners take 127.0.0.1:<port>, from the listeners of
// both tables.
std::vector<uid_t> loopbackPortOwners(const std::vector<LoopbackListener>& listeners);

// The same, read from the tables in `procNet`. Throws std::runtime_error when
// the IPv4 table cannot be read (a missing IPv6 table is a system without
// IPv6).
std::vector<uid_t> loopbackPortOwners(std::uint16_t port, const std::filesystem::path& procNet = "/proc/net");

// The listeners the socket diagnostics report for `port` that take
// 127.0.0.1 ("::" only when it is not IPv6-only, which they tell); none when
// the diagnostics cannot be asked.
std::optional<std::vector<LoopbackListener>> diagnosedLoopbackListeners(std::uint16_t port);

// The one listener the kernel would hand a connection to 127.0.0.1:<port>,
// looked up by the socket diagnostics; none when nothing listens there or the
// kernel does not answer the lookup.
std::optional<LoopbackListener> lookedUpLoopbackListener(std::uint16_t port);

// The owner of that listener; where there is none, the owners from the socket
// diagnostics' walk of the listeners, else from the tables.
std::vector<uid_t> listeningPortOwners(std::uint16_t port);

}  // namespace tolvane::local_server_internal
