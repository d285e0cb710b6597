// The extension under load, with its figures printed:
//   1. 1,000 "Kiv" commands in a row through one editor host and one kiv,
//      alternating a change (applied to the buffer) and a request for the
//      formatting settings;
//   2. 100 reloads, each ending kiv, which the next command starts again;
//      then ten more commands on the last kiv.
// Every command must complete. kiv's open descriptors, threads and resident
// memory are taken after the first ten commands and at the end of each
// phase, with the editor host's own descriptors; the program fails when a
// figure at the end leaves its margin around the figure after the first ten.
#include "EditorHost.h"
#include "FileChangeBuilder.h"
#include "HostAppPeer.h"
#include "KivProcess.h"

#include "Coding.h"
#include "SharedValuesFoundation.h"
#include "TestSupport.h"
#include "Unicode.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using Peer = testing::HostAppPeer;
using bench::cpuSeconds;
using bench::measuredExtension;


const std::string sample =
    "import Foundation\n\nstruct Greeter {\n    let name: String\n\n    func greet() -> String {\n"
    "        return \"Hello, \" + name\n    }\n}\n\nprint(Greeter(name: \"world\").greet())\n";

struct Figures {
    long descriptors = 0;
    long threads = 0;
    long residentKilobytes = 0;
    long hostDescriptors = 0;
    // kiv's processor time so far, user and system.
    double cpuSeconds = 0;
};

long openDescriptors(const std::string& process) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + process + "/fd")) ++count;
    return count;
}

long statusField(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

Figures figuresOf(pid_t kiv) {
    return {openDescriptors(std::to_string(kiv)), statusField(kiv, "Threads:"), statusField(kiv, "VmRSS:"),
            openDescriptors("self"), cpuSeconds(kiv)};
}

void print(const char* when, const Figures& figures) {
    std::printf("  %-34s kiv: %3ld descriptors, %3ld threads, %6.1f MB resident; editor host: %3ld descriptors\n",
                when, figures.descriptors, figures.threads, static_cast<double>(figures.residentKilobytes) / 1024,
                figures.hostDescriptors);
}

// The end within the margin around the start: descriptors exactly (two more
// while a connection closes), threads within three (the pool grows and
// retires), memory within 25 %.
bool withinMargin(const Figures& start, const Figures& end) {
    return end.descriptors <= start.descriptors + 2 && end.threads <= start.threads + 3 &&
           end.residentKilobytes <= start.residentKilobytes * 5 / 4 && end.hostDescriptors <= start.hostDescriptors;
}

XCSourceTextBufferContents sampleBuffer() {
    XCSourceTextBufferContents buffer{.contentUTI = "public.swift-source"};
    for (std::string_view line : unicode::splitLines(sample)) buffer.lines.emplace_back(std::string(line));
    return buffer;
}

}  // namespace

int main() {
    testing::TemporaryHome home;
    Peer peer;
    peer.publishPort(KIV_SHARED_SUITE_NAME);
    peer.setDefaultReply(Peer::wrapped("{}"));
    const std::string change = JSONEncoder().encode(ExtensionInput::applyEdit(
        testing::fileChangeReplacingLines(sample, {{2, {"/// Greets.\n", "struct Greeter {\n"}}})));
    const std::string metadata = JSONEncoder().encode(ExtensionInput::getFormattingMetadata());
    const std::string reload = JSONEncoder().encode(ExtensionInput::reloadSettings());
    EditorHost host({.extension = measuredExtension(), .extensionLog = home.path() / "kiv.log"});

    int failures = 0;
    const auto command = [&](const std::string& workItem) {
        peer.enqueue(Peer::wrapped(workItem));
        try {
            const auto completion = host.perform("Kiv", sampleBuffer());
            if (completion.error) ++failures;
        } catch (const std::exception& error) {
            ++failures;
            std::fprintf(stderr, "A command failed: %s\n", error.what());
        }
    };

    std::printf("Phase 1: 1,000 \"Kiv\" commands through one kiv\n");
    const auto started = std::chrono::steady_clock::now();
    Figures afterTen;
    for (int run = 1; run <= 1000; ++run) {
        command(run % 2 ? change : metadata);
        if (run == 10) afterTen = figuresOf(*host.extensionProcessIdentifier());
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Figures afterThousand = figuresOf(*host.extensionProcessIdentifier());
    print("after the first ten commands:", afterTen);
    print("after 1,000 commands:", afterThousand);
    std::printf("  %.2f s in all, %.2f ms a command, of which kiv's processor time %.2f ms; %zu requests reached the "
                "host app\n",
                seconds, seconds * 1e3 / 1000, (afterThousand.cpuSeconds - afterTen.cpuSeconds) * 1e3 / 990,
                peer.requests().size());

    std::printf("Phase 2: 100 reloads, a new kiv each time\n");
    std::vector<pid_t> processes;
    for (int round = 0; round < 100; ++round) {
        command(reload);
        processes.push_back(*host.extensionProcessIdentifier());
        if (host.waitForExtensionToEnd(std::chrono::seconds(20)) != ProcessTermination::exited(0)) {
            ++failures;
            std::fprintf(stderr, "kiv did not end in order after reload %d\n", round + 1);
        }
    }
    for (int run = 0; run < 10; ++run) command(run % 2 ? change : metadata);
    const Figures afterReloads = figuresOf(*host.extensionProcessIdentifier());
    print("a new kiv after 100 reloads, 10 commands:", afterReloads);
    std::sort(processes.begin(), processes.end());
    const auto distinct = std::unique(processes.begin(), processes.end()) - processes.begin();
    std::printf("  %ld distinct kiv processes served the reloads\n", static_cast<long>(distinct));

    const bool steady = withinMargin(afterTen, afterThousand) && withinMargin(afterTen, afterReloads);
    std::printf("Commands that failed: %d; figures %s their margin\n", failures, steady ? "within" : "OUTSIDE");
    return failures == 0 && steady && distinct == 100 ? 0 : 1;
}
