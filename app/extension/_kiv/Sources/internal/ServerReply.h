#pragma once
// How the local-server client reads a reply: the status, then the wrapper
// {"type", "data", "error"} or the bare payload. Logs what it finds wrong.
#include "LocalServer.h"

#include <string_view>

namespace tolvane::local_server_internal {

// Hands the payload to `readPayload`, or throws: an `XcodeExtensionError`
// for a status of 400 or more or an "error" text, else the decoding error of
// a payload that does not decode.
void readReply(int status, std::string_view body, const LocalServer::PayloadReader& readPayload);

}  // namespace tolvane::local_server_internal
