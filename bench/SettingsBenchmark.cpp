// The settings store's load, and an update with its persist and reload, on a
// large settings file, beside the bare parse and write of the same file with
// nlohmann-json in the same run.
//
// The file: every provider of the catalogue configured with an API key, 50
// preferred-provider choices, 100 MCP servers (half command-line with
// arguments and environment, half HTTP with headers), some models and tool
// preferences. The store runs as the host app over a real settings file and
// shared suite in a temporary home, with an in-memory keychain.
//
// The update and its floors are also taken in turns, rounds of each, so that
// both sides of a ratio see the disk in the same state: how fast an fsync is
// swings from one second to the next, and the floors are almost all fsync.
#include "BenchmarkRatios.h"
#include "Dispatch.h"
#include "Keychain.h"
#include "SettingsService.h"
#include "SystemLog.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <variant>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr std::string_view hostAppId = "dev.example.host";

// Every call costs about one D-Bus round trip to a keyring daemon.
class RoundTripSecretStore final : public SecretStore {
public:
    static constexpr auto roundTrip = std::chrono::milliseconds(2);
    Result<void> save(std::string_view service, std::string_view account, std::string_view value) override {
        std::this_thread::sleep_for(roundTrip);
        return items_.save(service, account, value);
    }
    Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override {
        std::this_thread::sleep_for(roundTrip);
        return items_.load(service, account);
    }
    Result<void> remove(std::string_view service, std::string_view account) override {
        std::this_thread::sleep_for(roundTrip);
        return items_.remove(service, account);
    }

private:
    InMemorySecretStore items_;
};

class DropSink final : public LogSink {
public:
    void write(const LogEntryView&) override {}
};

Settings largeSettings() {
    Settings settings = defaultSettings();
    Settings::ProviderSettings providers;
    std::int64_t order = 0;
    for (const AIProvider& provider : AIProvider::allCases()) {
        providers.emplace(provider, AIProviderSettings(fmt::format("sk-{}-0123456789abcdef0123456789abcdef", provider.id()),
                                                       std::nullopt, std::nullopt, ++order));
    }
    settings.setLlmProviderSettings(providers);
    const auto all = AIProvider::allCases();
    for (int i = 0; i < 50; ++i) {
        settings.preferedProviders.emplace(fmt::format("vendor/model-{}", i), all[static_cast<std::size_t>(i) % all.size()]);
    }
    Settings::MCPServers servers;
    for (int i = 0; i < 100; ++i) {
        const std::string name = fmt::format("server-{:03}", i);
        if (i % 2 == 0) {
            servers.emplace(
                name, MCPServerStdioConfiguration{name, "/usr/local/bin/npx",
                                                  std::vector<std::string>{"-y", "@example/mcp-server", "--port", "8080"},
                                                  std::map<std::string, std::string>{{"API_TOKEN", "tok-0123456789"},
                                                                                     {"LOG_LEVEL", "debug"}},
                                                  false, std::nullopt});
        } else {
            servers.emplace(
                name, MCPServerHttpConfiguration{name, fmt::format("https://mcp.example.com/{}/sse", name),
                                                 std::map<std::string, std::string>{{"Authorization", "Bearer tok-0123"}},
                                                 false, std::nullopt});
        }
    }
    settings.setMcpServers(std::move(servers));
    for (int i = 0; i < 20; ++i) settings.enabledModels.push_back(fmt::format("vendor/model-{}", i));
    for (int i = 0; i < 20; ++i) settings.toolPreferences.emplace_back(fmt::format("tool-{}", i), i % 2 == 0);
    return settings;
}

// A private home, the host app's role, and a store that has written the file.
struct Environment {
    Environment() {
        char pattern[] = "/tmp/settings-benchmark-XXXXXX";
        folder = ::mkdtemp(pattern);
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        exchangeLogSink(std::make_shared<DropSink>());
        MainQueue::main().bindToCurrentThread();
        suite = PlatformUserDefaults::suite("settings-benchmark");
        store = DefaultSettingsService::create(fileManager, suite, Bundle::main());
        store->update(largeSettings());
        std::ifstream file(*store->settingsFileLocation(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        fileBytes = content.str();
    }

    fs::path folder;
    ScopedMainBundle mainBundle{Bundle::withInfoDictionary(
        {{"CFBundleIdentifier", std::string(hostAppId)}, {"HOST_APP_BUNDLE_IDENTIFIER", std::string(hostAppId)}})};
    ScopedSecretStore secrets{std::make_shared<InMemorySecretStore>()};
    std::shared_ptr<FileManagerI> fileManager = FileManager::create();
    std::shared_ptr<UserDefaultsI> suite;
    std::shared_ptr<DefaultSettingsService> store;
    std::string fileBytes;
};

Environment& environment() {
    // Kept for the whole run (the main queue and the suite outlive any static
    // destructor order); only its folder is removed at exit.
    static Environment* shared = [] {
        auto* made = new Environment();
        std::atexit([] { std::error_code ignored; fs::remove_all(environment().folder, ignored); });
        return made;
    }();
    return *shared;
}

std::string readWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void BM_BareParse(benchmark::State& state) {
    auto& env = environment();
    const fs::path path = *env.store->settingsFileLocation();
    for (auto _ : state) {
        auto document = nlohmann::ordered_json::parse(readWhole(path));
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * env.fileBytes.size()));
}
BENCHMARK(BM_BareParse);

// Serialise and write in place, as a plain file write does.
void BM_BareWrite(benchmark::State& state) {
    auto& env = environment();
    const auto document = nlohmann::ordered_json::parse(env.fileBytes);
    const fs::path path = env.folder / "bare.json";
    for (auto _ : state) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << document.dump(2);
    }
}
BENCHMARK(BM_BareWrite);

