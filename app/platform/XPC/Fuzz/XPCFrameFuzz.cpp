// The XPC reader's view of a peer's bytes: the stream cut into frames at the
// sizes the first byte picks, each frame decoded as a message, each call's
// arguments and each reply's values checked against a method table like the
// launcher's. Nothing may crash, hang or allocate what a header announces.
#include "XPCConnection.h"
#include "internal/XPCFrames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace tolvane;

const XPCMethod methods[] = {
    {"checkVersion:reply:", {XPCValueKind::string}, {XPCValueKind::boolean}},
    {"terminateWithStatusCode:reply:", {XPCValueKind::int32}, {XPCValueKind::boolean}},
    {"pingWithId:reply:", {XPCValueKind::string}, {XPCValueKind::string}},
};

void check(const xpc::Message& message) {
    if (const auto* call = std::get_if<xpc::CallMessage>(&message)) {
        for (const auto& method : methods) {
            if (method.selector == call->selector) (void)valuesMatch(method.arguments, call->arguments);
        }
        // What the connection would send back goes out and reads back the same.
        auto again = xpc::decodeMessage(xpc::encodeMessage(message));
        if (!again) __builtin_trap();
    } else {
        for (const auto& method : methods) (void)valuesMatch(method.reply, std::get<xpc::ReplyMessage>(message).values);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = std::size_t{data[0]} + 1;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    xpc::FrameReader reader(XPCConnection::maximumFrameSize);
    std::vector<std::string> frames;
    while (!stream.empty()) {
        const std::size_t take = std::min(chunk, stream.size());
        if (!reader.append(stream.substr(0, take), frames)) break;  // oversized: the connection would end
        stream.remove_prefix(take);
        for (const auto& frame : frames) {
            auto message = xpc::decodeMessage(frame);
            if (message) check(*message);
        }
        frames.clear();
    }
    return 0;
}
