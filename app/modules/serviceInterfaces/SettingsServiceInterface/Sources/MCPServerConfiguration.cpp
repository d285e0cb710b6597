/*
 * Implements the JSON form of MCP servers. The set decodes each member of the top-level object
 * into a configuration named by that member. Each configuration reads an optional "type" to pick
 * the stdio or http record, and that record reads its own members. Accessors reach the fields the
 * two records share through std::visit over the variant. Encoding writes "type" first, then the
 * record's members, leaving out a false flag and empty optional collections.
 */
#include "MCPServerConfiguration.h"

namespace tolvane {

namespace {

// This one table serves raw-value lookup, encoding and decoding, so a new transport needs a row
// here.
constexpr auto transportTypes = enumerationTable<RawValueRow<MCPServerConfiguration::TransportType>>("TransportType", {
    {MCPServerConfiguration::TransportType::stdio, "stdio"},
    {MCPServerConfiguration::TransportType::http, "http"},
});

}  // namespace

std::optional<MCPServerConfiguration::TransportType> MCPServerConfiguration::TransportType::fromRawValue(
    std::string_view rawValue) {
    return transportTypes.fromRawValue(rawValue);
}

std::string_view MCPServerConfiguration::TransportType::rawValue() const { return transportTypes.rawValue(*this); }

const std::string& MCPServerConfiguration::name() const {
    // The visitor returns a reference into whichever record the variant holds.
    return std::visit([](const auto& record) -> const std::string& { return record.name; }, value_);
}

bool MCPServerConfiguration::disabled() const {
    return std::visit([](const auto& record) { return record.disabled; }, value_);
}

void MCPServerConfiguration::setDisabled(bool disabled) {
    // Captures the flag by value and sets it on the held record, whichever case that is.
    std::visit([disabled](auto& record) { record.disabled = disabled; }, value_);
}

const std::optional<std::vector<std::string>>& MCPServerConfiguration::disabledToolNames() const {
    return std::visit([](const auto& record) -> const std::optional<std::vector<std::string>>& {
        return record.disabledToolNames;
    }, value_);
}

MCPServerConfiguration::TransportType MCPServerConfiguration::TransportType::decode(const Decoder& decoder) {
    return transportTypes.decode(decoder);
}

void MCPServerConfiguration::TransportType::encode(Encoder& encoder) const { transportTypes.encode(*this, encoder); }

namespace {

// An absent "disabled" member means enabled.
bool decodeDisabled(const KeyedDecodingContainer& members) {
    return members.decodeIfPresent<bool>("disabled").value_or(false);
}

void encodeCommonMembers(KeyedEncodingContainer& members, bool disabled,
                         const std::optional<std::vector<std::string>>& disabledToolNames) {
    // Only true is written, and an empty tool list is left out, so after a round trip an empty
    // list comes back as nullopt.
    if (disabled) members.encode("disabled", true);
    if (disabledToolNames && !disabledToolNames->empty()) members.encode("disabledToolNames", *disabledToolNames);
}

}  // namespace

MCPServerStdioConfiguration MCPServerStdioConfiguration::decode(const KeyedDecodingContainer& members,
                                                                std::string name) {
    MCPServerStdioConfiguration configuration;
    configuration.name = std::move(name);
    // "command" is required, so decoding fails without it; every other member is optional.
    configuration.command = members.decode<std::string>("command");
    configuration.args = members.decodeIfPresent<std::vector<std::string>>("args");
    configuration.env = members.decodeIfPresent<std::map<std::string, std::string>>("env");
    configuration.disabled = decodeDisabled(members);
    configuration.disabledToolNames = members.decodeIfPresent<std::vector<std::string>>("disabledToolNames");
    return configuration;
}

void MCPServerStdioConfiguration::encode(KeyedEncodingContainer& members) const {
    members.encode("command", command);
    // An empty argument list is written; empty maps and tool lists are not.
    members.encodeIfPresent("args", args);
    if (env && !env->empty()) members.encode("env", *env);
    encodeCommonMembers(members, disabled, disabledToolNames);
}

MCPServerHttpConfiguration MCPServerHttpConfiguration::decode(const KeyedDecodingContainer& members,
                                                              std::string name) {
    MCPServerHttpConfiguration configuration;
    configuration.name = std::move(name);
    // "url" is required, so decoding fails without it.
    configuration.url = members.decode<std::string>("url");
    configuration.headers = members.decodeIfPresent<std::map<std::string, std::string>>("headers");
    configuration.disabled = decodeDisabled(members);
    configuration.disabledToolNames = members.decodeIfPresent<std::vector<std::string>>("disabledToolNames");
    return configuration;
}

void MCPServerHttpConfiguration::encode(KeyedEncodingContainer& members) const {
    members.encode("url", url);
    if (headers && !headers->empty()) members.encode("headers", *headers);
    encodeCommonMembers(members, disabled, disabledToolNames);
}

MCPServerConfiguration MCPServerConfiguration::decode(const Decoder& decoder, std::string name) {
    auto members = decoder.container();
    // A present "type" must be a valid name; null is not taken as absent.
    auto type = members.contains("type") ? members.decode<TransportType>("type") : TransportType(TransportType::stdio);
    // Only http is tested for; stdio, whether explicit or defaulted, takes the stdio path.
    if (type == TransportType::http) return MCPServerHttpConfiguration::decode(members, std::move(name));
    return MCPServerStdioConfiguration::decode(members, std::move(name));
}

void MCPServerConfiguration::encode(Encoder& encoder) const {
    auto members = encoder.container();
    // "type" is always written, even for stdio, where decoding would have defaulted it.
    members.encode("type", transportType());
    std::visit([&members](const auto& record) { record.encode(members); }, value_);
}

MCPServerConfigurations MCPServerConfigurations::decode(const Decoder& decoder) {
    MCPServerConfigurations result;
    // Each member name becomes the record's name; if the decoder yields a name twice,
    // insert_or_assign keeps the later one.
    decoder.container().forEachMember([&result](const std::string& name, const Decoder& server) {
        result.configurations.insert_or_assign(name, MCPServerConfiguration::decode(server, name));
    });
    return result;
}

void MCPServerConfigurations::encode(const std::map<std::string, MCPServerConfiguration>& configurations,
                                     Encoder& encoder) {
    auto members = encoder.container();
    // Servers are written in the map's sorted name order, and each record's name appears only as
    // its member key.
    for (const auto& [name, configuration] : configurations) members.encode(name, configuration);
}

}  // namespace tolvane
