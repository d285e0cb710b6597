// A stand-in host app for the demo: it publishes its local server's port in
// the shared suite its Info.plist names, queues one change of its bundled
// Sample.swift for the extension's "Kiv" command, answers the extension's
// "sendResult", prints what the extension reported and exits (0 when the
// change was applied). It waits at most a minute.
//
//   demo-host-app    prints "ready" once it listens
#include "FileChangeBuilder.h"
#include "HostAppPeer.h"

#include "Bundles.h"
#include "Coding.h"
#include "SharedValuesFoundation.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace tolvane;

std::string bundledSample(const Bundle& bundle) {
    std::ifstream file(bundle.path() / "Contents" / "Resources" / "Sample.swift", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) throw std::runtime_error("The bundle holds no Sample.swift");
    return text.str();
}

// A doc comment above the struct and an interpolated greeting.
FileChange demoChange(std::string_view sample) {
    return testing::fileChangeReplacingLines(
        sample,
        {{2, {"/// Greets someone by name.\n", "struct Greeter {\n"}}, {6, {"        \"Hello, \\(name)!\"\n"}}},
        "file:///Sample.swift", "demo-change");
}

}  // namespace

int main() {
    try {
        const Bundle bundle = Bundle::main();
        const auto suite = bundle.string("UserDefaultsSharedSuiteName");
        if (!suite) throw std::runtime_error("The Info.plist names no shared suite");
        testing::HostAppPeer peer;
        peer.enqueue(testing::HostAppPeer::wrapped(
            JSONEncoder().encode(ExtensionInput::applyEdit(demoChange(bundledSample(bundle))))));
        peer.setDefaultReply(testing::HostAppPeer::wrapped("{}"));
        peer.publishPort(*suite);
        std::cout << "ready" << std::endl;

        if (!peer.waitForRequests(2)) {
            std::cout << "The extension did not report back." << std::endl;
            return 1;
        }
        const std::string result = peer.requests()[1].body;
        std::cout << "The extension reported: " << result << std::endl;
        return result.find(R"("success":true)") != std::string::npos ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "demo-host-app: " << error.what() << std::endl;
        return 1;
    }
}
