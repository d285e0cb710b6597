/*
 * Defines the constructor of ExecuteExtensionRequestEvent, which takes its command, identifier,
 * data and completion by value and moves each into the matching const member.
 */
#include "ExecuteExtensionRequestEvent.h"

#include <utility>

namespace tolvane {

ExecuteExtensionRequestEvent::ExecuteExtensionRequestEvent(std::string command, std::string id,
                                                           std::vector<std::uint8_t> data, Completion completion)
    : command(std::move(command)), id(std::move(id)), data(std::move(data)), completion(std::move(completion)) {}

}  // namespace tolvane
