#pragma once
// The JSON form of `LogLevel`: its name as a string; any other string fails
// as data corrupted. Apart from LogLevel.h, so that logging needs no coding.
#include "Coding.h"
#include "LogLevel.h"

#include <string>

namespace tolvane {

template <>
struct Coding<LogLevel> {
    static std::string typeName() { return "LogLevel"; }
    static LogLevel decode(const Decoder& decoder);
    static void encode(LogLevel level, Encoder& encoder) { encoder.encodeString(name(level)); }
};

}  // namespace tolvane
