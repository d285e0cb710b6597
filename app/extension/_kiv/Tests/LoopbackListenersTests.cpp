// Reading who listens on 127.0.0.1:<port> from the kernel's socket tables.
#include "internal/LoopbackListeners.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gmock/gmock.h>

namespace tolvane {
namespace {

using local_server_internal::LoopbackListener;
using local_server_internal::loopbackListener;
using local_server_internal::loopbackPortOwners;
using local_server_internal::diagnosedLoopbackListeners;
using local_server_internal::listeningPortOwners;
using local_server_internal::lookedUpLoopbackListener;
using ::testing::ElementsAre;

// One table line as the kernel writes it; words are printed as the numbers
// their network-order bytes make on this machine.
std::string line(std::string_view address, std::string_view port, std::string_view state, uid_t uid) {
    // Only the local address, port, state and uid columns vary. The uid is right-aligned in five
    // columns, and every other field is fixed filler.
    return fmt::format("   3: {}:{} 00000000:0000 {} 00000000:00000000 00:00000000 00000000 {:5}        0 41517 1 "
                       "0000000000000000 100 0 0 10 0",
                       address, port, state, uid);
}
// On a little-endian machine, INADDR_LOOPBACK passes through htonl and prints as "0100007F", the
// same text the "cut short" case writes by hand.
std::string v4(std::uint32_t hostOrder) { return fmt::format("{:08X}", htonl(hostOrder)); }
// Each 32-bit word is swapped on its own, so ::1 given as (0, 0, 0, 1) prints as 24 zeros followed
// by "01000000" on a little-endian machine.
std::string v6(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return fmt::format("{:08X}{:08X}{:08X}{:08X}", htonl(a), htonl(b), htonl(c), htonl(d));
}

TEST(LoopbackListeners, OnlyListenersThatTake127001AtThePortCount) {
    // 8080 is 0x1F90, which is how the port column spells it.
    constexpr std::uint16_t port = 8080;  // 1F90
    struct Case {
        std::string name;
        std::string text;
        bool ipv6;
        std::optional<LoopbackListener> expected;
    };
    const std::vector<Case> cases{
        {"127.0.0.1", line(v4(INADDR_LOOPBACK), "1F90", "0A", 1000), false, LoopbackListener{1000, false, false}},
        {"0.0.0.0", line(v4(INADDR_ANY), "1F90", "0A", 0), false, LoopbackListener{0, false, false}},
        {"another address", line(v4(0x7F000002), "1F90", "0A", 1000), false, std::nullopt},
        {"another port", line(v4(INADDR_LOOPBACK), "1F91", "0A", 1000), false, std::nullopt},
        {"not listening", line(v4(INADDR_LOOPBACK), "1F90", "01", 1000), false, std::nullopt},
        {"::", line(v6(0, 0, 0, 0), "1F90", "0A", 7), true, LoopbackListener{7, true, true}},
        {"::ffff:127.0.0.1", line(v6(0, 0, 0xFFFF, INADDR_LOOPBACK), "1F90", "0A", 7), true,
         LoopbackListener{7, true, false}},
        {"::ffff:0.0.0.0", line(v6(0, 0, 0xFFFF, 0), "1F90", "0A", 7), true, LoopbackListener{7, true, false}},
        {"::1", line(v6(0, 0, 0, 1), "1F90", "0A", 7), true, std::nullopt},
        {"the header",
         "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode", false,
         std::nullopt},
        {"an IPv4 address in the IPv6 table", line(v4(INADDR_LOOPBACK), "1F90", "0A", 7), true, std::nullopt},
        {"not hexadecimal", line("0100007G", "1F90", "0A", 7), false, std::nullopt},
        {"a port too wide", line(v4(INADDR_LOOPBACK), "11F90", "0A", 7), false, std::nullopt},
        {"cut short", "   3: 0100007F:1F90 00000000:0000 0A", false, std::nullopt},
        {"a uid that is no number", "   3: 0100007F:1F90 00000000:0000 0A 0:0 0:0 0 x 0 1", false, std::nullopt},
        {"empty", "", false, std::nullopt},
    };
    // The case name is streamed into each failure so that a mismatch names its row.
    for (const auto& entry : cases) EXPECT_EQ(loopbackListener(entry.text, entry.ipv6, port), entry.expected) << entry.name;
}

// loopbackPortOwners turns listeners into owner uids, in order and without duplicates. A ::
// listener counts only when no IPv4 listener is present.
TEST(LoopbackListeners, AnIPv6WildcardCountsOnlyWhereNoIPv4ListenerIs) {
    const LoopbackListener ipv4{1000, false, false};
    const LoopbackListener wildcard6{2000, true, true};
    const LoopbackListener mapped6{3000, true, false};
    EXPECT_THAT(loopbackPortOwners({ipv4, wildcard6}), ElementsAre(1000u)) << "the :: listener is IPv6-only";
    EXPECT_THAT(loopbackPortOwners({wildcard6}), ElementsAre(2000u));
    // A mapped IPv6 listener is not a wildcard, so it stands beside the IPv4 one and keeps its
    // place first.
    EXPECT_THAT(loopbackPortOwners({mapped6, ipv4}), ElementsAre(3000u, 1000u));
    // Two listeners of one user give that uid once.
    EXPECT_THAT(loopbackPortOwners({ipv4, ipv4}), ElementsAre(1000u));
    EXPECT_THAT(loopbackPortOwners({}), ::testing::IsEmpty());
}

TEST(LoopbackListeners, FindsThisProcesssListenersInTheKernelsTables) {
    const int v4Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(v4Socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(v4Socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);
    // A bound socket is not yet in the listening state, so the tables show no owner.
    EXPECT_THAT(loopbackPortOwners(port), ::testing::IsEmpty()) << "bound but not listening";
    ASSERT_EQ(::listen(v4Socket, 1), 0);
    // The owner reported is the effective uid, the one the kernel records for the socket.
    EXPECT_THAT(loopbackPortOwners(port), ElementsAre(::geteuid()));
    EXPECT_THAT(listeningPortOwners(port), ElementsAre(::geteuid()));
    ::close(v4Socket);

    testing::TemporaryFolder folder;
    // With the folder given as the root to read from, there are no tables, and the lookup throws
    // rather than reporting no owners.
    EXPECT_THROW(loopbackPortOwners(port, folder.path()), std::runtime_error) << "no table to read";
}

// The socket diagnostics tell an IPv6-only "::" listener, which never takes
// 127.0.0.1, from a dual one, which does.
TEST(LoopbackListeners, TheSocketDiagnosticsKnowWhichIPv6WildcardTakesIPv4) {
    // An empty optional for port 0 means the socket diagnostics cannot be queried here, so the
    // test skips instead of failing.
    if (!diagnosedLoopbackListeners(0)) GTEST_SKIP() << "no socket diagnostics here";
    for (const bool v6only : {true, false}) {
        const int v6Socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (v6Socket < 0) GTEST_SKIP() << "no IPv6 here";
        // IPV6_V6ONLY is set in both directions so that the system default never decides the case.
        const int flag = v6only ? 1 : 0;
        ASSERT_EQ(::setsockopt(v6Socket, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag), 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(v6Socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(v6Socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ASSERT_EQ(::listen(v6Socket, 1), 0);
        const std::uint16_t port = ntohs(address.sin6_port);
        const auto listeners = diagnosedLoopbackListeners(port);
        ASSERT_TRUE(listeners);
        if (v6only) {
            EXPECT_THAT(*listeners, ::testing::IsEmpty());
        } else {
            // Unlike the table parse, which sets the third flag for every ::, the diagnostics
            // report the dual socket with it cleared.
            EXPECT_THAT(*listeners, ElementsAre(LoopbackListener{::geteuid(), true, false}));
        }
        ::close(v6Socket);
    }
}


// Where a test socket is bound.
enum class Bound { loopback4, any4, otherLoopback4, dualAny6, onlyAny6, loopback6, mappedLoopback6 };

// TCP sockets bound to one port, closed at the end; `port` is the first
// socket's, picked by the kernel.
class PortSockets {
public:
    PortSockets() = default;
    PortSockets(const PortSockets&) = delete;
    PortSockets& operator=(const PortSockets&) = delete;
    // This closes every descriptor in sockets_, including those whose bind failed, because
    // bindHere records each one before binding.
    ~PortSockets() {
        for (const int socket : sockets_) ::close(socket);
    }

    // The socket, or the errno of the step that failed (as a negative
    // number); made as `owner` when given, on a thread whose effective user
    // alone changes.
    int bind(Bound where, bool reusePort = false, std::optional<uid_t> owner = std::nullopt) {
        // The result is captured by reference, and join() makes it visible before it is returned.
        int result = 0;
        std::thread([&] {
            // The raw syscall changes only this thread's credentials; the libc wrapper would apply
            // the change to every thread of the process. Passing -1 leaves the real and saved uids
            // as they are.
            if (owner && ::syscall(SYS_setresuid, -1, *owner, -1) != 0) {
                result = -errno;
                return;
            }
            result = bindHere(where, reusePort);
        }).join();
        return result;
    }

    // The backlog of 4 is arbitrary. Failure comes back as -errno, in the same convention as bind.
    static int listen(int socket) { return ::listen(socket, 4) == 0 ? 0 : -errno; }

    // This stays 0 until the first successful bind.
    std::uint16_t port() const { return port_; }

private:
    int bindHere(Bound where, bool reusePort) {
        // The enumerators from dualAny6 on are the IPv6 ones, so Bound must keep its IPv6 values
        // last for this comparison to hold.
        const bool ipv6 = where >= Bound::dualAny6;
        const int socket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return -errno;
        // The descriptor is recorded before any failure can return, so the destructor still closes
        // it.
        sockets_.push_back(socket);
        const int on = 1;
        const int v6only = where == Bound::onlyAny6 ? 1 : 0;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (reusePort) ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // Only onlyAny6 turns IPV6_V6ONLY on; every other IPv6 socket is explicitly dual.
        if (ipv6) ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (ipv6) {
            auto& address = reinterpret_cast<sockaddr_in6&>(storage);
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port_);
            // dualAny6 and onlyAny6 keep the zeroed address, which is in6addr_any.
            if (where == Bound::loopback6) address.sin6_addr = in6addr_loopback;
            if (where == Bound::mappedLoopback6) ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
            length = sizeof address;
        } else {
            auto& address = reinterpret_cast<sockaddr_in&>(storage);
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            // any4 falls through to INADDR_ANY.
            address.sin_addr.s_addr = htonl(where == Bound::loopback4        ? INADDR_LOOPBACK
                                             : where == Bound::otherLoopback4 ? 0x7F000002
                                                                              : INADDR_ANY);
            length = sizeof address;
        }
        if (::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) != 0) return -errno;
        // The first successful bind, made with port 0, fixes the port; every later socket in the
        // set binds to that same port.
        if (port_ == 0) {
            length = sizeof storage;
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length);
            port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                               : reinterpret_cast<sockaddr_in&>(storage).sin_port);
        }
        return socket;
    }

    std::vector<int> sockets_;
    std::uint16_t port_ = 0;
};

// IPv6 on the loopback interface.
bool hasIPv6() {
    // hasIPv6 binds ::1 on a fresh port. The probe's destructor closes the socket when the
    // function returns.
    PortSockets probe;
    return probe.bind(Bound::loopback6) >= 0;
}

// The kernel's own lookup finds the one listener a connection to 127.0.0.1
// reaches, a dual-stack "::" one included, and none where no listener would
// take it; the owners then come from it alone.
TEST(LoopbackListeners, TheKernelsLookupFindsTheListenerThatTakesTheConnection) {
    if (!diagnosedLoopbackListeners(0)) GTEST_SKIP() << "no socket diagnostics here";
    struct Case {
        std::string name;
        Bound where;
        bool listening;
        std::optional<LoopbackListener> expected;
    };
    const uid_t self = ::geteuid();
    const std::vector<Case> cases{
        {"127.0.0.1", Bound::loopback4, true, LoopbackListener{self, false, false}},
        {"0.0.0.0", Bound::any4, true, LoopbackListener{self, false, false}},
        {"127.0.0.2", Bound::otherLoopback4, true, std::nullopt},
        {"bound but not listening", Bound::loopback4, false, std::nullopt},
        {"dual-stack ::", Bound::dualAny6, true, LoopbackListener{self, true, false}},
        {"IPv6-only ::", Bound::onlyAny6, true, std::nullopt},
        {"::1", Bound::loopback6, true, std::nullopt},
        {"::ffff:127.0.0.1", Bound::mappedLoopback6, true, LoopbackListener{self, true, false}},
    };
    for (const auto& entry : cases) {
        // IPv6 cases are silently dropped on machines that cannot bind ::1.
        if (entry.where >= Bound::dualAny6 && !hasIPv6()) continue;
        // A fresh set per case gives each case its own kernel-picked port, so the cases cannot see
        // one another's sockets.
        PortSockets sockets;
        const int socket = sockets.bind(entry.where);
        ASSERT_GE(socket, 0) << entry.name;
        if (entry.listening) {
            ASSERT_EQ(PortSockets::listen(socket), 0) << entry.name;
        }
        EXPECT_EQ(lookedUpLoopbackListener(sockets.port()), entry.expected) << entry.name;
        // listeningPortOwners agrees with the lookup: the one owner when a listener is found, and
        // nothing otherwise.
        EXPECT_EQ(listeningPortOwners(sockets.port()), entry.expected ? std::vector<uid_t>{self} : std::vector<uid_t>{})
            << entry.name;
    }
}

// What lets one looked-up listener stand for every one that could take the
// connection: listeners overlap at 127.0.0.1:<port> only within one
// SO_REUSEPORT group, and such a group has one user.
TEST(LoopbackListeners, OnlyOneUsersReusePortGroupCanShareTheConnectionsListener) {
    if (!diagnosedLoopbackListeners(0)) GTEST_SKIP() << "no socket diagnostics here";
    const uid_t self = ::geteuid();
    {
        PortSockets group;
        for (int member = 0; member < 2; ++member) {
            const int socket = group.bind(Bound::loopback4, true);
            ASSERT_GE(socket, 0);
            ASSERT_EQ(PortSockets::listen(socket), 0);
        }
        // Even with two listeners, the lookup yields a single entry, owned by the group's user.
        EXPECT_EQ(lookedUpLoopbackListener(group.port()), (LoopbackListener{self, false, false}));
        EXPECT_THAT(listeningPortOwners(group.port()), ElementsAre(self));
        // Only root can switch the thread to another uid, so these checks run only as root.
        if (self == 0) {
            constexpr uid_t nobody = 65534;
            // The same address with SO_REUSEPORT is still refused to a different user, with
            // EADDRINUSE.
            EXPECT_EQ(group.bind(Bound::loopback4, true, nobody), -EADDRINUSE) << "another user joins no group";
            EXPECT_EQ(group.bind(Bound::any4, true, nobody), -EADDRINUSE);
        }
    }

    // Any other overlap fails at bind or at listen, even with SO_REUSEADDR
    // set on both and both bound before either listens.
    struct Pair {
        std::string name;
        Bound first;
        Bound second;
    };
    // Each pair binds first and second on one port, in that order.
    std::vector<Pair> pairs{
        {"127.0.0.1, 0.0.0.0", Bound::loopback4, Bound::any4},
        {"0.0.0.0, 127.0.0.1", Bound::any4, Bound::loopback4},
        {"127.0.0.1 twice", Bound::loopback4, Bound::loopback4},
    };
    if (hasIPv6()) {
        pairs.push_back({"dual-stack ::, 0.0.0.0", Bound::dualAny6, Bound::any4});
        pairs.push_back({"0.0.0.0, dual-stack ::", Bound::any4, Bound::dualAny6});
        pairs.push_back({"dual-stack ::, 127.0.0.1", Bound::dualAny6, Bound::loopback4});
        pairs.push_back({"::ffff:127.0.0.1, 127.0.0.1", Bound::mappedLoopback6, Bound::loopback4});
    }
    for (const auto& pair : pairs) {
        PortSockets sockets;
        const int first = sockets.bind(pair.first);
        ASSERT_GE(first, 0) << pair.name;
        const int second = sockets.bind(pair.second);
        // A refusal at bind must be EADDRINUSE. Otherwise the second socket's listen must be
        // refused while the first's succeeds.
        if (second < 0) {
            EXPECT_EQ(second, -EADDRINUSE) << pair.name;
            continue;
        }
        ASSERT_EQ(PortSockets::listen(first), 0) << pair.name;
        EXPECT_EQ(PortSockets::listen(second), -EADDRINUSE) << pair.name;
    }
}

}  // namespace
}  // namespace tolvane
