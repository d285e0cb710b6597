// Reads any bytes as the host app's reply to each request, and as lines of
// the kernel's socket tables. A reply may only be read or refused with an
// `XcodeExtensionError` or a decoding error; a table line may only be taken
// or not.
#include "_kiv.h"
#include "internal/LoopbackListeners.h"
#include "internal/ServerReply.h"

#include "SystemLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

class DiscardingSink final : public tolvane::LogSink {
public:
    void write(const tolvane::LogEntryView&) override {}
};

template <typename Output>
void readAs(int status, std::string_view body) {
    try {
        tolvane::local_server_internal::readReply(status, body, [](const tolvane::Decoder& payload) {
            (void)payload.decode<Output>();
        });
    } catch (const tolvane::XcodeExtensionError&) {
    } catch (const tolvane::DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto quiet = tolvane::exchangeLogSink(std::make_shared<DiscardingSink>());
    // Replies are capped at 16 MiB by the client; smaller inputs say as much.
    if (size < 1 || size > 1 << 20) return 0;
    // The first byte picks the status: 200, 399, 400 or 500.
    constexpr int statuses[] = {200, 399, 400, 500};
    const int status = statuses[data[0] % 4];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    readAs<tolvane::ExtensionInput>(status, body);
    readAs<tolvane::EmptyResponse>(status, body);
    (void)tolvane::local_server_internal::loopbackListener(body, data[0] & 1, 8080);
    return 0;
}
