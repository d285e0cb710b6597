#pragma once
// A shared library opened on first use instead of linked, so that a program
// that never reaches it maps neither it nor what it pulls in. Its functions
// are looked up by name into a table of typed pointers; the first thing that
// went wrong is kept for the caller's error. Opened once, never closed (the
// libraries keep threads and global state alive).
//
// Build one inside a function-local static; reading it afterwards is safe
// from any thread.
#include <string>
#include <type_traits>

namespace tolvane {

class SharedLibrary {
public:
    // Opens `soname` (RTLD_NOW, RTLD_LOCAL). A failure is kept in `failure`.
    explicit SharedLibrary(const char* soname);

    // Points `function` at the symbol `name` (looked up through the library,
    // which reaches its own dependencies). Leaves it null and records the
    // failure when the library or the symbol is missing.
    template <typename Function>
        requires std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>
    void bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(symbol(name));
    }

    // Why the library cannot be used; empty when it and every bound symbol loaded.
    const std::string& failure() const { return failure_; }
    bool usable() const { return failure_.empty(); }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string failure_;
};

}  // namespace tolvane
