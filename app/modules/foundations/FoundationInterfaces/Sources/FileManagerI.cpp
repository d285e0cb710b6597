/*
 * Ensures the folder that will hold a file exists.
 */
#include "FileManagerI.h"

namespace tolvane {

void FileManagerI::createDirectories(const std::filesystem::path& requiredForFileAt) {
    auto file = requiredForFileAt;
    // For "a/b/" the file becomes "a/b", so the folder made is "a".
    if (!file.has_filename() && file.has_parent_path()) file = file.parent_path();  // "…/name/"
    auto folder = file.parent_path();
    if (folder.empty() || fileExists(folder.string())) return;  // "name": the current folder
    createDirectory(folder, true, std::nullopt);
}

}  // namespace tolvane
