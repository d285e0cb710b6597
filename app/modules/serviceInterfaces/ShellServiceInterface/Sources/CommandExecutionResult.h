#pragma once
// `CommandExecutionResult`: how a shell command ended and what it wrote. A
// plain value, equal when all four fields are. Written to JSON only (never
// read back): "exitCode" always, each text only when present.
//
// The fields `stdout` and `stderr` carry the names of their JSON keys;
// glibc's macros of those names expand to themselves, so they stay usable
// as member names.
#include "Coding.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

struct CommandExecutionResult {
    // 0 counts as success.
    std::int32_t exitCode = 0;
    std::optional<std::string> stdout;
    std::optional<std::string> stderr;
    // Standard output and standard error together.
    std::optional<std::string> mergedOutput;

    friend bool operator==(const CommandExecutionResult&, const CommandExecutionResult&) = default;

    void encode(Encoder& encoder) const;
};

}  // namespace tolvane
