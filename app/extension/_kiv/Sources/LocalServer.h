#pragma once
// The extension's client of the host app's local server. `send` posts one
// request envelope as JSON to http://127.0.0.1:<port>/execute-command and
// turns the reply into the payload the caller expects, or an error.
//
// The port is not configured here: the host app publishes it under
// "localServerPort" in its shared suite (the debug build's suite while the
// debug switch "pointReleaseXcodeExtensionToDebugApp" is on), and every
// attempt reads the switch, the suite and the port afresh. An attempt goes
// only to a listening socket of this process's own user: a port is left
// behind when the host app ends, and another user's process could take it.
//
// When no connection can be made, the client tries once more: first the
// release build's suite (when the switch pointed at the debug build), else
// after opening the host app in the background. What the caller sees:
//   - the suite's name missing from the Info.plist: the lookup's own error;
//   - a reply of status 400 or more, or one carrying an "error" text: an
//     `XcodeExtensionError` with that text, or "Server error (status <code>)";
//   - opening the host app failed: an `XcodeExtensionError` with its message;
//   - anything else (no suite, a port outside 0 to 65535, a transport
//     failure, a cancel, a reply that does not decode, a retry that failed):
//     an `XcodeExtensionError` "Failed to run.", after a logged line.
//
// A reply may be the wrapper {"type", "data", "error"} or the bare payload.
// Replies are read up to 16 MiB; a request gives up after 60 s, or at once
// when `stop` is requested (the command's time-out).
//
// Keeps no state between calls: any number of calls may run at once, from
// any threads (never the main thread: a call blocks until it is answered).
#include "XcodeExtensionError.h"

#include "Bundles.h"
#include "Coding.h"
#include "FoundationInterfaces.h"
#include "SharedUtilsFoundation.h"
#include "SharedValuesFoundation.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tolvane {

class LocalServer {
public:
    // Where the client looks things up; `ofProcess()` unless a test says
    // otherwise.
    struct Environment {
        // The store holding the debug switch: the extension scope's shared
        // user defaults.
        std::function<std::shared_ptr<UserDefaultsI>()> sharedUserDefaults;
        // The bundle whose Info.plist names the suites.
        std::function<Bundle()> mainBundle;
        // Opens the host app in the background unless it runs.
        std::function<void(const OpenHostApp::ErrorHandler& errorHandler)> openHostApp;

        static Environment ofProcess();
    };

    LocalServer();
    explicit LocalServer(Environment environment);

    // Posts the request and returns the reply's payload. Callers pass a
    // `retryCount` of 0 and `useReleaseApp` false; the client passes others
    // to itself when it tries again.
    template <Decodable Output, Encodable Input>
    Output send(const RequestFromXcodeExtension<Input>& request, std::stop_token stop = {}, int retryCount = 0,
                bool useReleaseApp = false) const {
        std::optional<Output> output;
        exchange([&] { return JSONEncoder().encode(request); },
                 [&](const Decoder& payload) { output.emplace(payload.decode<Output>()); }, stop, retryCount,
                 useReleaseApp);
        return std::move(*output);
    }

    // Reads a reply's payload into the caller's value.
    using PayloadReader = std::function<void(const Decoder& payload)>;

private:
    // One attempt, and the retry it may lead to; on return `readPayload`
    // has been called with the payload.
    void exchange(const std::function<std::string()>& encodeBody, const PayloadReader& readPayload,
                  std::stop_token stop, int retryCount, bool useReleaseApp) const;

    Environment environment_;
};

}  // namespace tolvane
