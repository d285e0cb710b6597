#pragma once
// What a process's dependency scope offers beyond `BaseProviding`: its file
// manager and its shared user defaults, and the two entries of the dependency
// container under which a program registers them.
//
// Each program's scope implements these (the extension's scope with a file
// manager and a shared store of its own; the launcher's with the default file
// manager), so that services written against them work in every program.
// Properties may be read from any thread.
#include <memory>
#include <string_view>

#include "DependencyFoundation.h"
#include "FileManagerI.h"
#include "UserDefaultsI.h"

namespace tolvane {

class FileManagerProviding {
public:
    virtual ~FileManagerProviding() = default;
    virtual std::shared_ptr<FileManagerI> fileManager() = 0;
};

class UserDefaultsProviding : public virtual BaseProviding {
public:
    // The store the process's services share, as a rule the shared suite.
    virtual std::shared_ptr<UserDefaultsI> sharedUserDefaults() = 0;
};

// The file manager a scope has without one of its own: the platform's default
// file manager, fetched on every call and not kept in the scope.
std::shared_ptr<FileManagerI> defaultFileManager(const BaseProviding& scope);

// Container entries. Neither has a test value: a test that reads one without
// overriding it stops. Programs register the live value of the shared user
// defaults (their scope's `sharedUserDefaults()`); none registers a file
// manager.
struct FileManagerDependencyKey {
    using Value = std::shared_ptr<FileManagerI>;
    static constexpr std::string_view name = "fileManager";
};

struct SharedUserDefaultsDependencyKey {
    using Value = std::shared_ptr<UserDefaultsI>;
    static constexpr std::string_view name = "userDefaults";
};

}  // namespace tolvane
