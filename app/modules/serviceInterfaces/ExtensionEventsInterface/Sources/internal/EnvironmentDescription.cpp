/*
 * Turns a variable map into one log line. Each name and value goes through appendQuoted, and the
 * pairs are joined with ", " inside brackets, in the map's iteration order.
 */
#include "EnvironmentDescription.h"

#include <fmt/format.h>

#include <string_view>

namespace tolvane::extension_events_internal {

namespace {

// Quotes, backslashes and control characters (C0, DEL and the C1 range) as
// escapes; everything else as it is.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\0': out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\u{{{:X}}}", byte);
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += fmt::format("\\u{{{:X}}}", static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
}

}  // namespace

std::string environmentDescription(const ShellService::Environment& environment) {
    if (environment.empty()) return "[:]";
    std::string out = "[";
    bool first = true;
    for (const auto& [name, value] : environment) {
        if (!first) out += ", ";
        first = false;
        appendQuoted(out, name);
        out += ": ";
        appendQuoted(out, value);
    }
    out += ']';
    return out;
}

}  // namespace tolvane::extension_events_internal
