#pragma once
// The extension's answer to a work item, posted with "sendResult", and the
// values inside it: `ExtensionError` (a failure's message) and
// `FileFormattingMetadata` (the open buffer's formatting settings).
//
// JSON of `ExtensionResult`, an object tagged by "type":
//   {"type": "applyEditResult", "success": true}          success
//   {"type": "applyEditResult", "error": <message>}       failure
//   {"type": "formattingMetadataResult", "metadata": <FileFormattingMetadata>}
//   {"type": "formattingMetadataResult", "error": <message>}
//   {"type": "reloadSettingsResult"}
// A failure travels as its bare message. Reading never looks at "success":
// a text under "error" (even an empty one) is a failure, a missing or null
// "error" a success; a failed formatting result does not read "metadata".
// Another "type" fails as data corrupted at "type" with "Unknown extension
// result type: <type>".
//
// Plain values, safe to share between threads.
#include "Errors.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvane {

class Decoder;
class Encoder;

// A failure the extension reports to the host app. JSON: {"message": ...}.
class ExtensionError final : public Error {
public:
    explicit ExtensionError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    std::string localizedDescription() const override { return message_; }

    friend bool operator==(const ExtensionError& a, const ExtensionError& b) { return a.message_ == b.message_; }

    static ExtensionError decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    std::string message_;
};

// The formatting settings of the open buffer. JSON: {"tabSize": ...,
// "indentSize": ..., "usesTabsForIndentation": ..., "uti": ...}, "uti" only
// when present (null reads as absent).
struct FileFormattingMetadata {
    std::int64_t tabSize = 0;
    std::int64_t indentSize = 0;
    bool usesTabsForIndentation = false;
    // The uniform type identifier of the buffer's content.
    std::optional<std::string> uti;

    friend bool operator==(const FileFormattingMetadata&, const FileFormattingMetadata&) = default;

    static FileFormattingMetadata decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

class ExtensionResult {
public:
    struct ApplyEditResult {
        std::expected<void, ExtensionError> outcome;
    };
    struct FormattingMetadataResult {
        std::expected<FileFormattingMetadata, ExtensionError> outcome;
    };
    struct ReloadSettingsResult {};

    // In declaration order.
    using Case = std::variant<ApplyEditResult, FormattingMetadataResult, ReloadSettingsResult>;

    ExtensionResult(Case value) : value_(std::move(value)) {}

    static ExtensionResult applyEditResult(std::expected<void, ExtensionError> outcome) {
        return ExtensionResult(ApplyEditResult{std::move(outcome)});
    }
    static ExtensionResult formattingMetadataResult(std::expected<FileFormattingMetadata, ExtensionError> outcome) {
        return ExtensionResult(FormattingMetadataResult{std::move(outcome)});
    }
    static ExtensionResult reloadSettingsResult() { return ExtensionResult(ReloadSettingsResult{}); }

    const Case& value() const { return value_; }
    // The case's payload, or null for another case.
    template <typename C>
    const C* as() const {
        return std::get_if<C>(&value_);
    }
    // "applyEditResult", "formattingMetadataResult" or "reloadSettingsResult".
    std::string_view type() const;

    static ExtensionResult decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

}  // namespace tolvane
