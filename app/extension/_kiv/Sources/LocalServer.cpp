/*
 * Sends one request to the host app's local server and turns the reply into the caller's payload
 * or an `XcodeExtensionError`. Each call to `exchange` reads the debug switch, the suite and the
 * port, checks who owns the listener, performs the POST and hands the body to `readReply`. A
 * connection that cannot be made leads to one more `exchange` call on the same stop token. The
 * release suite is tried before the host app is opened. `describe` only shapes the logged failure
 * lines.
 */
#include "LocalServer.h"

#include "internal/LoopbackListeners.h"
#include "internal/ServerReply.h"

#include "AppExtension.h"
#include "HTTP.h"
#include "LoggingServiceInterface.h"
#include "Unicode.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace tolvane {

namespace {

constexpr std::string_view failedToRun = "Failed to run.";
constexpr std::chrono::seconds requestTimeout{60};
// 16 << 20 is 16,777,216 bytes.
constexpr std::size_t maximumReplyBytes = std::size_t{16} << 20;

// The error's kind and code and what it says, for the failure line.
std::string describe(const AnyError& error) {
    if (const auto* http = error.as<HTTPError>()) {
        // The array is indexed by the enum's underlying value, so the names must follow the order
        // of `HTTPError::Kind`.
        constexpr std::string_view kinds[] = {"cannotConnect", "timedOut", "cancelled", "other"};
        return fmt::format("HTTPError.{}: {}", kinds[static_cast<int>(http->kind())], http->debugDescription());
    }
    if (const auto* decoding = error.as<DecodingError>()) {
        constexpr std::string_view kinds[] = {"typeMismatch", "valueNotFound", "keyNotFound", "dataCorrupted"};
        return fmt::format("DecodingError.{}: {}", kinds[static_cast<int>(decoding->kind())],
                           decoding->debugDescription());
    }
    if (const auto* encoding = error.as<EncodingError>())
        return "EncodingError.invalidValue: " + encoding->debugDescription();
    return error.localizedDescription();
}

// Refuses, as a connection that could not be made, a port whose listener
// belongs to another user: the host app that published it may be gone and
// someone else's process may have taken the port.
void requireOwnListener(std::int64_t port) {
    std::vector<uid_t> owners;
    try {
        // The port is narrowed only after `exchange` has checked that it lies in 0 to 65535.
        owners = local_server_internal::listeningPortOwners(static_cast<std::uint16_t>(port));
    } catch (const std::exception& error) {
        defaultLogger()->error(fmt::format(
            "Could not tell who listens on port {} of the local server ({}); not connecting to it.", port,
            error.what()));
        // The error is thrown as `cannotConnect`, so the caller takes its retry path as if nothing
        // were listening.
        throw HTTPError(HTTPError::Kind::cannotConnect, "the owner of the port could not be checked");
    }
    const uid_t self = ::geteuid();
    // A single foreign owner among several refuses the port; an empty list passes.
    if (const auto foreign = std::ranges::find_if(owners, [&](uid_t owner) { return owner != self; });
        foreign != owners.end()) {
        defaultLogger()->error(fmt::format(
            "The local server's port {} is held by another user's process (uid {}); not connecting to it.", port,
            *foreign));
        throw HTTPError(HTTPError::Kind::cannotConnect, "the port belongs to another user");
    }
}

}  // namespace

LocalServer::Environment LocalServer::Environment::ofProcess() {
    return {
        .sharedUserDefaults = [] { return AppExtensionScope::shared().sharedUserDefaults(); },
        .mainBundle = [] { return Bundle::main(); },
        .openHostApp = [](const OpenHostApp::ErrorHandler& errorHandler) { OpenHostApp::openHostApp(errorHandler); },
    };
}

LocalServer::LocalServer() : LocalServer(Environment::ofProcess()) {}

LocalServer::LocalServer(Environment environment) : environment_(std::move(environment)) {}

void LocalServer::exchange(const std::function<std::string()>& encodeBody, const PayloadReader& readPayload,
                           std::stop_token stop, int retryCount, bool useReleaseApp) const {
    // Read on each attempt, so a change of the switch takes effect from the next attempt.
    const bool pointsToDebugApp =
        environment_.sharedUserDefaults()->boolValue(SharedKeys::pointReleaseXcodeExtensionToDebugApp);
    const Bundle bundle = environment_.mainBundle();
    // A suite name missing from the Info.plist throws here, to the caller.
    const auto suite = pointsToDebugApp && !useReleaseApp ? PlatformUserDefaults::debugShared(bundle)
                                                          : PlatformUserDefaults::shared(bundle);
    if (!suite) {
        defaultLogger()->error("Could not find a port to connect to the local server.");
        throw XcodeExtensionError(std::string(failedToRun));
    }
    // Read as stored: a wider number must not wrap around to another port.
    const std::int64_t port = suite->integer(UserDefaultKeys::localServerPort);
    // Example: a stored 70000 is refused here instead of being cast to port 4464.
    if (port < 0 || port > std::numeric_limits<std::uint16_t>::max()) {
        defaultLogger()->error(fmt::format("Could not create a URL for the local server at port {}", port));
        throw XcodeExtensionError(std::string(failedToRun));
    }

    try {
        defaultLogger()->log("Sending extension request to local server.");
        HTTPRequest request{
            .method = "POST",
            .url = fmt::format("http://127.0.0.1:{}/execute-command", port),
            .headers = {{"Content-Type", "application/json"}},
            .body = encodeBody(),
            .timeout = requestTimeout,
            .maximumResponseBytes = maximumReplyBytes,
        };
        // Checked after the request is built and just before it is sent.
        requireOwnListener(port);
        const HTTPResponse response = performHTTPRequest(request, stop);
        // The body is logged only when it is valid UTF-8.
        if (unicode::isValidUTF8(response.body)) defaultLogger()->log("Received response data: " + response.body);
        local_server_internal::readReply(response.status, response.body, readPayload);
        return;
    } catch (const XcodeExtensionError&) {
        throw;
    } catch (const HTTPError& error) {
        // Only a first refused connection falls through to the retry below. A timeout, a cancel,
        // or any failure on a retry ends the call.
        if (error.kind() != HTTPError::Kind::cannotConnect || retryCount != 0) {
            defaultLogger()->error("Failed to send request to the local server: " + describe(AnyError::current()));
            throw XcodeExtensionError(std::string(failedToRun));
        }
    } catch (...) {
        defaultLogger()->error("Failed to send request to the local server: " + describe(AnyError::current()));
        throw XcodeExtensionError(std::string(failedToRun));
    }

    // Nothing accepted the first attempt: try the release build's server, or
    // start the host app and try again at once (it is seldom up in time; the
    // next command then finds it).
    if (pointsToDebugApp && !useReleaseApp) {
        // Example with the switch on: the debug port refuses, so this call tries the release suite
        // with a retry count of 0; if that also refuses, the host app is opened and a call with a
        // count of 1 follows, where any HTTP failure ends in "Failed to run.".
        exchange(encodeBody, readPayload, stop, 0, true);
        return;
    }
    // The handler turns the opener's message into an `XcodeExtensionError`.
    environment_.openHostApp([](const std::string& message) { return AnyError(XcodeExtensionError(message)); });
    exchange(encodeBody, readPayload, stop, retryCount + 1, false);
}

}  // namespace tolvane
