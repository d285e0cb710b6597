/*
 * Maps command and action names to their raw strings through two enumeration tables; each lookup,
 * listing and coding member forwards to its table, so the tables alone hold the strings.
 */
#include "ExtensionCommandName.h"

#include "Coding.h"

namespace tolvane {

namespace {

// Rows follow the enum's declaration order, which allCases hands out; the raw values here are what
// lookup matches exactly and what JSON holds.
constexpr auto commandNames = enumerationTable<RawValueRow<ExtensionCommandName>>("ExtensionCommandName", {
    {ExtensionCommandName::executeUserDefinedShortcut, "executeUserDefinedShortcut"},
    {ExtensionCommandName::getQueuedInput, "getQueuedInput"},
    {ExtensionCommandName::sendResult, "sendResult"},
});

// The internal command's menu title.
constexpr auto actionNames = enumerationTable<RawValueRow<ExtensionActionName>>("ExtensionActionName", {
    {ExtensionActionName::kiv, "Kiv"},
});

}  // namespace

std::optional<ExtensionCommandName> ExtensionCommandName::fromRawValue(std::string_view rawValue) {
    return commandNames.fromRawValue(rawValue);
}

std::span<const ExtensionCommandName> ExtensionCommandName::allCases() { return commandNames.allCases(); }

std::string_view ExtensionCommandName::rawValue() const { return commandNames.rawValue(*this); }

// Decoding and encoding go through the table, so a string not in it fails on reading.
ExtensionCommandName ExtensionCommandName::decode(const Decoder& decoder) { return commandNames.decode(decoder); }

void ExtensionCommandName::encode(Encoder& encoder) const { commandNames.encode(*this, encoder); }

// The action name has only raw-value conversion, with no listing or coding.
std::optional<ExtensionActionName> ExtensionActionName::fromRawValue(std::string_view rawValue) {
    return actionNames.fromRawValue(rawValue);
}

std::string_view ExtensionActionName::rawValue() const { return actionNames.rawValue(*this); }

}  // namespace tolvane
