#pragma once
// The internal command "Kiv": carries out the work item the host app queued
// for the extension. It fetches the item ("getQueuedInput") and
//   - applies a file change to the invocation's buffer,
//   - reads the buffer's formatting settings, or
//   - answers a reload of the command list,
// then posts the result ("sendResult"). After a reload's result has been
// posted it ends the process 100 ms later, from a task of its own, so that
// the editor starts the extension again and reads the new command list.
// A queued error is only logged ("Extension received error from host app:
// <message>"), and nothing is posted for it. Every failure to fetch or post
// is logged ("Internal action failed: <description>") and goes no further;
// the command itself never fails. It has 2 s.
#include "CommandType.h"

#include "EditorKit.h"
#include "SharedValuesFoundation.h"

#include <memory>

namespace tolvane {

class KivCommand final : public CommandType {
    struct Token {};

public:
    static std::shared_ptr<KivCommand> create();
    explicit KivCommand(Token) {}

    std::string name() const override;
    double timeout() const override { return 2.0; }
    void execute(const XCSourceEditorCommandInvocation& invocation, std::stop_token stop) override;

    // Applies the change to the buffer, holding the buffer's lock throughout
    // so the editor takes the buffer back before or after it, never halfway.
    // A failure is logged ("Failed to apply edit: <description>") and becomes
    // a failed result with the same description.
    static ExtensionResult applyFileChange(const FileChange& change, XCSourceTextBuffer& buffer);
};

}  // namespace tolvane
