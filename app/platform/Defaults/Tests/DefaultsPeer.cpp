// A second process for the cross-process tests of the user-defaults suites.
//
//   DefaultsPeer write <suite> <own prefix> <other prefix> <count>
//     Writes <own prefix>0 .. <count - 1> on the main thread while the other
//     peer does the same, waits until it sees every key of the other prefix,
//     and prints "external=<handler calls for other processes' changes>
//     missing=<own or other keys it cannot read>".
//   DefaultsPeer create <suite> <key> <value> <go file>
//     Waits for <go file> to exist, then stores <value> under <key> unless the
//     suite holds one, and prints the value the suite holds.
//   DefaultsPeer churn <suite> <key> <stop file>
//     Stores 0, 1, 2, ... under <key> until <stop file> exists (at most a
//     minute), and prints how many values it stored.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Defaults.h"
#include "MainQueue.h"

using namespace tolvane;

namespace {

int write(const std::string& suite, const std::string& own, const std::string& other, int count) {
    auto store = UserDefaults::create(suite);
    MainQueue& main = MainQueue::main();
    main.bindToCurrentThread();
    int external = 0;
    bool writing = false;
    // Changes made through this store run its handler inline (the writes are
    // on the main thread); the rest come from the other process.
    store->addChangeObserver([&] {
        if (!writing) ++external;
    });
    auto has = [&](const std::string& prefix, int i) { return store->object(prefix + std::to_string(i)).has_value(); };
    for (int i = 0; i < count; ++i) {
        writing = true;
        store->set(PropertyListValue(i), own + std::to_string(i));
        writing = false;
        main.pump();
        // Both peers start writing only once each has seen the other begin,
        // so their writes interleave.
        if (i == 0 && !main.pumpUntil([&] { return has(other, 0); }, std::chrono::seconds(60))) {
            std::printf("never saw the other peer\n");
            return 2;
        }
    }
    main.pumpUntil(
        [&] {
            for (int i = 0; i < count; ++i) {
                if (!has(other, i)) return false;
            }
            return true;
        },
        std::chrono::seconds(120));
    main.pump();
    int missing = 0;
    for (int i = 0; i < count; ++i) {
        if (store->integer(own + std::to_string(i)) != i || !has(own, i)) ++missing;
        if (store->integer(other + std::to_string(i)) != i || !has(other, i)) ++missing;
    }
    std::printf("external=%d missing=%d\n", external, missing);
    return 0;
}

int create(const std::string& suite, const std::string& key, const std::string& value, const std::string& goFile) {
    auto store = UserDefaults::create(suite);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(goFile)) {
        if (std::chrono::steady_clock::now() > deadline) return 2;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    PropertyListValue held = store->setIfAbsent(PropertyListValue(value), key);
    std::printf("%s\n", held.string() ? held.string()->c_str() : "(not text)");
    return 0;
}

int churn(const std::string& suite, const std::string& key, const std::string& stopFile) {
    auto store = UserDefaults::create(suite);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int64_t count = 0;
    while (!std::filesystem::exists(stopFile)) {
        if (std::chrono::steady_clock::now() > deadline) return 2;
        store->set(PropertyListValue(count), key);
        ++count;
    }
    std::printf("%lld\n", static_cast<long long>(count));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 6) return write(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (mode == "create" && argc == 6) return create(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "churn" && argc == 5) return churn(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: DefaultsPeer write|create|churn ...\n");
    return 64;
}
