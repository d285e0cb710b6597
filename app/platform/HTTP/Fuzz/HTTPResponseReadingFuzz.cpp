// Any bytes as what a loopback server sends back: the reader gives a
// response within the cap or an HTTPError, whatever pieces the bytes come in.
// The first byte picks the request's kind and where the bytes are split.
#include "internal/ResponseReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr std::size_t cap = 4096;
    tolvane::http_internal::ResponseReader reader(cap, (choice & 1) != 0, (choice & 2) != 0);
    const std::size_t split = std::min<std::size_t>(choice >> 2, bytes.size());
    try {
        if (!reader.read(bytes.substr(0, split)) && !reader.read(bytes.substr(split))) reader.readEnd();
        const tolvane::HTTPResponse response = reader.take();
        std::size_t counted = response.body.size();
        for (const auto& [name, value] : response.headers) counted += name.size() + value.size();
        if (counted > cap) std::abort();
    } catch (const tolvane::HTTPError& error) {
        if (error.kind() != tolvane::HTTPError::Kind::other) std::abort();
    }
    return 0;
}
