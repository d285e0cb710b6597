// kiv: the editor extension. The editor host starts it with its end of a
// socket pair ("--editor-channel <descriptor>") and asks it for its command
// list and to run commands; its log goes to standard error. It ends when the
// editor closes the channel, or 100 ms after a reload's result was posted.
#include "_kiv.h"

#include "DependencyFoundation.h"
#include "SystemLog.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // A handful of threads that seldom allocate at once: one heap for all of
    // them, rather than an arena each whose touched pages stay resident.
    mallopt(M_ARENA_MAX, 1);
    tolvane::exchangeLogSink(tolvane::makeStandardErrorLogSink());
    tolvane::registerKivClasses();
    tolvane::registerLiveDependency<tolvane::ExtensionServicesDependencyKey>(tolvane::ExtensionServices::ofProcess());
    // Returns only when the extension could not start.
    return tolvane::XCSourceEditorExtensionMain(argc, argv,
                                                [](int status) { tolvane::endExtensionProcess(status); });
}
