/*
 * Turns the extension's error, the buffer's formatting settings and the tagged extension result
 * into JSON objects and back. ExtensionResult::encode first writes the tag that type() derives
 * from the variant's index, then the payload of the held case. decode reads the tag first and
 * builds the matching case through the static factories. For both result cases that carry an
 * outcome, it checks "error" before anything else, so that a failure never depends on the other
 * keys.
 */
#include "ExtensionResult.h"

#include "Coding.h"

namespace tolvane {

ExtensionError ExtensionError::decode(const Decoder& decoder) {
    return ExtensionError(decoder.container().decode<std::string>("message"));
}

void ExtensionError::encode(Encoder& encoder) const { encoder.container().encode("message", message_); }

FileFormattingMetadata FileFormattingMetadata::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    // Every field but "uti" is required, so any missing one throws key not found. Designated
    // initialisers must follow the struct's declaration order, which is why they appear in this
    // order.
    return {
        .tabSize = members.decode<std::int64_t>("tabSize"),
        .indentSize = members.decode<std::int64_t>("indentSize"),
        .usesTabsForIndentation = members.decode<bool>("usesTabsForIndentation"),
        .uti = members.decodeIfPresent<std::string>("uti"),
    };
}

void FileFormattingMetadata::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("tabSize", tabSize);
    members.encode("indentSize", indentSize);
    members.encode("usesTabsForIndentation", usesTabsForIndentation);
    members.encodeIfPresent("uti", uti);
}

// The tag comes from the variant's position, so reordering Case would mislabel results. Index 2,
// the reload case, is the one that takes the default branch.
std::string_view ExtensionResult::type() const {
    switch (value_.index()) {
        case 0: return "applyEditResult";
        case 1: return "formattingMetadataResult";
        default: return "reloadSettingsResult";
    }
}

ExtensionResult ExtensionResult::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    const auto type = members.decode<std::string>("type");
    if (type == "applyEditResult") {
        if (auto message = members.decodeIfPresent<std::string>("error"))
            return applyEditResult(std::unexpected(ExtensionError(std::move(*message))));
        // {} builds the successful expected<void>; a "success": false in the input still reads as
        // success.
        return applyEditResult({});
    }
    // This case has no payload, so any other keys in the object are ignored.
    if (type == "reloadSettingsResult") return reloadSettingsResult();
    if (type == "formattingMetadataResult") {
        if (auto message = members.decodeIfPresent<std::string>("error"))
            return formattingMetadataResult(std::unexpected(ExtensionError(std::move(*message))));
        // This is reached only when there is no error, so a missing "metadata" then fails as key
        // not found at ".metadata".
        return formattingMetadataResult(members.decode<FileFormattingMetadata>("metadata"));
    }
    // The comparisons above are exact, so a differently capitalised tag also ends here.
    throw members.dataCorruptedError("type", "Unknown extension result type: " + type);
}

void ExtensionResult::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("type", std::string(type()));
    // The visitor has no branch for ReloadSettingsResult, so that case is written as the "type"
    // key alone.
    std::visit(
        [&](const auto& result) {
            using Result = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<Result, ApplyEditResult>) {
                if (result.outcome) {
                    // "success" is written for readers of the JSON; decode never reads it back.
                    members.encode("success", true);
                } else {
                    members.encode("error", result.outcome.error().message());
                }
            } else if constexpr (std::is_same_v<Result, FormattingMetadataResult>) {
                if (result.outcome) {
                    members.encode("metadata", *result.outcome);
                } else {
                    members.encode("error", result.outcome.error().message());
                }
            }
        },
        value_);
}

}  // namespace tolvane
