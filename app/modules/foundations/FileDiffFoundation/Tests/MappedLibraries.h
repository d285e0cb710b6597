#pragma once
// Whether this process has a shared library mapped whose path contains the
// given text ("javascriptcore"), read from /proc/self/maps.
#include <fstream>
#include <string>
#include <string_view>

namespace tolvane::testing {

inline bool isLibraryMapped(std::string_view pathPart) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(pathPart) != std::string::npos) return true;
    }
    return false;
}

}  // namespace tolvane::testing
