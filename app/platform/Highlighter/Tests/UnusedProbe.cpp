// Uses the highlighter library without highlighting, as the extension uses the
// diff engine for its buffer updates, and checks that JavaScriptCore is not
// among the libraries the process mapped. Exits 1 when it is.
#include "Highlighter.h"

#include <cstdio>
#include <fstream>
#include <string>

int main() {
    const auto core = tolvane::textCore("  let x = 1\n");
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("javascriptcore") != std::string::npos) {
            std::printf("JavaScriptCore is loaded: %s\n", line.c_str());
            return 1;
        }
    }
    return core.start == 2 && core.end == 11 ? 0 : 1;
}
