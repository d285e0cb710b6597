#pragma once
// The user's MCP servers: for each server, under its name, how the host app
// reaches it (a command spoken to over standard input and output, or an HTTP
// endpoint), whether it is switched off, and which of its tools are.
//
// JSON: all servers form one object keyed by server name; each server is an
// object with "type" ("stdio" or "http", stdio when absent) and its
// transport's members. The record's `name` lives only in the member name.
// Decoding errors name keys and kinds of problem, never a stored value: `env`
// and `headers` often hold tokens.
//
// Plain values; each holder works on its own copy.
#include "Coding.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

class MCPServerConfiguration {
public:
    struct MCPServerStdioConfiguration {
        std::string name;
        std::string command;
        std::optional<std::vector<std::string>> args;
        // Often holds tokens: never quoted in errors or log lines.
        std::optional<std::map<std::string, std::string>> env;
        bool disabled = false;
        std::optional<std::vector<std::string>> disabledToolNames;

        // The members of one server object, without "type".
        static MCPServerStdioConfiguration decode(const KeyedDecodingContainer& members, std::string name);
        void encode(KeyedEncodingContainer& members) const;

        friend bool operator==(const MCPServerStdioConfiguration&, const MCPServerStdioConfiguration&) = default;
    };

    struct MCPServerHttpConfiguration {
        std::string name;
        // Kept as text, without validation.
        std::string url;
        // Often holds tokens: never quoted in errors or log lines.
        std::optional<std::map<std::string, std::string>> headers;
        bool disabled = false;
        std::optional<std::vector<std::string>> disabledToolNames;

        // The members of one server object, without "type".
        static MCPServerHttpConfiguration decode(const KeyedDecodingContainer& members, std::string name);
        void encode(KeyedEncodingContainer& members) const;

        friend bool operator==(const MCPServerHttpConfiguration&, const MCPServerHttpConfiguration&) = default;
    };

    // The two transports and their stored names, "stdio" and "http".
    class TransportType {
    public:
        enum Case { stdio, http };

        constexpr TransportType(Case value) : value_(value) {}
        constexpr operator Case() const { return value_; }

        static constexpr std::string_view codingTypeName = "TransportType";

        static std::optional<TransportType> fromRawValue(std::string_view rawValue);
        std::string_view rawValue() const;

        static TransportType decode(const Decoder& decoder);
        void encode(Encoder& encoder) const;

    private:
        Case value_;
    };

    MCPServerConfiguration(MCPServerStdioConfiguration stdio) : value_(std::move(stdio)) {}
    MCPServerConfiguration(MCPServerHttpConfiguration http) : value_(std::move(http)) {}

    static MCPServerConfiguration stdio(MCPServerStdioConfiguration configuration) { return {std::move(configuration)}; }
    static MCPServerConfiguration http(MCPServerHttpConfiguration configuration) { return {std::move(configuration)}; }

    TransportType transportType() const { return isStdio() ? TransportType::stdio : TransportType::http; }
    bool isStdio() const { return std::holds_alternative<MCPServerStdioConfiguration>(value_); }
    // The carried record, or null for the other case.
    const MCPServerStdioConfiguration* asStdio() const { return std::get_if<MCPServerStdioConfiguration>(&value_); }
    const MCPServerHttpConfiguration* asHttp() const { return std::get_if<MCPServerHttpConfiguration>(&value_); }
    MCPServerStdioConfiguration* asStdio() { return std::get_if<MCPServerStdioConfiguration>(&value_); }
    MCPServerHttpConfiguration* asHttp() { return std::get_if<MCPServerHttpConfiguration>(&value_); }
    const std::variant<MCPServerStdioConfiguration, MCPServerHttpConfiguration>& value() const { return value_; }

    const std::string& name() const;
    const std::string& id() const { return name(); }
    bool disabled() const;
    // Keeps the case and every other field.
    void setDisabled(bool disabled);
    const std::optional<std::vector<std::string>>& disabledToolNames() const;

    // One server object, given the server's name (its member name).
    static MCPServerConfiguration decode(const Decoder& decoder, std::string name);
    void encode(Encoder& encoder) const;

    friend bool operator==(const MCPServerConfiguration&, const MCPServerConfiguration&) = default;

private:
    std::variant<MCPServerStdioConfiguration, MCPServerHttpConfiguration> value_;
};

using MCPServerStdioConfiguration = MCPServerConfiguration::MCPServerStdioConfiguration;
using MCPServerHttpConfiguration = MCPServerConfiguration::MCPServerHttpConfiguration;

// All configured servers keyed by name: the form in which the settings store them.
// Any failure in any server fails the whole set.
struct MCPServerConfigurations {
    static constexpr std::string_view codingTypeName = "MCPServerConfigurations";

    std::map<std::string, MCPServerConfiguration> configurations;

    static MCPServerConfigurations decode(const Decoder& decoder);
    void encode(Encoder& encoder) const { encode(configurations, encoder); }
    // Writes a map of servers as this type writes its own, without a copy.
    static void encode(const std::map<std::string, MCPServerConfiguration>& configurations, Encoder& encoder);

    friend bool operator==(const MCPServerConfigurations&, const MCPServerConfigurations&) = default;
};

}  // namespace tolvane

// By name alone.
template <>
struct std::hash<tolvane::MCPServerConfiguration> {
    std::size_t operator()(const tolvane::MCPServerConfiguration& configuration) const noexcept {
        return std::hash<std::string>{}(configuration.name());
    }
};
