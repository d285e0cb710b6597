/*
 * Runs the "Kiv" command in a fixed order: one request fetches the queued item, a dispatch on its
 * kind builds a result, and a second request posts that result. Both requests carry the command's
 * stop token, so the time-out cancels whichever one is in flight. For a reload, ending the process
 * is handed to a separate task only after the post has returned. Buffer edits go through
 * `XCSourceTextBufferAdapter` while the buffer's lock is held.
 */
#include "KivCommand.h"

#include "ExtensionServices.h"
#include "XCSourceTextBufferAdapter.h"

#include "Dispatch.h"
#include "FileDiffFoundation.h"
#include "LoggingServiceInterface.h"

#include <chrono>

namespace tolvane {

namespace {

// The wait between a reload's posted result and the end of the process.
constexpr std::chrono::milliseconds reloadDelay{100};

// Copies the buffer's four formatting settings unchanged into the reply's metadata.
FileFormattingMetadata formattingMetadata(const XCSourceTextBuffer& buffer) {
    return {.tabSize = buffer.tabWidth(),
            .indentSize = buffer.indentationWidth(),
            .usesTabsForIndentation = buffer.usesTabsForIndentation(),
            .uti = buffer.contentUTI()};
}

// Ends the process a moment after the reload's result went out. A task of
// its own: the command's time-out cancels the command's task, not this one.
void endProcessForReload(std::function<void()> endProcess) {
    spawn([endProcess = std::move(endProcess)](std::stop_token stop) {
        // When `sleepFor` reports false, the task returns and the process is not ended.
        if (!sleepFor(reloadDelay, stop)) return;
        defaultLogger()->error("Killing extension to reload settings");
        endProcess();
    });
}

}  // namespace

std::shared_ptr<KivCommand> KivCommand::create() { return std::make_shared<KivCommand>(Token{}); }

std::string KivCommand::name() const { return std::string(ExtensionActionName(ExtensionActionName::kiv).rawValue()); }

void KivCommand::execute(const XCSourceEditorCommandInvocation& invocation, std::stop_token stop) {
    // Read once, so both requests and a reload's end use the same services for this run.
    const ExtensionServices services = extensionServices();
    const LocalServer server(services.localServer);
    try {
        const auto input = server.send<ExtensionInput>(
            RequestFromXcodeExtension(ExtensionCommandName::getQueuedInput, EmptyInput()), stop);
        std::optional<ExtensionResult> result;
        // The first three kinds each produce a result; any other item is taken to be an error.
        if (const auto* edit = input.as<ExtensionInput::ApplyEdit>()) {
            result = applyFileChange(edit->fileChange, invocation.buffer());
        } else if (input.as<ExtensionInput::GetFormattingMetadata>()) {
            result = ExtensionResult::formattingMetadataResult(formattingMetadata(invocation.buffer()));
        } else if (input.as<ExtensionInput::ReloadSettings>()) {
            result = ExtensionResult::reloadSettingsResult();
        } else {
            const std::string& message = input.as<ExtensionInput::Error>()->message;
            defaultLogger()->error("Extension received error from host app: " + message);
            // The throw lands in the catch below, so the message is logged a second time and no
            // "sendResult" is posted.
            throw XcodeExtensionError(message);
        }
        server.send<EmptyResponse>(RequestFromXcodeExtension(ExtensionCommandName::sendResult, *result), stop);
        // This runs only after the "sendResult" reply has returned, so the host app holds the
        // result before the process is ended.
        if (result->as<ExtensionResult::ReloadSettingsResult>()) endProcessForReload(services.endProcess);
    } catch (...) {
        // Catches everything, including cancellation by the time-out, so `execute` never throws to
        // `CommandType`.
        defaultLogger()->error("Internal action failed: " + AnyError::current().localizedDescription());
    }
}

ExtensionResult KivCommand::applyFileChange(const FileChange& change, XCSourceTextBuffer& buffer) {
    try {
        // `held` lives until the function returns or unwinds into the catch, so the lock covers
        // the whole update.
        const auto held = buffer.lock();
        XCSourceTextBufferAdapter adapter(buffer);
        SourceModificationHelpers::update(adapter, change);
        return ExtensionResult::applyEditResult({});
    } catch (...) {
        const std::string description = AnyError::current().localizedDescription();
        defaultLogger()->error("Failed to apply edit: " + description);
        // A failed edit still becomes a result, and `execute` posts it like a successful one.
        return ExtensionResult::applyEditResult(std::unexpected(ExtensionError(description)));
    }
}

}  // namespace tolvane
