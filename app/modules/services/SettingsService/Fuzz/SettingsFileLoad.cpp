// Fuzz target: the host app's load of a settings file, then a save of one
// change and a fresh load. Every input must load (falling back to defaults),
// and a save that succeeds must read back with its change.
#include "SettingsFuzzEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& environment = fuzzing::SettingsFuzzEnvironment::shared();
    ScopedMainBundle role(fuzzing::settingsFuzzRole(true));
    std::filesystem::remove_all(environment.settingsFile().parent_path());
    std::filesystem::create_directories(environment.settingsFile().parent_path());
    std::ofstream(environment.settingsFile(), std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                       static_cast<std::streamsize>(size));
    auto suite = PlatformUserDefaults::suite(fuzzing::kFuzzSuite);
    auto fileManager = FileManager::create();

    SettingsStorage storage(fileManager, suite, true, environment.settingsFile());
    Settings changed = storage.load().settings;
    changed.enableCodeCompletion = !changed.enableCodeCompletion;
    try {
        storage.persist(changed);
    } catch (const std::exception&) {
        return 0;  // refused (unreadable, too large): the file stays as it was
    }
    SettingsStorage reader(fileManager, suite, true, environment.settingsFile());
    if (reader.load().settings.enableCodeCompletion != changed.enableCodeCompletion) std::abort();
    return 0;
}
