/*
 * Gives a scope without its own file manager the platform default.
 */
#include "ScopeProviding.h"

#include "FileManager.h"

namespace tolvane {

std::shared_ptr<FileManagerI> defaultFileManager(const BaseProviding&) { return FileManager::defaultManager(); }

}  // namespace tolvane
