#include "LoopbackListeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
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

}  // namespace tolvane::local_server_internal
