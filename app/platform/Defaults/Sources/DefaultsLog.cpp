/*
 * Writes user-defaults error text to the system log as error entries.
 */
#include "internal/DefaultsLog.h"

#include "SystemLog.h"

namespace tolvane {

void logDefaultsError(std::string_view text) {
    // Created on the first call and reused by every later call.
    static const LogChannel channel("dev.quorin.tolvane", "UserDefaults");
    channel.write(LogEntryType::error, text);
}

}  // namespace tolvane
