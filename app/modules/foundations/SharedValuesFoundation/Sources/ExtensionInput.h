#pragma once
// The work item the host app queues for the extension, which the internal
// command fetches with "getQueuedInput": apply a file change to the open
// buffer, a message from the host app, reload the command list, or report
// the buffer's formatting settings.
//
// JSON: an object tagged by "type":
//   {"type": "applyEdit", "fileChange": <FileChange>}
//   {"type": "error", "error": <message>}
//   {"type": "reloadSettings"}
//   {"type": "getFormattingMetadata"}
// Reading takes the keys in any order and reads only the keys of the tagged
// case; another "type" (compared exactly) fails as data corrupted at "type"
// with "Unknown extension input type: <type>".
//
// A plain value without equality, safe to share between threads.
#include "FileDiffTypesFoundation.h"

#include <string>
#include <string_view>
#include <variant>

namespace tolvane {

class Decoder;
class Encoder;

class ExtensionInput {
public:
    struct ApplyEdit {
        FileChange fileChange;
    };
    struct Error {
        std::string message;
    };
    struct ReloadSettings {};
    struct GetFormattingMetadata {};

    // In declaration order.
    using Case = std::variant<ApplyEdit, Error, ReloadSettings, GetFormattingMetadata>;

    ExtensionInput(Case value) : value_(std::move(value)) {}

    static ExtensionInput applyEdit(FileChange fileChange) { return ExtensionInput(ApplyEdit{std::move(fileChange)}); }
    static ExtensionInput error(std::string message) { return ExtensionInput(Error{std::move(message)}); }
    static ExtensionInput reloadSettings() { return ExtensionInput(ReloadSettings{}); }
    static ExtensionInput getFormattingMetadata() { return ExtensionInput(GetFormattingMetadata{}); }

    const Case& value() const { return value_; }
    // The case's payload, or null for another case.
    template <typename C>
    const C* as() const {
        return std::get_if<C>(&value_);
    }
    // "applyEdit", "error", "reloadSettings" or "getFormattingMetadata".
    std::string_view type() const;

    static ExtensionInput decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

}  // namespace tolvane
