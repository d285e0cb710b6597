// The launcher under load, as a real process, with its figures printed:
//   1. idle: threads, open descriptors and resident memory once started;
//   2. 200 connections opened and dropped (half of them strangers, half of
//      each sending a frame cut in the middle) while this program, the host
//      app, keeps pinging it over its own connection;
//   3. 100,000 pings with replies over that one connection, 64 in flight;
//   4. the connection dropped: the figures must return to the idle ones.
// Steps 2 to 4 run twice, or as often as the first argument says.
// Exits 1 when a ping of the host app failed or the figures did not return.
//
// This program plays the host app, so it runs from a bundle with the host
// app's identifier and team; the strangers are the test peer copied into a
// bundle of another identifier. Run it from a release build:
//   build/release/bench/LauncherLoad.app/Contents/MacOS/LauncherLoad
#include "LauncherTestSupport.h"
#include "TestSupport.h"
#include "XPCServiceInterface.h"

#include <signal.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <semaphore>
#include <thread>

namespace {

using namespace tolvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figures {
    long threads = 0;
    long descriptors = 0;
    long residentKilobytes = 0;
    // Of it, the process's own memory (heap, stacks): what a leak would grow.
    long anonymousKilobytes = 0;
};

Figures figuresOf(pid_t pid) {
    Figures figures;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) figures.threads = std::stol(line.substr(8));
        if (line.starts_with("VmRSS:")) figures.residentKilobytes = std::stol(line.substr(6));
        if (line.starts_with("RssAnon:")) figures.anonymousKilobytes = std::stol(line.substr(8));
    }
    std::error_code error;
    for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error); it != fs::directory_iterator();
         it.increment(error)) {
        ++figures.descriptors;
    }
    return figures;
}

void print(const char* when, const Figures& figures) {
    std::printf("%-34s threads %3ld   descriptors %3ld   resident %6.2f MB (own %5.2f MB)\n", when, figures.threads,
                figures.descriptors, figures.residentKilobytes / 1024.0, figures.anonymousKilobytes / 1024.0);
}

class Echo final : public HostAppXPCServer {
public:
    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override { reply(identifier); }
};

template <typename T, typename Send>
std::optional<T> ask(const std::shared_ptr<XPCConnection>& connection, Send send) {
    try {
        return withRemoteProxy<AppLauncherXPCServer, T>(
            connection, 5s, [&](std::shared_ptr<AppLauncherXPCServer> launcher, RacedContinuation<T> continuation) {
                send(*launcher, [continuation](T value) { continuation.resumeReturning(std::move(value)); });
            });
    } catch (...) {
        return std::nullopt;
    }
}

// Counts the launcher's lines as they come, reading each one once.
class LineCounter {
public:
    explicit LineCounter(const testing::TestProcess& launcher) : launcher_(launcher) {}

