// Reading who listens on 127.0.0.1:<port> from the kernel's socket tables.
#include "internal/LoopbackListeners.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace tolvane {
namespace {

using local_server_internal::LoopbackListener;
using local_server_internal::loopbackListener;
using local_server_internal::loopbackPortOwners;
using local_server_internal::diagnosedLoopbackListeners;
using local_server_internal::listeningPortOwners;
using ::testing::ElementsAre;

// One table line as the kernel writes it; words are printed as the numbers
// their network-order bytes make on this machine.
std::string line(std::string_view address, std::string_view port, std::string_view state, uid_t uid) {
    return fmt::format("   3: {}:{} 00000000:0000 {} 00000000:00000000 00:00000000 00000000 {:5}        0 41517 1 "
                       "0000000000000000 100 0 0 10 0",
                       address, port, state, uid);
}
std::string v4(std::uint32_t hostOrder) { return fmt::format("{:08X}", htonl(hostOrder)); }
std::string v6(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return fmt::format("{:08X}{:08X}{:08X}{:08X}", htonl(a), htonl(b), htonl(c), htonl(d));
}

TEST(LoopbackListeners, OnlyListenersThatTake127001AtThePortCount) {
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
    for (const auto& entry : cases) EXPECT_EQ(loopbackListener(entry.text, entry.ipv6, port), entry.expected) << entry.name;
}

TEST(LoopbackListeners, AnIPv6WildcardCountsOnlyWhereNoIPv4ListenerIs) {
    const LoopbackListener ipv4{1000, false, false};
    const LoopbackListener wildcard6{2000, true, true};
    const LoopbackListener mapped6{3000, true, false};
    EXPECT_THAT(loopbackPortOwners({ipv4, wildcard6}), ElementsAre(1000u)) << "the :: listener is IPv6-only";
    EXPECT_THAT(loopbackPortOwners({wildcard6}), ElementsAre(2000u));
    EXPECT_THAT(loopbackPortOwners({mapped6, ipv4}), ElementsAre(3000u, 1000u));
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
    EXPECT_THAT(loopbackPortOwners(port), ::testing::IsEmpty()) << "bound but not listening";
    ASSERT_EQ(::listen(v4Socket, 1), 0);
    EXPECT_THAT(loopbackPortOwners(port), ElementsAre(::geteuid()));
    EXPECT_THAT(listeningPortOwners(port), ElementsAre(::geteuid()));
    ::close(v4Socket);

    testing::TemporaryFolder folder;
    EXPECT_THROW(loopbackPortOwners(port, folder.path()), std::runtime_error) << "no table to read";
}

// The socket diagnostics tell an IPv6-only "::" listener, which never takes
// 127.0.0.1, from a dual one, which does.
TEST(LoopbackListeners, TheSocketDiagnosticsKnowWhichIPv6WildcardTakesIPv4) {
    if (!diagnosedLoopbackListeners(0)) GTEST_SKIP() << "no socket diagnostics here";
    for (const bool v6only : {true, false}) {
        const int v6Socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (v6Socket < 0) GTEST_SKIP() << "no IPv6 here";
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
            EXPECT_THAT(*listeners, ElementsAre(LoopbackListener{::geteuid(), true, false}));
        }
        ::close(v6Socket);
    }
}

}  // namespace
}  // namespace tolvane
