/*
 * Runs an extension process. `XCSourceEditorExtensionMain` finds the socket descriptor passed
 * after "--editor-channel", creates the principal class named by the main bundle's
 * NSExtensionPrincipalClass through `ClassRegistry`, and runs the main queue. After the
 * extension's launch hook returns, a detached thread runs `ExtensionRuntime::readCalls`, which
 * decodes each frame and either answers a definitions call or starts a command. The command's
 * completion handler sends its buffer back, so replies can come from the reader thread and from
 * whichever thread a command completes on. `running_`, guarded by `mutex_`, holds each command
 * until it completes, and `endProcess` is called when the channel ends or breaks.
 */
#include "XCSourceEditorExtensionMain.h"

#include "ClassRegistry.h"
#include "EditorProtocol.h"
#include "FrameChannel.h"

#include "Bundles.h"
#include "Dispatch.h"
#include "SystemLog.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace tolvane {

namespace {

using namespace editor_protocol;

LogChannel kitLog() { return LogChannel(Bundle::main().bundleIdentifier().value_or("UnknownApp"), "EditorKit"); }

// The descriptor after "--editor-channel", when it is an open socket.
std::optional<int> channelDescriptor(int argc, char** argv) {
    // `index + 1 < argc` ensures a value follows the flag; the first occurrence alone decides.
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) != "--editor-channel") continue;
        const std::string_view text(argv[index + 1]);
        int descriptor = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), descriptor);
        struct stat status {};
        // The whole text must parse as a non-negative `int` naming an open socket; otherwise none,
        // and later occurrences are not examined. Example: "7x" fails because `end` stops before
        // the text's end.
        if (error != std::errc() || end != text.data() + text.size() || descriptor < 0 ||
            ::fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode))
            return std::nullopt;
        return descriptor;
    }
    return std::nullopt;
}

// The NSExtension entry must be a dictionary holding NSExtensionPrincipalClass as a string;
// otherwise none.
std::optional<std::string> principalClassName(const Bundle& bundle) {
    const auto extension = bundle.object("NSExtension");
    const auto* attributes = extension ? extension->dictionary() : nullptr;
    if (!attributes) return std::nullopt;
    auto found = attributes->find("NSExtensionPrincipalClass");
    if (found == attributes->end() || !found->second.string()) return std::nullopt;
    return *found->second.string();
}

// Answers the editor's calls. Lives for the rest of the process.
class ExtensionRuntime final : public std::enable_shared_from_this<ExtensionRuntime> {
    // A private tag type, so only `create` can call the public constructor and every runtime is
    // owned by a `shared_ptr`.
    struct Token {};

public:
    static std::shared_ptr<ExtensionRuntime> create(FrameChannel channel,
                                                    std::shared_ptr<XCSourceEditorExtension> extension,
                                                    std::function<void(int)> endProcess) {
        return std::make_shared<ExtensionRuntime>(Token{}, std::move(channel), std::move(extension),
                                                  std::move(endProcess));
    }

    ExtensionRuntime(Token, FrameChannel channel, std::shared_ptr<XCSourceEditorExtension> extension,
                     std::function<void(int)> endProcess)
        : channel_(std::move(channel)), extension_(std::move(extension)), endProcess_(std::move(endProcess)) {}

    // Reads calls until the channel ends, then ends the process. Each call is
    // answered on this thread, as an editor calls an extension on a thread of
    // its own: a command's `perform` returns at once, its work runs elsewhere.
    void readCalls() {
        for (;;) {
            std::optional<std::string> frame;
            try {
                // No timeout: the reader waits for ever for the next frame.
                frame = channel_.receive();
            } catch (const FrameChannelError& error) {
                log_.write(LogEntryType::error, "The editor's channel broke: " + error.localizedDescription());
                // Status 1 when the channel broke, 0 when the editor closed it cleanly.
                endProcess_(1);
                return;
            }
            if (!frame) {
                endProcess_(0);
                return;
            }
            handle(*frame);
        }
    }

private:
    void handle(const std::string& frame) {
        EditorCall call;
        try {
            // Any exception from decoding ends here; `AnyError::current` describes the one in
            // flight.
            call = decodeCall(frame);
        } catch (...) {
            const std::string reason = "The call cannot be read: " + AnyError::current().localizedDescription();
            log_.write(LogEntryType::error, reason);
            // A refusal is sent only when the "id" is readable; otherwise the editor gets no
            // answer to this frame.
            if (auto id = messageIdentifier(frame)) reply({*id, RefusalReply{reason}});
            return;
        }
        if (std::holds_alternative<CommandDefinitionsCall>(call.call)) {
            answerDefinitions(call.id);
        } else {
            perform(call.id, std::get<PerformCall>(std::move(call.call)));
        }
    }

