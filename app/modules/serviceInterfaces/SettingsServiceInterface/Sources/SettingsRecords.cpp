/*
 * Reads and writes the JSON members of the small settings records, one keyed container per record.
 */
#include "SettingsRecords.h"

#include <algorithm>

namespace tolvane {

AIProviderSettings AIProviderSettings::decode(const Decoder& decoder) {
    auto members = decoder.container();
    // Taken into a local first because constructor argument evaluation order is unspecified; this
    // makes the required member be read before the optional ones.
    auto createdOrder = members.decode<std::int64_t>("createdOrder");
    return AIProviderSettings(members.decodeIfPresent<std::string>("apiKey"),
                              members.decodeIfPresent<std::string>("baseUrl"),
                              members.decodeIfPresent<std::string>("executable"), createdOrder);
}

void AIProviderSettings::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("createdOrder", createdOrder_);
    members.encodeIfPresent("apiKey", apiKey);
    members.encodeIfPresent("baseUrl", baseUrl);
    members.encodeIfPresent("executable", executable);
}

ChatModeConfiguration ChatModeConfiguration::decode(const Decoder& decoder) {
    auto members = decoder.container();
    return {members.decodeIfPresent<std::string>("customInstructions"),
            members.decodeIfPresent<std::vector<std::string>>("tools")};
}

void ChatModeConfiguration::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encodeIfPresent("customInstructions", customInstructions);
    // An absent list writes no "tools" member, while an empty one writes an empty array, so
    // decoding keeps the two apart.
    if (availableToolIds) {
        // Sorted and de-duplicated on a copy, leaving the record unchanged: ["b", "a", "b"] is
        // written as ["a", "b"].
        std::vector<std::string> tools = *availableToolIds;
        std::sort(tools.begin(), tools.end());
        tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
        members.encode("tools", tools);
    }
}

ToolPreference ToolPreference::decode(const Decoder& decoder) {
    auto members = decoder.container();
    // Read before alwaysApprove for the same reason as createdOrder above.
    auto toolId = members.decode<std::string>("toolId");
    return ToolPreference(std::move(toolId), members.decode<bool>("alwaysApprove"));
}

void ToolPreference::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("toolId", toolReferenceId_);
    members.encode("alwaysApprove", alwaysApprove);
}

LLMReasoningSetting LLMReasoningSetting::decode(const Decoder& decoder) {
    // value_or(false) makes a missing or null member read as reasoning off.
    return {decoder.container().decodeIfPresent<bool>("isEnabled").value_or(false)};
}

void LLMReasoningSetting::encode(Encoder& encoder) const { encoder.container().encode("isEnabled", isEnabled); }

}  // namespace tolvane
