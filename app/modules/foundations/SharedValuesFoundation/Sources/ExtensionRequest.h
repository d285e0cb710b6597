#pragma once
// Values the host app's side of the protocol keeps beside the extension's
// messages; the extension neither sends nor reads them.
//   - `FileChangeConfirmation`: the outcome of one file change, by its
//     identifier. JSON: {"id": ..., "error": ...}, "error" only when present.
//   - `ExtensionRequest`: what the host app has asked of the extension, a
//     result to send or a work item to fetch. No JSON form.
// Plain values, safe to share between threads.
#include "ExtensionResult.h"

#include <optional>
#include <string>
#include <variant>

namespace tolvane {

class Decoder;
class Encoder;

struct FileChangeConfirmation {
    std::string id;
    std::optional<std::string> error;

    friend bool operator==(const FileChangeConfirmation&, const FileChangeConfirmation&) = default;

    static FileChangeConfirmation decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

struct ExtensionRequest {
    struct SendResult {
        ExtensionResult result;
    };
    struct GetQueuedInput {};

    std::variant<SendResult, GetQueuedInput> value;
};

}  // namespace tolvane
