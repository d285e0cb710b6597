/*
 * Backs the two setting enumerations with constant tables that pair each case with its stored raw
 * value and its user-facing text. Every member function looks its case up in the table, so the
 * rows are the one place where storage strings and labels are defined; the hash specializations in
 * the header hash the raw value these rows give.
 */
#include "SettingsEnumerations.h"

namespace tolvane {

namespace {

// One row per case; the raw value is what is stored, the description is shown to the user.
struct FileEditModeRow {
    FileEditMode value;
    std::string_view rawValue;
    std::string_view description;
};

// The raw values here differ from the case names, so renaming a case leaves stored data readable,
// while editing a raw value string makes earlier stored settings fail to decode.
constexpr auto fileEditModes = enumerationTable<FileEditModeRow>("FileEditMode", {
    {FileEditMode::directIO, "direct I/O",
     "Direct I/O - Modify files directly on disk.\n"
     "+ simplest and non disruptive.\n"
     "- does not work with unsaved changes in Xcode, and does not maintain edit history."},
    {FileEditMode::xcodeExtension, "Xcode Extension",
     "Xcode Extension - Modify the file through Xcode.\n"
     "+ consistent with unsaved changes and maintain edit history.\n"
     "- activate Xcode and bring the file in focus, which can be disruptive."},
});

struct DisplayModeRow {
    MultiLineCodeCompletionDisplayMode value;
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view description;
};

// Here each raw value is spelled exactly as its case name; displayName is the short label and
// description the longer help text.
constexpr auto displayModes = enumerationTable<DisplayModeRow>("MultiLineCodeCompletionDisplayMode", {
    {MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCode, "expandCompletionOverExistingCode",
     "Overlay", "Display the multi-line completion over existing code."},
    {MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCodeWhenTriggered,
     "expandCompletionOverExistingCodeWhenTriggered", "Overlay on trigger",
     "Display the first completion line when ready, and the multiple line over existing code when triggered."},
    {MultiLineCodeCompletionDisplayMode::expandCompletionAddingSpaceInExistingCode,
     "expandCompletionAddingSpaceInExistingCode", "Expand",
     "Expand the code to make room for the multi-line completion.\n"
     "Requires Screen Recording permission."},
    {MultiLineCodeCompletionDisplayMode::expandCompletionAddingSpaceInExistingCodeWhenTriggered,
     "expandCompletionAddingSpaceInExistingCodeWhenTriggered", "Expand on trigger",
     "Display the first completion line when ready, and expand the code to make room for the multi-line "
     "completion.\n"
     "Requires Screen Recording permission."},
});

}  // namespace

std::optional<FileEditMode> FileEditMode::fromRawValue(std::string_view rawValue) {
    return fileEditModes.fromRawValue(rawValue);
}

std::span<const FileEditMode> FileEditMode::allCases() { return fileEditModes.allCases(); }

std::string_view FileEditMode::rawValue() const { return fileEditModes.rawValue(*this); }

// Reads the description from the case's row rather than from a switch.
std::string_view FileEditMode::description() const { return fileEditModes.row(*this).description; }

// Delegates to the table; a stored string that is not one of these rows' raw values fails as data
// corrupted.
FileEditMode FileEditMode::decode(const Decoder& decoder) { return fileEditModes.decode(decoder); }

void FileEditMode::encode(Encoder& encoder) const { fileEditModes.encode(*this, encoder); }

std::optional<MultiLineCodeCompletionDisplayMode> MultiLineCodeCompletionDisplayMode::fromRawValue(
    std::string_view rawValue) {
    return displayModes.fromRawValue(rawValue);
}

std::span<const MultiLineCodeCompletionDisplayMode> MultiLineCodeCompletionDisplayMode::allCases() {
    return displayModes.allCases();
}

std::string_view MultiLineCodeCompletionDisplayMode::rawValue() const { return displayModes.rawValue(*this); }

std::string_view MultiLineCodeCompletionDisplayMode::displayName() const {
    return displayModes.row(*this).displayName;
}

std::string_view MultiLineCodeCompletionDisplayMode::description() const {
    return displayModes.row(*this).description;
}

// Same decoding rule as FileEditMode::decode, against this table's four raw values.
MultiLineCodeCompletionDisplayMode MultiLineCodeCompletionDisplayMode::decode(const Decoder& decoder) {
    return displayModes.decode(decoder);
}

void MultiLineCodeCompletionDisplayMode::encode(Encoder& encoder) const { displayModes.encode(*this, encoder); }

}  // namespace tolvane
