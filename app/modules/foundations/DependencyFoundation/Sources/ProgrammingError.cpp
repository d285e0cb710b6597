/*
 * Logs misuse through the default logger; the fatal path also prints it to stderr, flushes and
 * aborts, and programmingError takes that path only without NDEBUG.
 */
#include "internal/ProgrammingError.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LoggingServiceInterface.h"

namespace tolvane::dependency_detail {
namespace {
void logFault(std::string_view message) {
    defaultLogger()->error(message);
}
}  // namespace

void programmingError(std::string_view message) {
#ifndef NDEBUG
    fatalProgrammingError(message);
#else
    logFault(message);
#endif
}

void fatalProgrammingError(std::string_view message) {
    logFault(message);
    // %.*s prints exactly size() bytes, since a string_view need not end in a NUL.
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tolvane::dependency_detail
