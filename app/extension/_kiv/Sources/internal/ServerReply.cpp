#include "ServerReply.h"

#include "JSONDocument.h"
#include "LoggingServiceInterface.h"

#include <fmt/format.h>

#include <optional>

namespace tolvane::local_server_internal {

namespace {

// What a reply read as the wrapper holds; its "type" is required and never
// looked at, and its "data" is read as the payload when present.
struct Wrapper {
    bool hasData = false;
    std::optional<std::string> error;
};

// The reply as a wrapper, or none when it does not decode as one.
std::optional<Wrapper> readWrapper(std::string_view body, const LocalServer::PayloadReader& readPayload) {
    try {
        const auto document = parseJSON(body);
        const Decoder decoder(document, {}, {});
        const auto members = decoder.container();
        (void)members.decode<std::string>("type");
        Wrapper wrapper;
        if (members.contains("data") && !members.decodeNil("data")) {
            readPayload(members.memberDecoder("data"));
            wrapper.hasData = true;
        }
        wrapper.error = members.decodeIfPresent<std::string>("error");
        return wrapper;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace

void readReply(int status, std::string_view body, const LocalServer::PayloadReader& readPayload) {
    if (status >= 400) {
        const auto wrapper = readWrapper(body, readPayload);
        if (wrapper && wrapper->error) {
            defaultLogger()->error(fmt::format("Server returned error (status {}): {}", status, *wrapper->error));
            throw XcodeExtensionError(*wrapper->error);
        }
        defaultLogger()->error(fmt::format("Server returned error status {}", status));
        throw XcodeExtensionError(fmt::format("Server error (status {})", status));
    }
    if (const auto wrapper = readWrapper(body, readPayload)) {
        if (wrapper->error) {
            defaultLogger()->error("Server returned error in response body: " + *wrapper->error);
            throw XcodeExtensionError(*wrapper->error);
        }
        if (wrapper->hasData) return;
    }
    // No wrapper, or one with neither data nor error: the body is the payload.
    const auto document = parseJSON(body);
    readPayload(Decoder(document, {}, {}));
}

}  // namespace tolvane::local_server_internal
