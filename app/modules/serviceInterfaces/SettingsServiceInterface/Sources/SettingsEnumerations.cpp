#include "SettingsEnumerations.h"

#include "RawValueCases.h"

namespace tolvane {

std::optional<FileEditMode> FileEditMode::fromRawValue(std::string_view rawValue) {
    return settings_detail::caseWithRawValue<FileEditMode>(rawValue);
}

std::vector<FileEditMode> FileEditMode::allCases() { return {directIO, xcodeExtension}; }

std::string_view FileEditMode::rawValue() const {
    switch (value_) {
        case directIO: return "direct I/O";
        case xcodeExtension: return "Xcode Extension";
    }
    return {};
}

std::string_view FileEditMode::description() const {
    switch (value_) {
        case directIO:
            return "Direct I/O - Modify files directly on disk.\n"
                   "+ simplest and non disruptive.\n"
                   "- does not work with unsaved changes in Xcode, and does not maintain edit history.";
        case xcodeExtension:
            return "Xcode Extension - Modify the file through Xcode.\n"
                   "+ consistent with unsaved changes and maintain edit history.\n"
                   "- activate Xcode and bring the file in focus, which can be disruptive.";
    }
    return {};
}

FileEditMode FileEditMode::decode(const Decoder& decoder) {
    return settings_detail::decodeRawValue<FileEditMode>(decoder);
}

void FileEditMode::encode(Encoder& encoder) const { encoder.encodeString(rawValue()); }

std::optional<MultiLineCodeCompletionDisplayMode> MultiLineCodeCompletionDisplayMode::fromRawValue(
    std::string_view rawValue) {
    return settings_detail::caseWithRawValue<MultiLineCodeCompletionDisplayMode>(rawValue);
}

std::vector<MultiLineCodeCompletionDisplayMode> MultiLineCodeCompletionDisplayMode::allCases() {
    return {expandCompletionOverExistingCode, expandCompletionOverExistingCodeWhenTriggered,
            expandCompletionAddingSpaceInExistingCode, expandCompletionAddingSpaceInExistingCodeWhenTriggered};
}

std::string_view MultiLineCodeCompletionDisplayMode::rawValue() const {
    switch (value_) {
        case expandCompletionOverExistingCode: return "expandCompletionOverExistingCode";
        case expandCompletionOverExistingCodeWhenTriggered: return "expandCompletionOverExistingCodeWhenTriggered";
        case expandCompletionAddingSpaceInExistingCode: return "expandCompletionAddingSpaceInExistingCode";
        case expandCompletionAddingSpaceInExistingCodeWhenTriggered:
            return "expandCompletionAddingSpaceInExistingCodeWhenTriggered";
    }
    return {};
}

std::string_view MultiLineCodeCompletionDisplayMode::displayName() const {
    switch (value_) {
        case expandCompletionOverExistingCode: return "Overlay";
        case expandCompletionOverExistingCodeWhenTriggered: return "Overlay on trigger";
        case expandCompletionAddingSpaceInExistingCode: return "Expand";
        case expandCompletionAddingSpaceInExistingCodeWhenTriggered: return "Expand on trigger";
    }
    return {};
}

std::string_view MultiLineCodeCompletionDisplayMode::description() const {
    switch (value_) {
        case expandCompletionOverExistingCode: return "Display the multi-line completion over existing code.";
        case expandCompletionOverExistingCodeWhenTriggered:
            return "Display the first completion line when ready, and the multiple line over existing code when "
                   "triggered.";
        case expandCompletionAddingSpaceInExistingCode:
            return "Expand the code to make room for the multi-line completion.\n"
                   "Requires Screen Recording permission.";
        case expandCompletionAddingSpaceInExistingCodeWhenTriggered:
            return "Display the first completion line when ready, and expand the code to make room for the "
                   "multi-line completion.\n"
                   "Requires Screen Recording permission.";
    }
    return {};
}

MultiLineCodeCompletionDisplayMode MultiLineCodeCompletionDisplayMode::decode(const Decoder& decoder) {
    return settings_detail::decodeRawValue<MultiLineCodeCompletionDisplayMode>(decoder);
}

void MultiLineCodeCompletionDisplayMode::encode(Encoder& encoder) const { encoder.encodeString(rawValue()); }

}  // namespace tolvane
