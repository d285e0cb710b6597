// The second process of the cross-process tests of the settings store.
//
//   SettingsPeer follow <suite>
//     Plays the Xcode extension over the shared suite <suite>: prints
//     "debounce <ms>", "models <count of enabled models>" and
//     "tools <count of known tool ids>" for the current value of each field
//     and for every later change its store publishes, then "ready" once
//     following. Runs until its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "Dispatch.h"
#include "SettingsService.h"

using namespace tolvane;

namespace {

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

Bundle extensionBundle(std::string_view suite) {
    return Bundle::withInfoDictionary({{"CFBundleIdentifier", "dev.quorin.tolvane.Extension"},
                                       {"HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane"},
                                       {"UserDefaultsSharedSuiteName", std::string(suite)}});
}

int follow(const std::string& suite) {
    ScopedMainBundle role(extensionBundle(suite));
    MainQueue& main = MainQueue::main();
    main.bindToCurrentThread();
    auto store = DefaultSettingsService::create(FileManager::create(), PlatformUserDefaults::suite(suite), Bundle::main());
    // Values arrive on the main thread (reloads), so printing needs no lock.
    auto debounce = store->liveValue(&Settings::codeCompletionDebounceMs)->sink([](std::int64_t value) {
        printLine(fmt::format("debounce {}", value));
    });
    auto models = store->liveValue(&Settings::enabledModels)->sink([](const std::vector<std::string>& value) {
        printLine(fmt::format("models {}", value.size()));
    });
    auto tools = store->liveValue(&Settings::knownToolReferenceIds)->sink([](const std::vector<std::string>& value) {
        printLine(fmt::format("tools {}", value.size()));
    });
    printLine("ready");

    std::thread input([&main] {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        main.stop();
    });
    main.run();
    input.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "follow") return follow(argv[2]);
    std::fprintf(stderr, "usage: SettingsPeer follow <suite>\n");
    return 64;
}
