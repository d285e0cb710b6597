// The host app's side of the launcher's XPC service, for tests and the load
// program.
//
//   XPCHostAppPeer [--service <name>] [--answer echo|other|silent] <step>...
//
// Connects to the service (by default the one its bundle's Info.plist names
// under LAUNCH_AGENT_BUNDLE_IDENTIFIER), serves the host app's protocol and
// runs the steps in order:
//   version=<text>   checkVersion      -> {"step":"version","reply":true}
//   ping=<id>        pingWithId        -> {"step":"ping","reply":"<id>"}
//   terminate=<n>    terminate...      -> {"step":"terminate","reply":true}
//   await-ping       waits until the launcher has pinged it
//   flood=<n>        opens and drops n more connections
//   flood-cut=<n>    the same, each sending half a frame first
// A call that fails prints {"step":...,"error":"<description>"}. Each ping of
// the launcher prints {"event":"pinged","id":"<id>"} and is answered with the
// identifier (echo), another one (other) or not at all (silent). At the end
// it prints {"event":"done"}.
#include "XPCServiceInterface.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

std::mutex outputMutex;

void print(const json& line) {
    std::lock_guard lock(outputMutex);
    std::fprintf(stdout, "%s\n", line.dump().c_str());
    std::fflush(stdout);
}

enum class Answer { echo, other, silent };

class PeerHost final : public HostAppXPCServer {
public:
    explicit PeerHost(Answer answer) : answer_(answer) {}

    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override {
        print({{"event", "pinged"}, {"id", identifier}});
        // Answered before `await-ping` moves on, so the answer is out before
        // the connection ends.
        if (answer_ == Answer::echo) reply(identifier);
        if (answer_ == Answer::other) reply("other-" + identifier);
        {
            std::lock_guard lock(mutex_);
            ++pings_;
            if (answer_ == Answer::silent) held_.push_back(std::move(reply));
        }
        pinged_.notify_all();
    }

    bool awaitPing() {
        std::unique_lock lock(mutex_);
        return pinged_.wait_for(lock, 20s, [&] { return pings_ > 0; });
    }

private:
    Answer answer_;
    std::mutex mutex_;
    std::condition_variable pinged_;
    int pings_ = 0;
    std::vector<std::function<void(std::string)>> held_;
};

// Connects a bare socket to the service; -1 when it cannot.
int connectRaw(const std::string& service) {
    const auto path = xpcSocketPath(service).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

template <typename T, typename Send>
void call(const std::shared_ptr<XPCConnection>& connection, const char* step, Send send) {
    try {
        T reply = withRemoteProxy<AppLauncherXPCServer, T>(
            connection, 20s, [&](std::shared_ptr<AppLauncherXPCServer> launcher, RacedContinuation<T> continuation) {
                send(*launcher, [continuation](T value) { continuation.resumeReturning(std::move(value)); });
            });
        print({{"step", step}, {"reply", reply}});
    } catch (...) {
        print({{"step", step}, {"error", AnyError::current().localizedDescription()}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string service = Bundle::main().string("LAUNCH_AGENT_BUNDLE_IDENTIFIER").value_or("dev.quorin.tolvane.appLauncher");
    Answer answer = Answer::echo;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--service" && i + 1 < argc) {
            service = argv[++i];
        } else if (argument == "--answer" && i + 1 < argc) {
            std::string value = argv[++i];
            answer = value == "other" ? Answer::other : value == "silent" ? Answer::silent : Answer::echo;
        } else {
            steps.push_back(argument);
        }
    }

    auto host = std::make_shared<PeerHost>(answer);
    auto connection = XPCConnection::create(service);
    connection->setExportedInterface(HostAppXPCServer::xpcInterface());
    connection->setExportedObject(host);
    connection->setRemoteObjectInterface(AppLauncherXPCServer::xpcInterface());
    std::mutex endMutex;
    std::condition_variable endChanged;
    bool ended = false;
    connection->setInvalidationHandler([&] {
        {
            std::lock_guard lock(endMutex);
            ended = true;
        }
        endChanged.notify_all();
    });
    connection->resume();

    for (const std::string& step : steps) {
        const auto equals = step.find('=');
        const std::string name = step.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
        if (name == "version") {
            call<bool>(connection, "version", [&](AppLauncherXPCServer& launcher, auto reply) {
                launcher.checkVersion(value, reply);
            });
        } else if (name == "ping") {
            call<std::string>(connection, "ping", [&](AppLauncherXPCServer& launcher, auto reply) {
                launcher.pingWithId(value, reply);
            });
        } else if (name == "terminate") {
            const auto status = static_cast<std::int32_t>(std::stoll(value));
            call<bool>(connection, "terminate", [&](AppLauncherXPCServer& launcher, auto reply) {
                launcher.terminateWithStatusCode(status, reply);
            });
        } else if (name == "await-ping") {
            if (!host->awaitPing()) print({{"step", "await-ping"}, {"error", "the launcher did not ping"}});
        } else if (name == "flood" || name == "flood-cut") {
            int opened = 0;
            for (int i = 0, count = std::stoi(value); i < count; ++i) {
                int fd = connectRaw(service);
                if (fd < 0) continue;
                ++opened;
                // Half a frame: a header announcing 64 bytes, then 8 of them.
                if (name == "flood-cut") {
                    [[maybe_unused]] auto sent = ::send(fd, "\0\0\0\x40{\"id\":1,", 12, MSG_NOSIGNAL);
                }
                ::close(fd);
            }
            print({{"step", name}, {"opened", opened}});
        } else {
            print({{"step", name}, {"error", "unknown step"}});
        }
    }

    connection->invalidate();
    {
        std::unique_lock lock(endMutex);
        endChanged.wait_for(lock, 20s, [&] { return ended; });
    }
    print({{"event", "done"}});
    // Connection threads may still be winding down: no static destructors under them.
    ::_exit(0);
}
