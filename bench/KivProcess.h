#pragma once
// What the kiv benchmarks read about the kiv they measure.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tolvane::bench {

// The kiv measured: the one built with the benchmark, or another build of it
// (KIV_BENCH_EXTENSION: a bundle or its program), to compare a change with.
inline std::filesystem::path measuredExtension() {
    const char* other = std::getenv("KIV_BENCH_EXTENSION");
    return other && *other ? std::filesystem::path(other) : std::filesystem::path(KIV_EXECUTABLE);
}

// The process's processor time so far, user and system, in seconds.
inline double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the command name in parentheses: fields 3 onwards; utime and stime are 14 and 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace tolvane::bench
