#pragma once
// Mixing of hash values, shared by the JSON value and the document.
#include <cstddef>

namespace tolvane {

inline std::size_t combineHashes(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace tolvane
