#pragma once
// Helpers of the suites that run git: a private temporary root whose
// emptiness tells that a call left nothing behind, and stand-ins for git on
// PATH that fail the ways a real git can.
#include "FileDiffTypesFoundation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// Readable failures: "removed(1, [2, 4), "b\n")".
inline void PrintTo(const LineChange& change, std::ostream* out) {
    const IntRange range = change.characterRange();
    *out << change.type().rawValue() << "(";
    if (change.oldLineNumber()) *out << *change.oldLineNumber() << ", ";
    if (change.newLineNumber()) *out << *change.newLineNumber() << ", ";
    *out << "[" << range.lowerBound << ", " << range.upperBound << "), " << ::testing::PrintToString(change.content())
         << ")";
}

inline void PrintTo(const CharacterLevelChange& change, std::ostream* out) {
    *out << change.type.rawValue() << " " << ::testing::PrintToString(change.text);
}

}  // namespace tolvane

namespace tolvane::testing {

// Points the diff engine's temporary root ($TMPDIR) at a fresh folder.
class TemporaryRoot {
public:
    TemporaryRoot() : variable_("TMPDIR", folder_.path().string()) {}

    const std::filesystem::path& path() const { return folder_.path(); }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    TemporaryFolder folder_;
    ScopedEnvironmentVariable variable_;
};

// A folder put first on PATH for its lifetime. `install` writes a shell
// script named git there; the script finds the real git on the PATH that was
// in force before, as $REAL_PATH.
class FakeGit {
public:
    FakeGit()
        : realPath_("REAL_PATH", std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt),
          path_("PATH", folder_.path().string() + ":" + std::getenv("PATH")) {}

    void install(const std::string& script) const {
        const auto git = folder_.path() / "git";
        writeFile(git, "#!/bin/sh\n" + script + "\n");
        std::filesystem::permissions(git, std::filesystem::perms::owner_all);
    }

private:
    TemporaryFolder folder_;
    ScopedEnvironmentVariable realPath_;
    ScopedEnvironmentVariable path_;
};

// git as a failure case wants it: a script in its place, or (given none) no
// git on PATH at all.
class BrokenGit {
public:
    explicit BrokenGit(const std::optional<std::string>& script) {
        if (script) {
            fake_.emplace();
            fake_->install(*script);
        } else {
            noGit_.emplace("PATH", emptyFolder_.path().string());
        }
    }

private:
    TemporaryFolder emptyFolder_;
    std::optional<FakeGit> fake_;
    std::optional<ScopedEnvironmentVariable> noGit_;
};

// One way git fails, and the error it must give.
struct GitFailure {
    std::string name;
    std::optional<std::string> script;  // for `BrokenGit`: none means no git at all
    std::string message;
    std::string detail;  // a part of the error's debug description
};

// Scripts for `FakeGit::install`.
namespace fakeGit {

// Removes the last path it is given, then runs the real git, which cannot
// read it.
inline const std::string losingTheNewFile =
    "for argument; do last=$argument; done\nrm -rf -- \"$last\"\nPATH=$REAL_PATH exec git \"$@\"";
inline const std::string failing = "echo 'fatal: something broke' >&2\nexit 128";
inline const std::string writingLatin1 = "printf 'diff --git a b\\n@@ -1 +1 @@\\n-caf\\351\\n+cafe\\n'\nexit 1";

// Runs the real git, except that the given subcommand ends with the status.
inline std::string failingAt(const std::string& subcommand, int status) {
    return "for argument; do if [ \"$argument\" = " + subcommand + " ]; then echo 'error: " + subcommand +
           " refused' >&2; exit " + std::to_string(status) + "; fi; done\nPATH=$REAL_PATH exec git \"$@\"";
}

}  // namespace fakeGit

}  // namespace tolvane::testing
