/*
 * Plays the editor for one extension program run as a child process, talking to it in frames over
 * its end of a socket pair. EditorHost keeps at most one Running, made of the process, our end of
 * the channel and its command list. running() starts a new one whenever none exists or the old
 * process has terminated, and asks for the command list before handing it out. call sends an
 * encoded request with a fresh id and reads frames until the matching answer arrives. A timeout,
 * closed channel, channel failure or unreadable answer kills the process, so the next request
 * starts a new one. runOnFile turns a file into a buffer, performs a command on it and writes the
 * file back only when the lines changed and the disk still holds what was read.
 */
#include "EditorHost.h"

#include "internal/SourceFiles.h"

#include "Bundles.h"
#include "Coding.h"
#include "FileSystem.h"
#include "Process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

namespace tolvane {

namespace fs = std::filesystem;
using namespace editor_protocol;

namespace {

// The descriptor the extension finds its end of the channel at.
constexpr int extensionChannelDescriptor = 3;
// How long both the destructor and stopRunning wait for the process to end.
constexpr std::chrono::seconds endingGrace{2};

// The program of a bundle, or the path itself when it is not a bundle.
fs::path extensionProgram(const fs::path& extension) {
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as not a folder and is
    // used as the program as it stands.
    if (!fs::is_directory(extension, error)) return extension;
    const auto bundle = Bundle::atPath(extension);
    const auto program = bundle ? bundle->executablePath() : std::nullopt;
    if (!program)
        throw EditorHostError(fmt::format("{} is a folder but no bundle with a program.", extension.string()));
    return *program;
}

EditorCommand commandOf(const XCSourceEditorCommandDefinition& definition) {
    // A missing key gives an empty string rather than an error. The three values fill className,
    // identifier and name in that order.
    const auto entry = [&](std::string_view key) {
        auto found = definition.find(key);
        return found == definition.end() ? std::string() : found->second;
    };
    return {entry(XCSourceEditorCommandClassNameKey), entry(XCSourceEditorCommandIdentifierKey),
            entry(XCSourceEditorCommandNameKey)};
}

}  // namespace

struct EditorHost::Running {
    ChildProcess process;
    FrameChannel channel;
    std::vector<EditorCommand> commands;
};

// Members are initialized in declaration order and options_ comes before program_, so
// extensionProgram reads the moved-in options. A folder without a bundle program throws here,
// before any process exists.
EditorHost::EditorHost(Options options)
    : options_(std::move(options)), program_(extensionProgram(options_.extension)) {}

EditorHost::~EditorHost() {
    if (!running_) return;
    // The extension ends when it sees the channel close; a stuck one is killed.
    running_->channel.shutdown();
    // The termination is discarded here; only stopRunning records it in lastTermination_.
    running_->process.waitForTermination(endingGrace);
    running_.reset();
}

EditorHost::Running& EditorHost::running() {
    // The live process is reused. Otherwise stopRunning records how the old one ended and clears
    // it before a new one starts.
    if (running_ && !running_->process.termination()) return *running_;
    stopRunning();

    auto [ours, theirs] = FrameChannel::makePair();
    int log = -1;
    if (options_.extensionLog) {
        // The log is appended to, so successive runs share one file, and it is handed to the child
        // as its standard error.
        log = ::open(options_.extensionLog->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log < 0) throw PosixError(errno, "open", *options_.extensionLog);
    }
    std::optional<ChildProcess> process;
    try {
        process.emplace(ChildProcess::start(
            {.program = program_.string(),
             .arguments = {"--editor-channel", std::to_string(extensionChannelDescriptor)}},
            {.inheritedDescriptors = {theirs.descriptor()}, .standardError = log}));
    } catch (...) {
        if (log >= 0) ::close(log);
        throw;
    }
    // Our copy of the log descriptor is closed on both paths once start has returned or thrown.
    if (log >= 0) ::close(log);
    // running_ is set before asking for the command list because stopRunning works through
    // running_.
    running_ = std::make_unique<Running>(Running{std::move(*process), std::move(ours), {}});
    try {
        // The editor reads the command list when it starts an extension.
        running_->commands = askForDefinitions(*running_);
    } catch (...) {
        // An extension that fails to give its command list is killed, so it is never kept with no
        // commands.
        stopRunning();
        throw;
    }
    return *running_;
}

void EditorHost::stopRunning() {
    if (!running_) return;
    running_->process.kill();
    lastTermination_ = running_->process.waitForTermination(endingGrace);
    running_.reset();
}

ExtensionReply EditorHost::call(Running& extension, EditorCall call) {
    // The id given by the caller is overwritten. Ids count up from 1 per host and keep counting
    // across restarts, so an answer from an earlier request never matches.
    const std::int64_t id = call.id = nextCallId_++;
    try {
        extension.channel.send(encode(call));
        for (;;) {
            const auto frame = extension.channel.receive(options_.replyTimeout);
            // No frame means the extension closed its end. stopRunning then collects how it ended.
            if (!frame) {
                stopRunning();
                throw EditorHostError("The extension ended before it answered.");
            }
            ExtensionReply reply = decodeReply(*frame);
            if (reply.id != id) continue;  // the late answer of a call given up
            // A refusal throws but leaves the process running, because the channel is still in
            // step.
            if (const auto* refusal = std::get_if<RefusalReply>(&reply.reply))
                throw EditorHostError("The extension refused: " + refusal->message);
            return reply;
        }
    } catch (const EditorHostError&) {
        throw;
    } catch (const FrameChannelError& error) {
        // Out of step, or silent: this process is no use any more.
        stopRunning();
        if (error.kind() == FrameChannelError::Kind::timedOut)
            throw EditorHostError(fmt::format("The extension did not answer within {} ms.",
                                              options_.replyTimeout.count()));
        if (error.kind() == FrameChannelError::Kind::closed)
            throw EditorHostError("The extension ended before it answered.");
        throw EditorHostError("The extension's channel failed: " + error.localizedDescription());
    } catch (const DecodingError& error) {
        // An answer that cannot be decoded leaves the stream untrusted, so the process is stopped
        // as well.
        stopRunning();
        throw EditorHostError("The extension's answer cannot be read: " + error.debugDescription());
    }
}

std::vector<EditorCommand> EditorHost::askForDefinitions(Running& extension) {
    // The id 0 is only a placeholder; call assigns the real one.
    const ExtensionReply reply = call(extension, {0, CommandDefinitionsCall{}});
    const auto* definitions = std::get_if<CommandDefinitionsReply>(&reply.reply);
    if (!definitions) throw EditorHostError("The extension answered the command list with something else.");
    std::vector<EditorCommand> commands;
    for (const auto& definition : definitions->definitions) commands.push_back(commandOf(definition));
    return commands;
}

std::vector<EditorCommand> EditorHost::commandDefinitions() {
    // Only an EditorHostError earns the single retry. An error from starting the program, or a
    // second failure, reaches the caller.
    try {
        return running().commands;
    } catch (const EditorHostError&) {
        // A process on its way out (a reload) may take the question with it;
        // asking costs nothing, so a new one is asked once more.
        return running().commands;
    }
}

CompletionReply EditorHost::perform(std::string_view command, XCSourceTextBufferContents buffer) {
    Running& extension = running();
    auto found = std::ranges::find(extension.commands, command, &EditorCommand::identifier);
    // All identifiers are searched before any name, so a command whose identifier equals another
    // command's name is chosen over it.
    if (found == extension.commands.end()) found = std::ranges::find(extension.commands, command, &EditorCommand::name);
    if (found == extension.commands.end())
        throw EditorHostError(fmt::format("The extension has no command \"{}\".", command));
    const ExtensionReply reply =
        call(extension, {0, PerformCall{found->identifier, found->className, std::move(buffer)}});
    auto* completion = std::get_if<CompletionReply>(&reply.reply);
    if (!completion) throw EditorHostError("The extension answered the command with something else.");
    return std::move(*completion);
}

EditorFileOutcome EditorHost::runOnFile(std::string_view command, const fs::path& file,
                                        const EditorFileSettings& settings) {
    using namespace editor_host_internal;
    // The read is capped at maximumFileBytes.
    const std::string text = readRegularFile(file, maximumFileBytes);
    XCSourceTextBufferContents buffer;
    try {
        // bufferOfText refuses text that is not UTF-8; the message is given again with the file's
        // path.
        buffer = bufferOfText(text, contentType(file), settings);
    } catch (const EditorHostError& error) {
        throw EditorHostError(
            fmt::format("{}: {} It was left as it is.", file.string(), error.localizedDescription()));
    }
    // The lines are copied because buffer is moved into perform; comparing against this copy
    // decides whether to write.
    const auto lines = buffer.lines;
    CompletionReply completion = perform(command, std::move(buffer));

    EditorFileOutcome outcome{.error = completion.error, .changed = false, .buffer = completion.buffer};
    // Unchanged lines return with changed false, before any second read or any write.
    if (completion.buffer.lines == lines) return outcome;
    const std::string changed = textOfLines(completion.buffer.lines);
    // What the command saw must still be what is on disk: nothing else's edit is lost.
    if (readRegularFile(file, maximumFileBytes) != text)
        throw EditorHostError(fmt::format("{} changed on disk while the command ran. It was left as it is.",
                                          file.string()));
    // stat follows a symbolic link, so the mode kept is the target's. A failure is reported under
    // "write".
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) throw PosixError(errno, "write", file);
    replaceFile(file, changed, {.mode = status.st_mode});
    outcome.changed = true;
    return outcome;
}

std::optional<pid_t> EditorHost::extensionProcessIdentifier() {
    // A process that has terminated but not yet been replaced reports none.
    if (!running_ || running_->process.termination()) return std::nullopt;
    return running_->process.processIdentifier();
}

std::optional<ProcessTermination> EditorHost::waitForExtensionToEnd(std::chrono::milliseconds bound) {
    // With no process, this gives lastTermination_, which only stopRunning sets and which is empty
    // before the first stop.
    if (!running_) return lastTermination_;
    return running_->process.waitForTermination(bound);
}

}  // namespace tolvane