    void answerDefinitions(std::int64_t id) {
        try {
            // `commandDefinitions` is asked afresh on each call, and anything it throws becomes a
            // refusal under the same id.
            reply({id, CommandDefinitionsReply{extension_->commandDefinitions()}});
        } catch (...) {
            reply({id, RefusalReply{"The command definitions could not be made: " +
                                    AnyError::current().localizedDescription()}});
        }
    }

    void perform(std::int64_t id, PerformCall call) {
        // An unknown class name gets a refusal, and no buffer or invocation is built.
        auto command = ClassRegistry::shared().makeCommand(call.className);
        if (!command) {
            reply({id, RefusalReply{"No command class is named " + call.className}});
            return;
        }
        // The invocation and the completion closure share this buffer, so the reply carries the
        // command's edits.
        auto buffer = std::make_shared<XCSourceTextBuffer>(std::move(call.buffer));
        auto invocation = std::make_shared<XCSourceEditorCommandInvocation>(call.commandIdentifier, buffer);
        {
            std::lock_guard lock(mutex_);
            // `insert_or_assign`: a repeated id replaces the earlier command's entry.
            running_.insert_or_assign(id, command);
        }
        // The first call completes; later ones are ignored. (Not call_once:
        // its end wakes waiters with a system call even when there are none.)
        auto completed = std::make_shared<std::atomic<bool>>(false);
        // Replies first, then drops the id from `running_`, so the runtime keeps the command alive
        // until its reply has been sent.
        auto complete = bindWeak(this, [id, buffer](ExtensionRuntime& self, const std::optional<AnyError>& error) {
            // The buffer as it stands now; an edit under way finishes first.
            CompletionReply completion{error ? std::optional(error->localizedDescription()) : std::nullopt,
                                       buffer->contents()};
            self.reply({id, std::move(completion)});
            std::lock_guard lock(self.mutex_);
            self.running_.erase(id);
        });
        // Every copy of the handler shares one flag; `exchange(true)` returns false only to the
        // first call, so only that one replies.
        command->perform(invocation, [complete, completed](const std::optional<AnyError>& error) {
            if (!completed->exchange(true)) complete(error);
        });
    }

    // Failures are logged and not rethrown, so a send that fails on a command's thread does not
    // escape into the command.
    void reply(const ExtensionReply& reply) {
        try {
            channel_.send(encode(reply));
        } catch (...) {
            // The editor has gone; the reader sees the end and ends the process.
            log_.write(LogEntryType::error,
                       "Could not answer the editor: " + AnyError::current().localizedDescription());
        }
    }

    FrameChannel channel_;
    std::shared_ptr<XCSourceEditorExtension> extension_;
    std::function<void(int)> endProcess_;
    LogChannel log_ = kitLog();
    std::mutex mutex_;
    // Commands from their start until they complete.
    std::map<std::int64_t, std::shared_ptr<XCSourceEditorCommand>> running_;
};

}  // namespace

int XCSourceEditorExtensionMain(int argc, char** argv, std::function<void(int status)> endProcess) {
    const LogChannel log = kitLog();
    const auto descriptor = channelDescriptor(argc, argv);
    if (!descriptor) {
        log.write(LogEntryType::error, "Started without the editor's channel (--editor-channel <descriptor>)");
        // 64 for a missing channel, 1 for a missing principal class, 0 once the main queue's run
        // returns.
        return 64;
    }
    const auto className = principalClassName(Bundle::main());
    auto extension = className ? ClassRegistry::shared().makeExtension(*className) : nullptr;
    if (!extension) {
        log.write(LogEntryType::error,
                  fmt::format("No principal class to create (NSExtensionPrincipalClass: {})", className.value_or("none")));
        return 1;
    }

    MainQueue& mainQueue = MainQueue::main();
    // Bound before posting, so the posted block runs on this thread inside `run`.
    mainQueue.bindToCurrentThread();
    auto runtime = ExtensionRuntime::create(FrameChannel(*descriptor), extension, std::move(endProcess));
    // The calls are read once the extension has launched. The reader runs
    // until the process ends; nothing joins it.
    mainQueue.post([extension, runtime] {
        extension->extensionDidFinishLaunching();
        // The reader starts only after `extensionDidFinishLaunching` returns, so no call reaches
        // the extension before its launch; the thread's capture keeps the runtime alive.
        std::thread([runtime] { runtime->readCalls(); }).detach();
    });
    mainQueue.run();
    return 0;
}

}  // namespace tolvane
