#pragma once
// Field selectors of the settings record: how callers of the settings service
// name the field (or a value inside one) they read or change.
//
// `SettingsKeyPath<T>` reads a T from a `Settings`; `WritableSettingsKeyPath<T>`
// also sets it. A plain member converts implicitly (`&Settings::enableCodeCompletion`);
// anything else is a getter (and setter) pair, as `SettingsKeyPaths::llmProviderSettings`
// is, so that writing that field keeps the record's preferred-provider rule, and
// as `SettingsKeyPaths::mcpServers` is, for the map the record's copies share.
//
// Immutable values; safe to share between threads. Getters and setters must
// only read or write the record they are given.
#include "Settings.h"

#include <functional>
#include <utility>

namespace tolvane {

template <typename Value>
class SettingsKeyPath {
public:
    using Getter = std::function<Value(const Settings&)>;

    SettingsKeyPath(Value Settings::*member)
        : get_([member](const Settings& settings) { return settings.*member; }) {}
    explicit SettingsKeyPath(Getter get) : get_(std::move(get)) {}

    Value get(const Settings& settings) const { return get_(settings); }
    const Getter& getter() const { return get_; }

private:
    Getter get_;
};

template <typename Value>
class WritableSettingsKeyPath : public SettingsKeyPath<Value> {
public:
    using Setter = std::function<void(Settings&, Value)>;

    WritableSettingsKeyPath(Value Settings::*member)
        : SettingsKeyPath<Value>(member),
          set_([member](Settings& settings, Value value) { settings.*member = std::move(value); }) {}
    WritableSettingsKeyPath(typename SettingsKeyPath<Value>::Getter get, Setter set)
        : SettingsKeyPath<Value>(std::move(get)), set_(std::move(set)) {}

    void set(Settings& settings, Value value) const { set_(settings, std::move(value)); }

private:
    Setter set_;
};

// Selectors of the fields that are not plain members.
struct SettingsKeyPaths {
    // Writes through `setLlmProviderSettings`, which drops the preferred
    // providers the new map does not configure.
    static const WritableSettingsKeyPath<Settings::ProviderSettings>& llmProviderSettings();
    // Reads and writes through `mcpServers()` and `setMcpServers`.
    static const WritableSettingsKeyPath<Settings::MCPServers>& mcpServers();
};

}  // namespace tolvane
