#pragma once
// What an editor command is and what the editor hands it when the user runs
// it.
//
// The editor creates a command object, calls `perform` with an invocation
// (which command was chosen, and the open buffer) and a completion handler,
// and waits for the handler, which it expects exactly once. An error passed
// to the handler is shown to the user; none means the command is done. When
// the handler is called, the editor takes the buffer back as it stands.
#include "XCSourceTextBuffer.h"

#include "Errors.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// One run of a command: its identifier and the buffer to work on. The
// command may edit the buffer until it calls its completion handler.
class XCSourceEditorCommandInvocation {
public:
    XCSourceEditorCommandInvocation(std::string commandIdentifier, std::shared_ptr<XCSourceTextBuffer> buffer);

    const std::string& commandIdentifier() const { return commandIdentifier_; }
    XCSourceTextBuffer& buffer() const { return *buffer_; }

private:
    std::string commandIdentifier_;
    std::shared_ptr<XCSourceTextBuffer> buffer_;
};

// Called once when the command is done; an error goes to the user.
using XCSourceEditorCommandCompletionHandler = std::function<void(const std::optional<AnyError>& error)>;

class XCSourceEditorCommand {
public:
    virtual ~XCSourceEditorCommand() = default;

    // Starts the command and returns; the command calls `completionHandler`
    // when it is done, from any thread.
    virtual void perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                         XCSourceEditorCommandCompletionHandler completionHandler) = 0;
};

}  // namespace tolvane
