#include "ExtensionCommandName.h"

#include "Coding.h"

#include <array>

namespace tolvane {
namespace {

constexpr std::array<ExtensionCommandName, 3> commandNames{
    ExtensionCommandName::executeUserDefinedShortcut,
    ExtensionCommandName::getQueuedInput,
    ExtensionCommandName::sendResult,
};

}  // namespace

std::optional<ExtensionCommandName> ExtensionCommandName::fromRawValue(std::string_view rawValue) {
    for (auto name : commandNames) {
        if (name.rawValue() == rawValue) return name;
    }
    return std::nullopt;
}

std::span<const ExtensionCommandName> ExtensionCommandName::allCases() { return commandNames; }

std::string_view ExtensionCommandName::rawValue() const {
    switch (value_) {
        case executeUserDefinedShortcut: return "executeUserDefinedShortcut";
        case getQueuedInput: return "getQueuedInput";
        case sendResult: return "sendResult";
    }
    return {};
}

ExtensionCommandName ExtensionCommandName::decode(const Decoder& decoder) {
    auto name = fromRawValue(decoder.decodeString());
    if (!name) throw decoder.dataCorruptedError("Cannot initialize ExtensionCommandName from invalid String value.");
    return *name;
}

void ExtensionCommandName::encode(Encoder& encoder) const { encoder.encodeString(rawValue()); }

std::optional<ExtensionActionName> ExtensionActionName::fromRawValue(std::string_view rawValue) {
    if (rawValue == "Kiv") return ExtensionActionName::kiv;
    return std::nullopt;
}

std::string_view ExtensionActionName::rawValue() const { return "Kiv"; }

}  // namespace tolvane