    std::size_t count(const std::string& text) {
        auto lines = launcher_.errorLines();
        for (; scanned_ < lines.size(); ++scanned_) {
            auto parsed = testing::parseLogLine(lines[scanned_]);
            if (parsed && parsed->category == "tolvane") ++counts_[parsed->text];
        }
        return counts_[text];
    }

private:
    const testing::TestProcess& launcher_;
    std::size_t scanned_ = 0;
    std::map<std::string, std::size_t> counts_;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    testing::TemporaryFolder root;
    const fs::path home = root.path() / "home";
    const fs::path runtime = root.path() / "runtime";
    fs::create_directories(home);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // This process talks to the launcher through the same runtime folder.
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const testing::TestProcess::Environment environment{
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"DISPLAY", std::nullopt},
        {"KIV_SYSTEM_LOG", "stderr"}};

    testing::TestProcess launcher(KIV_LAUNCHER_EXECUTABLE, {}, environment);
    const std::string service = Bundle::containingExecutable(KIV_LAUNCHER_EXECUTABLE)
                                    ->string("LAUNCH_AGENT_BUNDLE_IDENTIFIER")
                                    .value_or("dev.quorin.tolvane.appLauncher");
    if (!launcher.waitForErrorLine([](const std::string& line) {
            return line.ends_with("[Log] Application did finish launching");
        })) {
        std::fprintf(stderr, "the launcher did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);  // let start-up settle before taking the idle figures
    const Figures idle = figuresOf(launcher.pid());
    print("idle", idle);

    const std::string version = Bundle::containingExecutable(KIV_LAUNCHER_EXECUTABLE)
                                    ->string("AppLauncherVersion")
                                    .value_or("unknown");
    const fs::path stranger = testing::copyProgramBundle(KIV_HOST_APP_PEER_EXECUTABLE, root.path() / "stranger",
                                                         "Stranger", {{"CFBundleIdentifier", "dev.example.stranger"}});
    LineCounter lines(launcher);
    bool ok = true;
    // Rounds (two unless the first argument says otherwise): memory the first
    // one leaves in use is a high-water mark when later ones leave the
    // figures where it did.
    for (int round = 1; round <= rounds; ++round) {
        std::printf("-- round %d\n", round);
        auto connection = XPCConnection::create(service);
        connection->setExportedInterface(HostAppXPCServer::xpcInterface());
        connection->setExportedObject(std::make_shared<Echo>());
        connection->setRemoteObjectInterface(AppLauncherXPCServer::xpcInterface());
        connection->resume();
        if (ask<bool>(connection, [&](AppLauncherXPCServer& l, auto reply) { l.checkVersion(version, reply); }) !=
            true) {
            std::fprintf(stderr, "the version check failed\n");
            return 1;
        }

        // 2. Connections opened and dropped while the host app keeps pinging.
        const std::size_t askedBefore = lines.count("[Log] Received new XPC connection request");
        const std::size_t acceptedBefore = lines.count("[Log] Accepted and resumed XPC connection");
        const std::size_t endedBefore = lines.count("[Log] XPC connection invalidated");
        std::atomic<bool> flooding{true};
        std::atomic<long> pingsDuringFlood{0};
        std::atomic<long> failedPingsDuringFlood{0};
        std::atomic<long> slowestMicroseconds{0};
        std::thread pinger([&] {
            for (long i = 0; flooding; ++i) {
                std::this_thread::sleep_for(1ms);
                const auto start = Clock::now();
                auto answer = ask<std::string>(connection, [&](AppLauncherXPCServer& l, auto reply) {
                    l.pingWithId(fmt::format("flood-{}", i), reply);
                });
                const long micros =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
                slowestMicroseconds = std::max<long>(slowestMicroseconds, micros);
                (answer == fmt::format("flood-{}", i) ? pingsDuringFlood : failedPingsDuringFlood)++;
            }
        });
        const auto floodStart = Clock::now();
        {
            testing::TestProcess strangers(stranger, {"flood=50", "flood-cut=50"}, environment);
            testing::TestProcess hostApps(KIV_HOST_APP_PEER_EXECUTABLE, {"flood=50", "flood-cut=50"}, environment);
            strangers.waitForExit(60s);
            hostApps.waitForExit(60s);
        }
        // Every one was asked about (and the two peer programs' own), and
        // the accepted ones have ended. A host app's connection is refused
        // when its process is gone before the launcher looks at it.
        testing::waitUntil([&] {
            return lines.count("[Log] Received new XPC connection request") - askedBefore >= 202 &&
                   lines.count("[Log] XPC connection invalidated") - endedBefore >=
                       lines.count("[Log] Accepted and resumed XPC connection") - acceptedBefore;
        }, 60s);
        flooding = false;
        pinger.join();
        std::printf("200 connections opened and dropped in %.2f s: %zu asked about, %zu accepted, %zu ended\n",
                    std::chrono::duration<double>(Clock::now() - floodStart).count(),
                    lines.count("[Log] Received new XPC connection request") - askedBefore,
                    lines.count("[Log] Accepted and resumed XPC connection") - acceptedBefore,
                    lines.count("[Log] XPC connection invalidated") - endedBefore);
        std::printf("host app pings meanwhile: %ld answered, %ld failed, slowest %.2f ms\n", pingsDuringFlood.load(),
                    failedPingsDuringFlood.load(), slowestMicroseconds / 1000.0);
        print("after the connections", figuresOf(launcher.pid()));
        ok = ok && failedPingsDuringFlood == 0 && pingsDuringFlood > 0;

        // 3. 100,000 calls over the one connection.
        constexpr long calls = 100000;
        std::counting_semaphore<64> window(64);
        std::atomic<long> answered{0};
        std::atomic<long> wrong{0};
        std::atomic<long> failed{0};
        auto proxy = std::dynamic_pointer_cast<AppLauncherXPCServer>(connection->remoteObjectProxy([&](const AnyError&) {
            ++failed;
            window.release();
        }));
        const auto callsStart = Clock::now();
        for (long i = 0; i < calls; ++i) {
            window.acquire();
            std::string identifier = std::to_string(i);
            proxy->pingWithId(identifier, [&, identifier](std::string answer) {
                if (answer != identifier) ++wrong;
                ++answered;
                window.release();
            });
        }
        testing::waitUntil([&] { return answered + failed == calls; }, 600s);
        const double callsSeconds = std::chrono::duration<double>(Clock::now() - callsStart).count();
        std::printf("%ld calls: %ld answered (%ld wrong), %ld failed in %.2f s: %.0f calls/s\n", calls,
                    answered.load(), wrong.load(), failed.load(), callsSeconds, calls / callsSeconds);
        print("after the calls", figuresOf(launcher.pid()));
        ok = ok && wrong == 0 && failed == 0 && answered == calls;

        // 4. Back to idle once the host app has gone (the task pool's idle
        // workers retire after 10 s).
        connection->invalidate();
        Figures after;
        const bool returned = testing::waitUntil([&] {
            after = figuresOf(launcher.pid());
            return after.threads <= idle.threads && after.descriptors <= idle.descriptors;
        }, 60s);
        print(returned ? "after the host app left" : "after the host app left (NOT idle)", after);
        ok = ok && returned;
    }

    launcher.sendSignal(SIGTERM);
    launcher.waitForExit();
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
