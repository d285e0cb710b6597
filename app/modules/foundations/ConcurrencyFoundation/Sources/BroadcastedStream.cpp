/*
 * Diagnostic helpers for BroadcastedStream: formatting an address, shortening a type name, and
 * logging an element that arrived after the stream was released.
 */
#include "BroadcastedStream.h"

#include "Bundles.h"
#include "SystemLog.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tolvane::detail {

// Zero-padded to 16 hex digits after 0x, so an address of 0x1a0 prints as 0x00000000000001a0.
std::string addressText(const void* address) {
    return fmt::format("0x{:016x}", reinterpret_cast<std::uintptr_t>(address));
}

std::string unqualifiedTypeName(const std::type_info& type) {
    // std::string is given the short name "string", not its demangled template spelling.
    if (type == typeid(std::string)) return "string";
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which the unique_ptr frees; on failure the mangled
    // name is used as it stands.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Drop the qualification of the outermost name only: "ns::Box<ns::T>" -> "Box<ns::T>".
    int depth = 0;
    std::size_t start = 0;
    // Tracks bracket depth and records the position after each "::" at depth zero. For
    // ns::Box<ns::T> the last such position is after "ns", which gives Box<ns::T>.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        char c = name[i];
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (depth == 0 && c == ':' && name[i + 1] == ':') start = i + 2;
    }
    return name.substr(start);
}

void logElementAfterRelease(std::string_view typeName, std::string_view description, std::string_view stream) {
    // Static, so the subsystem is computed once at the first call; it is "UnknownApp" when the
    // main bundle has no identifier.
    static const std::string subsystem = Bundle::main().bundleIdentifier().value_or("UnknownApp");
    LogChannel(subsystem, "tolvane")
        .write(LogEntryType::error,
               fmt::format("The BroadcastedStream received an event after being deallocated. It will not be "
                           "forwarded to its subscribers. Received element {} {}. Stream: {}",
                           typeName, description, stream));
}

}  // namespace tolvane::detail
