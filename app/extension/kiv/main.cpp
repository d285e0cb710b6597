// kiv: the editor extension. The editor host starts it with its end of a
// socket pair ("--editor-channel <descriptor>") and asks it for its command
// list and to run commands; its log goes to standard error. It ends when the
// editor closes the channel, or 100 ms after a reload's result was posted.
#include "_kiv.h"

#include "DependencyFoundation.h"
#include "SystemLog.h"

int main(int argc, char** argv) {
    tolvane::exchangeLogSink(tolvane::makeStandardErrorLogSink());
    tolvane::registerKivClasses();
    tolvane::registerLiveDependency<tolvane::ExtensionServicesDependencyKey>(tolvane::ExtensionServices::ofProcess());
    // Returns only when the extension could not start.
    return tolvane::XCSourceEditorExtensionMain(argc, argv,
                                                [](int status) { tolvane::endExtensionProcess(status); });
}
