#pragma once
// The editor host's files: read into a buffer and written back.
#include "EditorHost.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::editor_host_internal {

// The bytes of a regular file of at most `maximumBytes`. Never blocks on a
// FIFO. Throws `PosixError` naming the path (EISDIR, EINVAL for anything but
// a regular file, EFBIG past the cap, the open's or read's own error).
std::string readSourceFile(const std::filesystem::path& file, std::size_t maximumBytes);

// The uniform type identifier of a file by its name's extension;
// "public.plain-text" for names the editor does not know.
std::string contentType(const std::filesystem::path& file);

// The buffer the editor makes of a text: its lines, each with its line end
// (a line feed, or a carriage return and line feed). Throws
// `EditorHostError` for text that is not UTF-8 or has more lines than the
// channel carries.
XCSourceTextBufferContents bufferOfText(std::string_view text, std::string contentType,
                                        const EditorFileSettings& settings);

// The text of a buffer's lines. Throws `EditorHostError` when an element is
// not text.
std::string textOfLines(const std::vector<XCSourceTextLine>& lines);

// Replaces the file's content: a temporary file in the same folder (0600,
// exclusive, no symbolic link followed), written whole, given the file's
// mode, fsynced and renamed over it; then the folder is fsynced. Through a
// symbolic link the link's target is replaced. On failure the file is as it
// was and no temporary is left. Throws `PosixError`.
void replaceFileKeepingMode(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tolvane::editor_host_internal
