#pragma once
// The editor host's files: read into a buffer and written back.
#include "EditorHost.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::editor_host_internal {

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

}  // namespace tolvane::editor_host_internal
