/*
 * Reads and writes a FileChangeConfirmation as a JSON object: "id" is required both ways, and
 * "error" is written and read only when it is present.
 */
#include "ExtensionRequest.h"

#include "Coding.h"

namespace tolvane {

FileChangeConfirmation FileChangeConfirmation::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    return {members.decode<std::string>("id"), members.decodeIfPresent<std::string>("error")};
}

void FileChangeConfirmation::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("id", id);
    members.encodeIfPresent("error", error);
}

}  // namespace tolvane
