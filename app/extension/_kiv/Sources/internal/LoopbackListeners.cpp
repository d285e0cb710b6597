#include "LoopbackListeners.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <mutex>
#include <ranges>
#include <stdexcept>
#include <string>

namespace tolvane::local_server_internal {

namespace {

// A kernel table line is well under this; longer text is not one.
constexpr std::size_t maximumLineLength = 512;
// The state column's value for a listening socket.
constexpr std::string_view listenState = "0A";

// The whitespace-separated fields of a line, at most `N`.
template <std::size_t N>
std::size_t splitFields(std::string_view line, std::array<std::string_view, N>& fields) {
    std::size_t count = 0;
    while (count < N) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        const auto end = std::min(line.find_first_of(" \t"), line.size());
        fields[count++] = line.substr(0, end);
        line.remove_prefix(end);
    }
    return count;
}

// Exactly `text`, in hexadecimal digits (as the kernel prints them).
template <typename Integer>
std::optional<Integer> hexNumber(std::string_view text) {
    Integer value{};
    if (text.empty() || text.size() > 2 * sizeof(Integer)) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <typename Integer>
std::optional<Integer> decimalNumber(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Each 32-bit word of the address is printed as the number the word's bytes
// (in network order) form in this machine's order, so a word read back
// holds the very bytes of the address.
std::optional<std::array<std::uint32_t, 4>> addressWords(std::string_view hex, std::size_t words) {
    if (hex.size() != 8 * words) return std::nullopt;
    std::array<std::uint32_t, 4> result{};
    for (std::size_t i = 0; i < words; ++i) {
        auto word = hexNumber<std::uint32_t>(hex.substr(8 * i, 8));
        if (!word) return std::nullopt;
        result[i] = *word;
    }
    return result;
}

}  // namespace

std::optional<LoopbackListener> loopbackListener(std::string_view line, bool ipv6, std::uint16_t port) {
    if (line.size() > maximumLineLength) return std::nullopt;
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
    std::array<std::string_view, 8> fields;
    if (splitFields(line, fields) < fields.size() || fields[3] != listenState) return std::nullopt;

    const std::string_view local = fields[1];
    const auto colon = local.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto localPort = hexNumber<std::uint16_t>(local.substr(colon + 1));
    const auto words = addressWords(local.substr(0, colon), ipv6 ? 4 : 1);
    const auto owner = decimalNumber<uid_t>(fields[7]);
    if (!localPort || !words || !owner || *localPort != port) return std::nullopt;

    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    const auto& w = *words;
    if (!ipv6) {
        if (w[0] != loopback && w[0] != INADDR_ANY) return std::nullopt;
        return LoopbackListener{*owner, false, false};
    }
    const bool anyAddress = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0;
    const bool mappedIPv4 = w[0] == 0 && w[1] == 0 && w[2] == htonl(0xFFFF) && (w[3] == loopback || w[3] == 0);
    if (!anyAddress && !mappedIPv4) return std::nullopt;
    return LoopbackListener{*owner, true, anyAddress};
}

std::vector<uid_t> loopbackPortOwners(const std::vector<LoopbackListener>& listeners) {
    const bool ipv4Listener = std::ranges::any_of(listeners, [](const auto& listener) { return !listener.ipv6; });
    std::vector<uid_t> owners;
    for (const auto& listener : listeners) {
        if (listener.anyIPv6Address && ipv4Listener) continue;  // then IPv6-only
        if (std::ranges::find(owners, listener.owner) == owners.end()) owners.push_back(listener.owner);
    }
    return owners;
}

std::vector<uid_t> loopbackPortOwners(std::uint16_t port, const std::filesystem::path& procNet) {
    std::vector<LoopbackListener> listeners;
    const auto readTable = [&](const std::filesystem::path& path, bool ipv6) {
        std::ifstream table(path);
        if (!table) return false;
        std::string line;
        while (std::getline(table, line)) {
            if (auto listener = loopbackListener(line, ipv6, port)) listeners.push_back(*listener);
        }
        return !table.bad();
    };
    if (!readTable(procNet / "tcp", false)) throw std::runtime_error("cannot read " + (procNet / "tcp").string());
    readTable(procNet / "tcp6", true);
    return loopbackPortOwners(listeners);
}

namespace {

class NetlinkSocket {
public:
    NetlinkSocket() : descriptor_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Whether the message's attributes say the socket is IPv6-only.
bool isIPv6Only(const nlmsghdr* header, const inet_diag_msg* message) {
    int length = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(*message)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
            return *static_cast<const std::uint8_t*>(RTA_DATA(attribute)) != 0;
    }
    return false;
}

// A request as the kernel reads it: the netlink header, then the request.
template <typename Request>
struct DiagnosticsQuery {
    nlmsghdr header{};
    Request request;

    DiagnosticsQuery(std::uint16_t type, std::uint16_t flags, const Request& body) : request(body) {
        header.nlmsg_len = sizeof(*this);
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
    }
};

// Sends one dump request for the listening TCP sockets on `port` and gathers
// those that take 127.0.0.1; false when the kernel could not be asked.
template <typename Request>
bool dumpListeners(const NetlinkSocket& netlink, std::uint16_t messageType, const Request& request,
                   std::uint16_t port, std::vector<LoopbackListener>& listeners) {
    const DiagnosticsQuery query(messageType, NLM_F_REQUEST | NLM_F_DUMP, request);
    if (::send(netlink.get(), &query, sizeof(query), 0) != static_cast<ssize_t>(sizeof(query))) return false;

    alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
    for (;;) {
        const ssize_t received = ::recv(netlink.get(), buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;
        int length = static_cast<int>(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            // The walk's end carries its error: a kernel without TCP's
            // diagnostics ends an empty walk with one.
            if (header->nlmsg_type == NLMSG_DONE)
                return header->nlmsg_len < NLMSG_LENGTH(sizeof(int)) ||
                       *static_cast<const int*>(NLMSG_DATA(header)) == 0;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_type != messageType || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (ntohs(message->id.idiag_sport) != port) continue;
            const auto* words = message->id.idiag_src;
            const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
            if (message->idiag_family == AF_INET) {
                if (words[0] == loopback || words[0] == INADDR_ANY)
                    listeners.push_back({message->idiag_uid, false, false});
                continue;
            }
            if (message->idiag_family != AF_INET6) continue;
            const bool anyAddress = words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
            const bool mappedIPv4 =
                words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF) && (words[3] == loopback || words[3] == 0);
            if (mappedIPv4 || (anyAddress && !isIPv6Only(header, message)))
                listeners.push_back({message->idiag_uid, true, false});
        }
    }
}

// Both families in one walk of the kernel's listening sockets: the older
// request form takes no family and so reports them all.
bool diagnoseBothFamilies(const NetlinkSocket& netlink, std::uint16_t port, std::vector<LoopbackListener>& listeners) {
    inet_diag_req request{};
    request.idiag_family = AF_UNSPEC;
    request.id.idiag_sport = htons(port);  // the kernel skips the other ports
    request.idiag_states = 1U << TCP_LISTEN;
    return dumpListeners(netlink, TCPDIAG_GETSOCK, request, port, listeners);
}

// One family, in the current request form.
bool diagnose(const NetlinkSocket& netlink, std::uint8_t family, std::uint16_t port,
              std::vector<LoopbackListener>& listeners) {
    inet_diag_req_v2 request{};
    request.sdiag_family = family;
    request.sdiag_protocol = IPPROTO_TCP;
    request.id.idiag_sport = htons(port);
    // Listening sockets only: the kernel then never walks the established ones.
    request.idiag_states = 1U << TCP_LISTEN;
    return dumpListeners(netlink, SOCK_DIAG_BY_FAMILY, request, port, listeners);
}

// The loopback interface's index, which a connection to 127.0.0.1 arrives on
// (a listener bound to another device never takes it).
unsigned loopbackInterface() {
    static const unsigned index = ::if_nametoindex("lo");
    return index;
}

}  // namespace

// One socket is looked up, the one the kernel's own lookup would hand a
// connection to 127.0.0.1:<port> (its listening hash, dual-stack "::"
// listeners included, IPv6-only ones not), instead of walking every listener.
// That one owner stands for all that could take the connection: Linux lets
// two listeners overlap there only within one SO_REUSEPORT group, which must
// share one user; any other overlap (127.0.0.1 beside 0.0.0.0, a dual-stack
// "::" beside 0.0.0.0) is refused at bind or listen. The remote end, 0.0.0.0
// port 0, is one no connected socket can have, so only listeners match.
std::optional<LoopbackListener> lookedUpLoopbackListener(std::uint16_t port) {
    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = 1U << TCP_LISTEN;
    request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    request.id.idiag_sport = htons(port);
    request.id.idiag_if = loopbackInterface();
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    DiagnosticsQuery query(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, request);

    // One socket for the process's lookups, opened at the first: opening and
    // closing one cost as much as the lookup itself. Never destroyed, as a
    // lookup may run while static objects are torn down.
    struct Shared {
        std::mutex mutex;
        std::optional<NetlinkSocket> netlink;
        std::uint32_t sequence = 0;
    };
    static auto* const shared = new Shared();
    std::lock_guard lock(shared->mutex);
    auto& netlink = shared->netlink;
    if (!netlink || netlink->get() < 0) netlink.emplace();
    if (netlink->get() < 0) return std::nullopt;
    query.header.nlmsg_seq = ++shared->sequence;
    if (::send(netlink->get(), &query, sizeof(query), 0) != static_cast<ssize_t>(sizeof(query))) return std::nullopt;

    // The kernel answers while it takes the request: the answer is there to
    // read at once. An answer to an earlier request that was not read (its
    // sequence number differs) is passed over.
    alignas(nlmsghdr) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t received = ::recv(netlink->get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return std::nullopt;
        int length = static_cast<int>(received);
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
        if (!NLMSG_OK(header, length)) return std::nullopt;
        if (header->nlmsg_seq != query.header.nlmsg_seq) continue;
        // Anything but one listening socket on the port (an error, ENOENT
        // included, which a kernel without TCP's diagnostics answers too) is
        // left to the walk.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (message->idiag_state != TCP_LISTEN || ntohs(message->id.idiag_sport) != port ||
            (message->idiag_family != AF_INET && message->idiag_family != AF_INET6))
            return std::nullopt;
        return LoopbackListener{message->idiag_uid, message->idiag_family == AF_INET6, false};
    }
}

std::optional<std::vector<LoopbackListener>> diagnosedLoopbackListeners(std::uint16_t port) {
    std::vector<LoopbackListener> listeners;
    {
        const NetlinkSocket netlink;
        if (netlink.get() < 0) return std::nullopt;
        if (diagnoseBothFamilies(netlink, port, listeners)) return listeners;
    }
    // A kernel without the older form: a fresh socket, one family at a time.
    listeners.clear();
    const NetlinkSocket netlink;
    if (netlink.get() < 0) return std::nullopt;
    if (!diagnose(netlink, AF_INET, port, listeners)) return std::nullopt;
    // A system without IPv6 has no such sockets to report.
    std::vector<LoopbackListener> ipv6;
    if (diagnose(netlink, AF_INET6, port, ipv6)) listeners.insert(listeners.end(), ipv6.begin(), ipv6.end());
    return listeners;
}

std::vector<uid_t> listeningPortOwners(std::uint16_t port) {
    if (const auto listener = lookedUpLoopbackListener(port)) return {listener->owner};
    if (auto listeners = diagnosedLoopbackListeners(port)) return loopbackPortOwners(*listeners);
    return loopbackPortOwners(port);
}

}  // namespace tolvane::local_server_internal
