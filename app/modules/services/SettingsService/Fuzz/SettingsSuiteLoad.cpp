// Fuzz target: the extension's load of the settings from the shared suite.
// The input is stored in turn as the host app's copy of the settings file, as
// the internal part and as the legacy record; every load must succeed.
#include "SettingsFuzzEnvironment.h"

#include <cstddef>
#include <cstdint>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::SettingsFuzzEnvironment::shared();
    ScopedMainBundle role(fuzzing::settingsFuzzRole(false));
    auto suite = PlatformUserDefaults::suite(fuzzing::kFuzzSuite);
    const PropertyListValue input(PropertyListValue::Data(data, data + size));
    for (std::string_view key : {SettingsStorageKeys::externalSettingsForSandboxedProcesses,
                                 SettingsStorageKeys::internalSettings, SettingsStorageKeys::appWideSettings}) {
        for (std::string_view other : {SettingsStorageKeys::externalSettingsForSandboxedProcesses,
                                       SettingsStorageKeys::internalSettings, SettingsStorageKeys::appWideSettings}) {
            if (other != key) suite->removeObject(other);
        }
        suite->set(std::optional<PropertyListValue>(input), key);
        SettingsStorage storage(FileManager::create(), suite, false, std::nullopt);
        storage.load();
    }
    return 0;
}
