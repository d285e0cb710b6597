#pragma once
// The base of every command of the extension. It turns the editor's
// `perform` into the command's own `execute`, run as a task on the shared
// pool, and makes sure the editor hears back within the command's time-out:
// the work and a main-queue timer race, and whichever reaches the completion
// flag first (an atomic test-and-set) calls the completion handler, always
// without an error. A timer that wins also cancels the task through its stop
// token; the task may go on until it notices, and then calls nothing.
// Failures of `execute` are logged ("Extension command failed: <localized
// description>") and never reach the editor.
//
// Per run: the flag, the task (which holds the command until it ends) and the
// timer (which holds the command weakly, and the flag, the task and the
// handler strongly; it never waits for the task). Work that ends first
// cancels the timer, which then lets go of what it holds at once. Nothing
// outlives the run.
//
// Commands are held by std::shared_ptr (each concrete command has a `create`);
// `perform` may be called from any thread; the main queue must be running for
// the time-out to fire.
#include "EditorKit.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace tolvane {

class CommandType : public XCSourceEditorCommand, public std::enable_shared_from_this<CommandType> {
public:
    // The menu title.
    virtual std::string name() const = 0;
    // Seconds the editor waits for the work; read once per run.
    virtual double timeout() const { return 1.0; }
    // The command's work, on a task of the shared pool. `stop` is requested
    // when the time-out wins; what the work throws is logged.
    virtual void execute(const XCSourceEditorCommandInvocation& invocation, std::stop_token stop) = 0;

    // Starts the work and the timer and returns at once.
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                 XCSourceEditorCommandCompletionHandler completionHandler) final;

    // This command's entry in the command list: its class's runtime name,
    // the identifier made of `bundleIdentifier` directly followed by that
    // name with every "_" turned into "-", and its `name`. The class must
    // be registered (`registerKivClasses`).
    XCSourceEditorCommandDefinition commandDefinition(std::string_view bundleIdentifier) const;
};

}  // namespace tolvane