// Serialise and replace the file safely: temporary file, fsync, rename.
void BM_BareWriteReplacing(benchmark::State& state) {
    auto& env = environment();
    const auto document = nlohmann::ordered_json::parse(env.fileBytes);
    const fs::path path = env.folder / "bare.json";
    const fs::path temporary = env.folder / ".bare.json.tmp";
    for (auto _ : state) {
        const std::string text = document.dump(2);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) state.SkipWithError("write");
        ::fsync(fd);
        ::close(fd);
        fs::rename(temporary, path);
    }
}
BENCHMARK(BM_BareWriteReplacing);

// The store's load as at start-up (nothing read before): file, suite,
// keychain, decoding, the copy for the others.
void BM_Load(benchmark::State& state) {
    auto& env = environment();
    for (auto _ : state) {
        SettingsStorage storage(env.fileManager, env.suite, true, *env.store->settingsFileLocation());
        auto loaded = storage.load();
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_Load);

// Writes each file as temporary, fsync, rename; then, when asked, fsyncs the
// folder so that the rename itself is on disk, as the store's replace does.
// False when a write fell short.
bool writeFilesSafely(const std::vector<std::pair<fs::path, const std::string*>>& files, bool syncFolder) {
    bool written = true;
    for (const auto& [path, bytes] : files) {
        const fs::path temporary = path.string() + ".tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        written = written && ::write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
        ::fsync(fd);
        ::close(fd);
        fs::rename(temporary, path);
        if (syncFolder) {
            int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(folder);
            ::close(folder);
        }
    }
    return written;
}

// The files a floor writes: the same bytes as the settings file and the suite.
struct FloorFiles {
    std::string suiteBytes = readWhole(UserDefaults::folder() / "settings-benchmark.plist");
    std::vector<std::pair<fs::path, const std::string*>> files;
};

// The floor of a persist: the same bytes of the settings file and of the
// suite, each written as temporary, fsync, rename.
FloorFiles floorFiles() {
    auto& env = environment();
    FloorFiles floor;
    floor.files = {{env.folder / "floor-settings.json", &env.fileBytes},
                   {env.folder / "floor-suite.plist", &floor.suiteBytes}};
    return floor;
}

// The like-for-like floor: as above, each file in a folder of its own (as the
// settings file and the suite are), and each folder fsynced after its rename.
FloorFiles floorFilesInTheirFolders() {
    auto& env = environment();
    fs::create_directories(env.folder / "floor-file");
    fs::create_directories(env.folder / "floor-suite");
    FloorFiles floor;
    floor.files = {{env.folder / "floor-file" / "settings.json", &env.fileBytes},
                   {env.folder / "floor-suite" / "suite.plist", &floor.suiteBytes}};
    return floor;
}

void BM_FloorTwoFiles(benchmark::State& state) {
    const FloorFiles floor = floorFiles();
    for (auto _ : state) {
        if (!writeFilesSafely(floor.files, false)) state.SkipWithError("write");
    }
}
BENCHMARK(BM_FloorTwoFiles)->UseRealTime();

void BM_FloorTwoFilesSyncingFolders(benchmark::State& state) {
    const FloorFiles floor = floorFilesInTheirFolders();
    for (auto _ : state) {
        if (!writeFilesSafely(floor.files, true)) state.SkipWithError("write");
    }
}
BENCHMARK(BM_FloorTwoFilesSyncingFolders)->UseRealTime();

enum KeychainKind : std::int64_t { inMemory, roundTrips, realKeyring };

// One changed field on the main thread: persist (keychain, suite, merged
// file, copy, mirrors) and the reload that follows, with the keys already in
// the keychain the run uses.
// A keychain of that kind holding the store's keys; or why there is none.
std::variant<std::shared_ptr<SecretStore>, std::string> keychainWithTheKeys(std::int64_t kind) {
    std::shared_ptr<SecretStore> keychain;
    switch (kind) {
        case inMemory: keychain = std::make_shared<InMemorySecretStore>(); break;
        case roundTrips: keychain = std::make_shared<RoundTripSecretStore>(); break;
        default:
            if (!std::getenv("KIV_TEST_KEYRING")) return std::string("no keyring: run under tools/with-test-session");
            keychain = makeSecretServiceStore();
    }
    const Settings values = environment().store->values();
    for (const auto& [provider, settings] : values.llmProviderSettings()) {
        if (!keychain->save(KeychainHelper::service(), keychainAccount(provider), *settings.apiKey))
            return std::string("the keychain refused a key");
    }
    return keychain;
}

// One changed field, flipped each time.
void updateOneField() {
    static bool enabled = false;
    enabled = !enabled;
    environment().store->update(&Settings::enableCodeCompletion, enabled);
}

void BM_UpdateAndPersist(benchmark::State& state) {
    auto keychain = keychainWithTheKeys(state.range(0));
    if (const auto* why = std::get_if<std::string>(&keychain)) {
        state.SkipWithError(why->c_str());
        return;
    }
    ScopedSecretStore scoped(std::get<std::shared_ptr<SecretStore>>(keychain));
    for (auto _ : state) updateOneField();
}
BENCHMARK(BM_UpdateAndPersist)->ArgName("keychain")->Arg(inMemory)->Arg(roundTrips)->Arg(realKeyring)->UseRealTime();

constexpr int rounds = 9;
constexpr int writesPerRound = 50;

using bench::meanSeconds;
using bench::median;

// The update with each keychain and both floors in turns; each round and the
// median ratios.
void printRoundsInTurn() {
    const FloorFiles floor = floorFiles();
    const FloorFiles floorInFolders = floorFilesInTheirFolders();
    std::vector<std::pair<std::int64_t, std::shared_ptr<SecretStore>>> keychains;
    for (const std::int64_t kind : {inMemory, roundTrips, realKeyring}) {
        auto keychain = keychainWithTheKeys(kind);
        if (auto* made = std::get_if<std::shared_ptr<SecretStore>>(&keychain)) keychains.emplace_back(kind, *made);
    }
    const auto updates = [&](const std::shared_ptr<SecretStore>& keychain) {
        ScopedSecretStore scoped(keychain);
        return meanSeconds(writesPerRound, updateOneField);
    };
    bool written = true;
    std::vector<double> overFloor, overLikeForLike;
    std::map<std::int64_t, std::vector<double>> overInMemory;
    fmt::print("\nin turns, {} rounds of {} each: the update (in-memory keychain), the two files written safely, the "
               "same with folders fsynced, then the update with each other keychain\n",
               rounds, writesPerRound);
    for (int round = 0; round < rounds; ++round) {
        const double update = updates(keychains.front().second);
        const double files = meanSeconds(writesPerRound, [&] { written &= writeFilesSafely(floor.files, false); });
        const double folders =
            meanSeconds(writesPerRound, [&] { written &= writeFilesSafely(floorInFolders.files, true); });
        if (!written) {
            fmt::print("a floor's write fell short\n");
            return;
        }
        overFloor.push_back(update / files);
        overLikeForLike.push_back(update / folders);
        fmt::print("  {:7.3f} ms  /  {:7.3f} ms = {:5.2f}   /  {:7.3f} ms = {:5.2f}", update * 1e3, files * 1e3,
                   overFloor.back(), folders * 1e3, overLikeForLike.back());
        for (std::size_t index = 1; index < keychains.size(); ++index) {
            const double other = updates(keychains[index].second);
            overInMemory[keychains[index].first].push_back(other / update);
            fmt::print("   {:7.3f} ms = {:4.2f}", other * 1e3, overInMemory[keychains[index].first].back());
        }
        fmt::print("\n");
    }
    fmt::print("median ratio update / two files written safely:              {:.2f}x (goal: at most 2)\n",
               median(overFloor));
    fmt::print("median ratio update / the same with folders fsynced:          {:.2f}x\n", median(overLikeForLike));
    if (overInMemory.contains(roundTrips))
        fmt::print("median ratio update, keychain of 2 ms round trips / in-memory: {:.2f}x (goal: at most 1.2)\n",
                   median(overInMemory[roundTrips]));
    if (overInMemory.contains(realKeyring))
        fmt::print("median ratio update, real keyring / in-memory:               {:.2f}x (goal: at most 1.2)\n",
                   median(overInMemory[realKeyring]));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    reporter.printRatio("BM_UpdateAndPersist/keychain:1/real_time", "BM_UpdateAndPersist/keychain:0/real_time",
                        "update, keychain of 2 ms round trips / in-memory keychain");
    reporter.printRatio("BM_UpdateAndPersist/keychain:2/real_time", "BM_UpdateAndPersist/keychain:0/real_time",
                        "update, real keyring / in-memory keychain");
    reporter.printRatio("BM_UpdateAndPersist/keychain:0/real_time", "BM_FloorTwoFiles/real_time",
                        "update, in-memory keychain / two files written safely");
    reporter.printRatio("BM_UpdateAndPersist/keychain:0/real_time", "BM_FloorTwoFilesSyncingFolders/real_time",
                        "update, in-memory keychain / the same with folders fsynced");
    if (reporter.ran("BM_UpdateAndPersist/keychain:0/real_time") && reporter.ran("BM_FloorTwoFiles/real_time"))
        printRoundsInTurn();
    return 0;
}
