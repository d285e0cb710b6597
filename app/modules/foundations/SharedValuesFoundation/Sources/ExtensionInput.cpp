/*
 * Reads and writes the extension input as a JSON object tagged by "type"; type() maps the
 * variant's index to its tag, and encode writes the tag followed by the active case's payload
 * only.
 */
#include "ExtensionInput.h"

#include "Coding.h"

namespace tolvane {

// The indices follow the variant's declaration order, and the default stands for index 3;
// reordering the variant would mislabel cases.
std::string_view ExtensionInput::type() const {
    switch (value_.index()) {
        case 0: return "applyEdit";
        case 1: return "error";
        case 2: return "reloadSettings";
        default: return "getFormattingMetadata";
    }
}

// The tag is read first, then only the tagged case's key, so other keys are ignored and a missing
// payload key fails.
ExtensionInput ExtensionInput::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    const auto type = members.decode<std::string>("type");
    if (type == "applyEdit") return applyEdit(members.decode<FileChange>("fileChange"));
    if (type == "reloadSettings") return reloadSettings();
    if (type == "getFormattingMetadata") return getFormattingMetadata();
    if (type == "error") return error(members.decode<std::string>("error"));
    throw members.dataCorruptedError("type", "Unknown extension input type: " + type);
}

void ExtensionInput::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("type", std::string(type()));
    // as<> gives null for every other case, so at most one payload key is written.
    if (const auto* edit = as<ApplyEdit>()) members.encode("fileChange", edit->fileChange);
    if (const auto* message = as<Error>()) members.encode("error", message->message);
}

}  // namespace tolvane
