/*
 * Builds an invocation from a command identifier and a shared buffer, refusing a null buffer with
 * `std::invalid_argument` so `buffer()` can always dereference it.
 */
#include "XCSourceEditorCommand.h"

#include <stdexcept>

namespace tolvane {

XCSourceEditorCommandInvocation::XCSourceEditorCommandInvocation(std::string commandIdentifier,
                                                                 std::shared_ptr<XCSourceTextBuffer> buffer)
    : commandIdentifier_(std::move(commandIdentifier)), buffer_(std::move(buffer)) {
    if (!buffer_) throw std::invalid_argument("an invocation needs a buffer");
}

}  // namespace tolvane
