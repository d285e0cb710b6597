#pragma once
// The editor's side of the extension kit: plays the editor for one
// extension program, as the editor does for an installed extension.
//
// It starts the extension's program with its end of a socket pair on an
// inherited descriptor ("--editor-channel 3") and at once asks for its
// command list, which it keeps for that process. It runs a command by
// handing the extension the command's class name, identifier and a buffer,
// and waits for the completion, which brings the buffer back. When the
// extension has ended (a reload ends it on purpose), the next call starts it
// again; a call the ending process never answered fails, and a command list
// asked of a process that is ending is asked again of a new one.
//
// On a file: the file is read (a regular file, at most `maximumFileBytes`),
// refused unless it is UTF-8 text, split into lines that keep their line
// ends, typed by its name's extension, and written back only when the lines
// came back changed (a temporary file beside it, fsynced and renamed over it,
// its mode kept; through a symbolic link, the link stays). A file that
// changed on disk while the command ran is left as it is.
//
// Blocking calls; one thread at a time (the object is not shared). Destroying
// it closes the channel, which ends the extension; one that does not end
// within two seconds is killed.
#include "EditorKit.h"
#include "Errors.h"
#include "Process.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class EditorHostError final : public Error {
public:
    explicit EditorHostError(std::string message) : message_(std::move(message)) {}
    std::string localizedDescription() const override { return message_; }

private:
    std::string message_;
};

// One entry of the extension's command list.
struct EditorCommand {
    std::string className;
    std::string identifier;
    std::string name;

    friend bool operator==(const EditorCommand&, const EditorCommand&) = default;
};

// How the editor shows the file: its formatting settings and selections.
struct EditorFileSettings {
    std::int64_t tabWidth = 4;
    std::int64_t indentationWidth = 4;
    bool usesTabsForIndentation = false;
    // None: the cursor at the start of the file.
    std::vector<XCSourceTextRange> selections;
};

struct EditorFileOutcome {
    // The error the command completed with, when it gave one.
    std::optional<std::string> error;
    // The file was written back.
    bool changed = false;
    // The buffer as the command left it.
    XCSourceTextBufferContents buffer;
};

class EditorHost {
public:
    static constexpr std::size_t maximumFileBytes = std::size_t{32} << 20;

    struct Options {
        // The extension's bundle, or its program.
        std::filesystem::path extension;
        // Where the extension's standard error goes (appended to); none: ours.
        std::optional<std::filesystem::path> extensionLog;
        // How long any answer of the extension may take.
        std::chrono::milliseconds replyTimeout = std::chrono::seconds(30);
    };

    explicit EditorHost(Options options);
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // The command list of the running extension, which is started first when
    // none runs. Throws `EditorHostError` (and `ProcessError` when the
    // program cannot start).
    std::vector<EditorCommand> commandDefinitions();

    // Runs the first command whose identifier is `command` (else the first
    // whose title is) on the buffer and waits for its completion.
    // Throws `EditorHostError` (no such command, a refusal, no answer in
    // time, the extension ended first).
    editor_protocol::CompletionReply perform(std::string_view command, XCSourceTextBufferContents buffer);

    // Runs the command on the file (see above). Throws `EditorHostError` and
    // `PosixError` (a file that cannot be read or replaced) besides.
    EditorFileOutcome runOnFile(std::string_view command, const std::filesystem::path& file,
                                const EditorFileSettings& settings = {});

    // The running extension's process, none when none runs.
    std::optional<pid_t> extensionProcessIdentifier();
    // Waits up to `bound` for the running extension to end: how it ended;
    // none while it runs. When no extension runs, how the last one ended.
    std::optional<ProcessTermination> waitForExtensionToEnd(std::chrono::milliseconds bound);

private:
    struct Running;
    Running& running();
    void stopRunning();
    editor_protocol::ExtensionReply call(Running& extension, editor_protocol::EditorCall call);
    std::vector<EditorCommand> askForDefinitions(Running& extension);

    Options options_;
    std::filesystem::path program_;
    std::unique_ptr<Running> running_;
    std::optional<ProcessTermination> lastTermination_;
    std::int64_t nextCallId_ = 1;
};

}  // namespace tolvane
