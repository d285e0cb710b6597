/*
 * Opens a library at construction and looks up symbols in it; failure_ keeps only the first error,
 * whether from dlerror or its own wording, so later misses never overwrite it.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

namespace tolvane {

SharedLibrary::SharedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) return;
    const char* reason = ::dlerror();
    failure_ = reason ? reason : std::string(soname) + " cannot be loaded";
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* found = ::dlsym(handle_, name);
    if (!found && failure_.empty()) failure_ = std::string(name) + " is missing";
    return found;
}

}  // namespace tolvane
