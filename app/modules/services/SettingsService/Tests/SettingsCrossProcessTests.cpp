// The host app and the extension as two real processes sharing one suite.
#include "SettingsStoreTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>

extern char** environ;

namespace tolvane {
namespace {

using namespace tolvane::testing;

// A running SettingsPeer: its output read line by line while the test thread
// pumps the main queue; ended by closing its input.
class Peer {
public:
    Peer(std::vector<std::string> arguments, const std::filesystem::path& errorLog) {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        arguments.insert(arguments.begin(), SETTINGS_PEER);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, SETTINGS_PEER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
    }

    ~Peer() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(output_);
    }

    // Waits (pumping the main queue, generously bounded) until the peer has
    // printed `line`.
    bool waitForLine(const std::string& line) {
        return MainQueue::main().pumpUntil(
            [&] {
                readAvailable();
                return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
            },
            std::chrono::seconds(60));
    }

    const std::vector<std::string>& lines() const { return lines_; }

private:
    void readAvailable() {
        char chunk[4096];
        ssize_t length;
        while ((length = ::read(output_, chunk, sizeof chunk)) > 0) buffer_.append(chunk, length);
        std::size_t end;
        while ((end = buffer_.find('\n')) != std::string::npos) {
            lines_.push_back(buffer_.substr(0, end));
            buffer_.erase(0, end + 1);
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

class SettingsCrossProcessTest : public SettingsStoreTest {};

TEST_F(SettingsCrossProcessTest, TheExtensionSeesEveryChangeOfTheHostApp) {
    actAsHostApp();
    auto store = makeStore();
    const auto errorLog = home_.path() / "peer-stderr.txt";
    Peer extension({"follow", std::string(kSharedSuite)}, errorLog);
    ASSERT_TRUE(extension.waitForLine("ready")) << readFile(errorLog).value_or("");

    store->update(&Settings::codeCompletionDebounceMs, std::int64_t{1234});
    ASSERT_TRUE(extension.waitForLine("debounce 1234")) << "seen through its live value";

    // Alternately an external and an internal field, each change adding one
    // entry: the extension must end with every entry of both.
    constexpr int kChanges = 200;
    for (int i = 0; i < kChanges; ++i) {
        if (i % 2 == 0) {
            auto models = store->value(&Settings::enabledModels);
            models.push_back(fmt::format("model-{}", i));
            store->update(&Settings::enabledModels, models);
        } else {
            auto tools = store->value(&Settings::knownToolReferenceIds);
            tools.push_back(fmt::format("tool-{}", i));
            store->update(&Settings::knownToolReferenceIds, tools);
        }
        MainQueue::main().pump();
    }
    ASSERT_TRUE(extension.waitForLine(fmt::format("models {}", kChanges / 2)));
    ASSERT_TRUE(extension.waitForLine(fmt::format("tools {}", kChanges / 2)));

    // Never a step back.
    std::map<std::string, int> last;
    for (const auto& line : extension.lines()) {
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string field = line.substr(0, space);
        const int value = std::stoi(line.substr(space + 1));
        if (last.contains(field)) {
            EXPECT_LT(last[field], value) << line;
        }
        last[field] = value;
    }
    EXPECT_EQ(last["debounce"], 1234);
}

}  // namespace
}  // namespace tolvane
