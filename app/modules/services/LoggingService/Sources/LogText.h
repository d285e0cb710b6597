#pragma once
// Small text helpers of the logger: the two UTC time forms it writes and the
// repair of text that is not UTF-8. Pure functions; safe from any thread.
#include <chrono>
#include <string>
#include <string_view>

namespace tolvane {

// "2024-05-01T09:03:07Z": ISO 8601 in UTC with whole seconds, the time form
// that starts every line of the log file.
std::string iso8601UTC(std::chrono::system_clock::time_point time);

// "2024-05-01__09-03-07.042": the name of a log file (without ".txt"), the
// time in UTC with milliseconds.
std::string logFileTimestamp(std::chrono::system_clock::time_point time);

// Appends `text` to `out`, replacing every ill-formed UTF-8 sequence (its
// maximal valid prefix, or one stray byte) by U+FFFD, so a line with a bad
// byte is still written, with a visible mark where the byte was.
void appendRepairingUTF8(std::string& out, std::string_view text);

// `text` with ill-formed sequences replaced as above.
std::string repairingUTF8(std::string_view text);

}  // namespace tolvane
