/*
 * Tests the conveniences of `ShellService` against `RecordingShellService`, which runs nothing and
 * answers each call with a set result or error. Other tests check that results compare by all
 * fields and encode only present texts. One checks that the text `write` forwards UTF-8 bytes and
 * errors, and one that reading the dependency entry unoverridden stops the process.
 */
#include "AppFoundation.h"
#include "RecordingShellService.h"
#include "ShellServiceInterface.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane {
namespace {

using testing::RecordingShellService;

TEST(ShellService, RunAndThrowGivesOutputOrTheExitMessage) {
    struct Case {
        CommandExecutionResult result;
        std::optional<std::string> output;  // when it returns
        std::string message;                // when it throws
    };
    // Status 0 returns stdout even when stderr is present; any non-zero status throws, even with
    // stdout; status -1 with an empty stderr leaves nothing after "Stderr: ".
    const Case cases[] = {
        {{0, std::nullopt, std::nullopt, std::nullopt}, std::nullopt, ""},
        {{0, "out", "warning", "out\nwarning"}, "out", ""},
        {{1, std::nullopt, std::nullopt, std::nullopt}, std::nullopt, "make lint exited with code 1. Stderr: nil"},
        {{2, "out", "bad flag\n", std::nullopt}, std::nullopt, "make lint exited with code 2. Stderr: bad flag\n"},
        {{-1, std::nullopt, "", std::nullopt}, std::nullopt, "make lint exited with code -1. Stderr: "},
    };
    for (const auto& c : cases) {
        RecordingShellService service(c.result);
        // An empty expected message marks a case that returns.
        if (c.message.empty()) {
            EXPECT_EQ(service.runAndThrow("make lint", "/repo", false, std::nullopt), c.output);
            continue;
        }
        try {
            (void)service.runAndThrow("make lint", "/repo", false, std::nullopt);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.message);
            // The error is built from the message alone: the model message matches it, there is no
            // underlying error and the debug text is empty.
            EXPECT_EQ(error.llmMessage(), c.message);
            EXPECT_FALSE(error.underlyingError().has_value());
            EXPECT_EQ(error.debugDescription(), "");
        }
    }
}

// Status 128 still yields stdout "x" from `stdout`, and the plain `run` returns the whole result
// unchanged.
TEST(ShellService, StdoutWhateverTheStatusAndRunAsItIs) {
    CommandExecutionResult result{128, "x", "y", "xy"};
    RecordingShellService service(result);
    EXPECT_EQ(service.stdout("printf x", std::nullopt, true, std::nullopt), "x");
    EXPECT_EQ(service.run("printf x", std::nullopt, true, std::nullopt), result);
}

// The recorder keeps each call, so the test can check that every argument reached the virtual
// `run` as given.
TEST(ShellService, ConveniencesPassTheirArgumentsAndErrorsThrough) {
    RecordingShellService service(CommandExecutionResult{});
    ShellService::Environment env{{"FILEPATH", "/a b/c.swift"}};
    (void)service.run("one", "/w", true, env);
    (void)service.runAndThrow("two", std::nullopt, false, std::nullopt);
    (void)service.stdout("three", "/x", false, ShellService::Environment{});
    ASSERT_EQ(service.calls.size(), 3u);
    EXPECT_EQ(service.calls[0].commandLine, "one");
    EXPECT_EQ(service.calls[0].cwd, "/w");
    EXPECT_TRUE(service.calls[0].useInteractiveShell);
    EXPECT_EQ(service.calls[0].env, env);
    EXPECT_EQ(service.calls[1].cwd, std::nullopt);
    EXPECT_EQ(service.calls[1].env, std::nullopt);
    // An empty environment stays distinct from none.
    EXPECT_EQ(service.calls[2].env, ShellService::Environment{});
    // No convenience passes an output handler.
    for (const auto& call : service.calls) EXPECT_FALSE(call.hadHandler);

    // The same stored error is rethrown on every call, so its address can be compared.
    const AnyError failure(std::runtime_error("no shell"));
    // The responder never returns normally; it throws on each call.
    service.respond = [&](const RecordingShellService::Call&) -> CommandExecutionResult { failure.rethrow(); };
    for (auto& convenience : std::vector<std::function<void()>>{
             [&] { (void)service.run("x", std::nullopt, false, std::nullopt); },
             [&] { (void)service.runAndThrow("x", std::nullopt, false, std::nullopt); },
             [&] { (void)service.stdout("x", std::nullopt, false, std::nullopt); },
         }) {
        try {
            convenience();
            ADD_FAILURE() << "the error was swallowed";
        } catch (const std::runtime_error& error) {
            // Comparing addresses checks that the very object thrown reaches the caller, not a
            // copy or a wrapped error.
            EXPECT_EQ(&error, failure.as<std::runtime_error>()) << "the very same error";
        }
    }
}

TEST(CommandExecutionResult, EqualityAndJsonForm) {
    EXPECT_NE((CommandExecutionResult{0, "a", "b", "ab"}), (CommandExecutionResult{0, "a", "b", "ba"}));
    // An empty stdout differs from none, so equality tells the two apart.
    EXPECT_NE((CommandExecutionResult{0, "", std::nullopt, std::nullopt}),
              (CommandExecutionResult{0, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(JSONEncoder().encode(CommandExecutionResult{}), R"({"exitCode":0})");
    EXPECT_EQ(JSONEncoder().encode(CommandExecutionResult{2, std::nullopt, "no such file", std::nullopt}),
              R"({"exitCode":2,"stderr":"no such file"})");
    EXPECT_EQ(JSONEncoder().encode(CommandExecutionResult{-1, "o", "e", "oe"}),
              R"({"exitCode":-1,"stdout":"o","stderr":"e","mergedOutput":"oe"})");
}

TEST(StandardInputWriter, WritesTextAsUTF8Bytes) {
    struct Recording final : StandardInputWriter {
        using StandardInputWriter::write;
        void write(const std::vector<std::uint8_t>& bytes) override {
            // An empty byte vector throws here, which lets the test check that the text overload
            // passes errors on.
            if (bytes.empty()) throw std::runtime_error("closed");
            written.insert(written.end(), bytes.begin(), bytes.end());
        }
        void close() override {}
        std::vector<std::uint8_t> written;
    } writer;
    writer.write(std::string_view("é\n"));
    // "é" is two UTF-8 bytes and the line break one.
    EXPECT_EQ(writer.written, (std::vector<std::uint8_t>{0xC3, 0xA9, 0x0A}));
    // An empty text becomes an empty byte vector, which this writer rejects.
    EXPECT_THROW(writer.write(std::string_view("")), std::runtime_error);
}

TEST(ShellServiceDependencyKeyDeathTest, ReadingItInATestWithoutOverrideStops) {
    // The threadsafe style runs the dying statement in a freshly started copy of the test program,
    // which matters when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)dependency<ShellServiceDependencyKey>(),
                 "Dependency \"shellService\" has no test value: override it in the test before it is used");
}

}  // namespace
}  // namespace tolvane
