#pragma once
// The scene of a user-defined shortcut for tests (also across processes): a
// real git repository in a temporary folder holding one file whose name has a
// space and shell syntax that must never run, an Xcode state in which that
// file is the focused tab and lines 3 to 8 are selected, and a shortcut
// command that writes its environment to a file.
#include "XcodeObserverServiceInterface.h"

#include "TestSupport.h"

#include <filesystem>
#include <map>
#include <string>

namespace tolvane::testing {

class ShortcutRepository {
public:
    using Variables = std::map<std::string, std::string>;

    // Makes the repository with `git init`; throws when git cannot.
    ShortcutRepository();

    // <root>/Sources/My File $(touch pwned).swift
    const std::filesystem::path& file() const { return file_; }
    // One Xcode, its workspace <root>/App.xcodeproj focused, the file in its
    // focused tab and its editor, 0-based lines 2 to 7 selected.
    AXState<XcodeState> observedState() const;

    // Writes the command's whole environment to a file of the scene.
    std::string writeEnvironmentCommand() const;
    // The shortcut's variables the command wrote; empty before it ran.
    Variables writtenVariables() const;
    // What they must be.
    Variables expectedVariables() const;
    // Whether the shell syntax in the file's name ran anywhere a shell was.
    bool fileNameRanAsCode() const;

private:
    TemporaryFolder folder_;
    std::filesystem::path root_;
    std::filesystem::path file_;
};

}  // namespace tolvane::testing
