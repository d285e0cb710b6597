#pragma once
// `SettingsService`: the one interface through which the system reads,
// observes and changes the user's settings. Its implementation, the settings
// store, lives in the SettingsService module; code that only reads settings
// depends on this interface and the record.
//
// Reads (`value`, `values`) and the current value of a live subject come from
// memory and never touch storage. A change (`update`, `resetToDefault`,
// `resetAllToDefault`) that leaves the settings equal does nothing; any other
// is visible to reads and published to live subjects before the call returns,
// and persisted afterwards on the main thread. No operation fails: storage
// errors stay inside the implementation, which logs them.
//
// Every operation may be called from any thread. Live subjects deliver on the
// thread that publishes: the caller's for changes, the main thread for values
// reloaded from storage. A live subject follows the service for as long as
// something holds it.
#include "ConcurrencyFoundation.h"
#include "DependencyFoundation.h"
#include "Reactive.h"
#include "Settings.h"
#include "SettingsKeyPath.h"

#include <concepts>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace tolvane {

class SettingsService {
public:
    SettingsService() = default;
    SettingsService(const SettingsService&) = delete;
    SettingsService& operator=(const SettingsService&) = delete;
    virtual ~SettingsService() = default;

    // The selected value of the current settings.
    template <std::equality_comparable T>
    T value(const SettingsKeyPath<T>& setting) const {
        return setting.get(values());
    }
    template <std::equality_comparable T>
    T value(T Settings::*setting) const {
        return value(SettingsKeyPath<T>(setting));
    }

    // The selected value now, then the selected value of every later settings
    // value, each left out when it equals the one before it.
    template <std::equality_comparable T>
    std::shared_ptr<ReadonlyCurrentValueSubject<T>> liveValue(const SettingsKeyPath<T>& setting) {
        auto all = liveValues();
        auto get = setting.getter();
        return readonly(all->map([get](const Settings& settings) { return get(settings); }), get(all->value()),
                        true);
    }
    template <std::equality_comparable T>
    std::shared_ptr<ReadonlyCurrentValueSubject<T>> liveValue(T Settings::*setting) {
        return liveValue(SettingsKeyPath<T>(setting));
    }

    // The current settings.
    virtual Settings values() const = 0;

    // The current settings, then every later value that differs from the one
    // before it.
    virtual std::shared_ptr<ReadonlyCurrentValueSubject<Settings>> liveValues() = 0;

    // The current settings with the selected field set to `value`, as
    // `update(to)`. The copy, the change and the comparison are one step, so
    // concurrent changes of different fields all survive.
    template <typename T>
    void update(const WritableSettingsKeyPath<T>& setting, T value) {
        applyChange([&](Settings& settings, const Settings&) { setting.set(settings, std::move(value)); });
    }
    template <typename T, typename V>
        requires std::convertible_to<V, T>
    void update(T Settings::*setting, V&& value) {
        update(WritableSettingsKeyPath<T>(setting), T(std::forward<V>(value)));
    }

    // Makes `to` the current settings unless it equals them field by field:
    // publishes it at once and persists it.
    virtual void update(const Settings& to) = 0;

    // The selected field set to its value in the default settings.
    template <typename T>
    void resetToDefault(const WritableSettingsKeyPath<T>& setting) {
        applyChange([&](Settings& settings, const Settings& defaults) { setting.set(settings, setting.get(defaults)); });
    }
    template <typename T>
    void resetToDefault(T Settings::*setting) {
        resetToDefault(WritableSettingsKeyPath<T>(setting));
    }

    // `update(to)` with the default settings.
    virtual void resetAllToDefault() = 0;

protected:
    // Applies `change` to a copy of the current settings (the default settings
    // at hand) and goes on as `update(to)` with the result, in one step
    // against concurrent changes. `change` only edits the copy; it must not
    // call the service.
    virtual void applyChange(const std::function<void(Settings& settings, const Settings& defaults)>& change) = 0;
};

// A dependency scope that hands out the process's settings service.
class SettingsServiceProviding {
public:
    virtual ~SettingsServiceProviding() = default;
    virtual std::shared_ptr<SettingsService> settingsService() = 0;
};

// The container entry of the settings service. It has no test value: a test
// that reads it without overriding it stops. No program registers a live value.
struct SettingsServiceDependencyKey {
    using Value = std::shared_ptr<SettingsService>;
    static constexpr std::string_view name = "settingsService";
};

}  // namespace tolvane
