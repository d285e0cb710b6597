/*
 * Connects the loopback server to the app's event handlers. `respond` runs on the server's thread
 * for each request: it parses the JSON envelope and numbers the request. It then wraps the request
 * in an `ExecuteExtensionRequestEvent` whose completion fulfils a promise, and dispatches it
 * through the registry. The one registered handler decodes the input, runs the shortcut, records
 * the execution through `record` and completes the event before it returns, so `respond` can read
 * the outcome at once. One mutex guards both the request counter and the execution list.
 */
#include "ShortcutHostApp.h"

#include "AppFoundation.h"
#include "InOrderAppEventHandlerRegistry.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace tolvane::testing {

namespace {

using Reply = LoopbackCaptureServer::Reply;

// Runs "executeUserDefinedShortcut" requests and answers each through the
// event's completion, once.
class ShortcutExecutionHandler final : public AppEventHandler {
public:
    using Recorder = std::function<void(ShortcutHostApp::Execution)>;

    ShortcutExecutionHandler(std::shared_ptr<XcodeObserver> xcodeObserver, std::shared_ptr<ShellService> shellService,
                             Recorder record)
        : xcodeObserver_(std::move(xcodeObserver)), shellService_(std::move(shellService)), record_(std::move(record)) {}

    // Returns false for any other event or command, so the registry may offer it elsewhere; once
    // the command matches, it returns true and completes the event exactly once, on success or on
    // failure.
    bool handle(const std::shared_ptr<const AppEvent>& event) override {
        auto request = std::dynamic_pointer_cast<const ExecuteExtensionRequestEvent>(event);
        const std::string_view shortcutCommand = ExtensionCommandName(ExtensionCommandName::executeUserDefinedShortcut).rawValue();
        if (!request || request->command != shortcutCommand) return false;

        std::optional<UserDefinedXcodeShortcutExecutionInput> input;
        try {
            const std::string data(request->data.begin(), request->data.end());
            input = JSONDecoder().decode<UserDefinedXcodeShortcutExecutionInput>(data);
            execute(*input, *xcodeObserver_, *shellService_);
        } catch (...) {
            const AnyError error = AnyError::current();
            // A decoding failure leaves `input` empty, so nothing is recorded; a failure inside
            // `execute` is recorded with the error's text.
            if (input) record_({*input, error.localizedDescription()});
            request->completion(std::unexpected(error));
            return true;
        }
        record_({*input, std::nullopt});
        request->completion(AnyEncodable(EmptyResponse()));
        return true;
    }

private:
    std::shared_ptr<XcodeObserver> xcodeObserver_;
    std::shared_ptr<ShellService> shellService_;
    Recorder record_;
};

}  // namespace

ShortcutHostApp::ShortcutHostApp(std::shared_ptr<XcodeObserver> xcodeObserver,
                                 std::shared_ptr<ShellService> shellService)
    : registry_(std::make_shared<InOrderAppEventHandlerRegistry>()),
      server_([this](const LoopbackCaptureServer::Request& request) { return respond(request); }) {
    registry_->registerHandler(std::make_shared<ShortcutExecutionHandler>(
        std::move(xcodeObserver), std::move(shellService), [this](Execution execution) { record(std::move(execution)); }));
}

Reply ShortcutHostApp::respond(const LoopbackCaptureServer::Request& request) {
    const auto envelope = nlohmann::json::parse(request.body, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("command") || !envelope["command"].is_string() ||
        !envelope.contains("input")) {
        return HostAppPeer::failure(400, "The request is not an envelope");
    }
    const std::string command = envelope["command"];
    std::uint64_t number;
    {
        std::lock_guard lock(mutex_);
        // Numbers start at 1 and give each event its own id, such as "request-1"; requests arrive
        // on separate server threads, hence the lock.
        number = ++requestCount_;
    }

    auto answered = std::make_shared<std::promise<Result<AnyEncodable>>>();
    std::future<Result<AnyEncodable>> answer = answered->get_future();
    auto event = std::make_shared<const ExecuteExtensionRequestEvent>(
        command, "request-" + std::to_string(number), utf8Data(envelope["input"].dump()),
        [answered](Result<AnyEncodable> outcome) { answered->set_value(std::move(outcome)); });
    // `dispatch` gives false when no handler took the event; for example "getQueuedInput" gets a
    // 404 with "No handler takes getQueuedInput".
    if (!registry_->dispatch(event)) return HostAppPeer::failure(404, "No handler takes " + command);
    // The handler answers before it returns.
    if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return HostAppPeer::failure(500, "The request was not answered");
    const Result<AnyEncodable> outcome = answer.get();
    // A failed outcome carries the shortcut's error, and its description becomes the text of a 500
    // reply.
    if (!outcome) return HostAppPeer::failure(500, outcome.error().localizedDescription());
    return HostAppPeer::wrapped(JSONEncoder().encode(*outcome));
}

void ShortcutHostApp::record(Execution execution) {
    std::lock_guard lock(mutex_);
    executions_.push_back(std::move(execution));
}

std::vector<ShortcutHostApp::Execution> ShortcutHostApp::executions() const {
    std::lock_guard lock(mutex_);
    return executions_;
}

bool ShortcutHostApp::waitForExecutions(std::size_t count) const {
    return waitUntil([&] { return executions().size() >= count; });
}

}  // namespace tolvane::testing
