// A ping round trip through the XPC stand-in (proxy call, framed JSON over a
// Unix socket pair, the exported object's reply, the reply handler on the
// connection's thread handing the answer to the caller) beside the same bytes
// through a bare socket pair echoed by a thread. Prints both and their ratio.
//
// Not quite like for like: the bare round trip reads its answer on the
// calling thread, while an XPC reply arrives on the connection's reader and
// is passed to the waiting caller, one more thread hand-over per call; and
// the bare side neither parses nor writes JSON. A third run sends the bare
// bytes with that same hand-over, to show what the protocol itself costs.
#include "XPCServiceInterface.h"
#include "internal/XPCFrames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace tolvane;

const std::string pingIdentifier = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

class Echo final : public AppLauncherXPCServer {
public:
    void checkVersion(std::string, std::function<void(bool)> reply) override { reply(true); }
    void terminateWithStatusCode(std::int32_t, std::function<void(bool)> reply) override { reply(false); }
    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override { reply(identifier); }
};

// One answer handed from the connection's thread to the caller.
class Handover {
public:
    void put(std::string value) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            ready_ = true;
        }
        changed_.notify_one();
    }
    std::string take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_; });
        ready_ = false;
        return std::move(value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    std::string value_;
};

void xpcPingRoundTrip(benchmark::State& state) {
    auto [client, server] = XPCConnection::makeConnectedPair("dev.quorin.tolvane.appLauncher");
    server->setExportedInterface(AppLauncherXPCServer::xpcInterface());
    server->setExportedObject(std::make_shared<Echo>());
    client->setRemoteObjectInterface(AppLauncherXPCServer::xpcInterface());
    server->resume();
    client->resume();
    auto proxy = std::dynamic_pointer_cast<AppLauncherXPCServer>(client->remoteObjectProxy({}));
    Handover handover;
    for (auto _ : state) {
        proxy->pingWithId(pingIdentifier, [&](std::string answer) { handover.put(std::move(answer)); });
        if (handover.take() != pingIdentifier) state.SkipWithError("wrong answer");
    }
    client->invalidate();
    server->invalidate();
}
BENCHMARK(xpcPingRoundTrip)->UseRealTime();

void writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        written += static_cast<std::size_t>(n);
    }
}

// Reads exactly `size` bytes; false at the end of the stream.
bool readExactly(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A socket pair whose far end answers each ping's bytes with its reply's,
// the very bytes an XPC ping and its reply put on the wire.
struct BareEcho {
    const std::string call = xpc::encodeFrame(
        xpc::encodeMessage(xpc::CallMessage{1, "pingWithId:reply:", {XPCValue(pingIdentifier)}}));
    const std::string reply = xpc::encodeFrame(xpc::encodeMessage(xpc::ReplyMessage{1, {XPCValue(pingIdentifier)}}));
    int near = -1;
    int far = -1;
    std::thread echo;

    BareEcho() {
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) throw std::runtime_error("socketpair");
        near = sockets[0];
        far = sockets[1];
        echo = std::thread([this] {
            std::string buffer(call.size(), '\0');
            while (readExactly(far, buffer.data(), buffer.size())) writeAll(far, reply);
        });
    }
    // Ends the echo, and a reader of the near end.
    void shutDown() { ::shutdown(near, SHUT_RDWR); }
    ~BareEcho() {
        shutDown();
        echo.join();
        ::close(near);
        ::close(far);
    }
};

void plainSocketRoundTrip(benchmark::State& state) {
    BareEcho bare;
    std::string answer(bare.reply.size(), '\0');
    for (auto _ : state) {
        writeAll(bare.near, bare.call);
        if (!readExactly(bare.near, answer.data(), answer.size()) || answer != bare.reply) {
            state.SkipWithError("wrong answer");
        }
    }
}
BENCHMARK(plainSocketRoundTrip)->UseRealTime();

// The same bytes, with the answer read by a thread of the caller's side and
// handed to the caller, the way a connection's reader hands over a reply.
void plainSocketRoundTripThroughAReader(benchmark::State& state) {
    BareEcho bare;
    Handover handover;
    std::thread reader([&] {
        std::string answer(bare.reply.size(), '\0');
        while (readExactly(bare.near, answer.data(), answer.size())) handover.put(answer);
    });
    for (auto _ : state) {
        writeAll(bare.near, bare.call);
        if (handover.take() != bare.reply) state.SkipWithError("wrong answer");
    }
    bare.shutDown();
    reader.join();
}
BENCHMARK(plainSocketRoundTripThroughAReader)->UseRealTime();

// Keeps each benchmark's time per iteration for the comparison.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto time = [&](const char* name) {
        auto found = reporter.nanoseconds.find(std::string(name) + "/real_time");
        return found == reporter.nanoseconds.end() ? 0.0 : found->second;
    };
    const double xpc = time("xpcPingRoundTrip");
    const double plain = time("plainSocketRoundTrip");
    const double throughReader = time("plainSocketRoundTripThroughAReader");
    if (xpc > 0 && plain > 0 && throughReader > 0) {
        std::printf("\nXPC ping round trip:                            %8.2f us\n", xpc / 1000);
        std::printf("plain Unix-socket round trip:                   %8.2f us\n", plain / 1000);
        std::printf("plain round trip with the reply handed over:    %8.2f us\n", throughReader / 1000);
        std::printf("ratio XPC / plain:                              %8.2f (goal: at most 2)\n", xpc / plain);
        std::printf("ratio XPC / plain with the same hand-over:      %8.2f\n", xpc / throughReader);
    }
    benchmark::Shutdown();
    return 0;
}
