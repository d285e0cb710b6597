/*
 * Converts between a file's text and the editor's buffer contents. `contentType` picks a uniform
 * type identifier from the file's extension. `bufferOfText` checks the text, splits it into lines
 * and attaches the caller's formatting settings. `textOfLines` joins a buffer's lines back into
 * text. Each line keeps its own ending, so joining the lines of a split gives back the original
 * text byte for byte. The functions share no state and report failures as `EditorHostError`.
 */
#include "SourceFiles.h"

#include "Unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace tolvane::editor_host_internal {

namespace fs = std::filesystem;

std::string contentType(const fs::path& file) {
    // Keys are lower-case extensions that include the leading dot; `std::less<>` permits lookup
    // without building a second string. The map is built once, on the first call.
    static const std::map<std::string, std::string, std::less<>> types{
        {".swift", "public.swift-source"},
        {".m", "public.objective-c-source"},
        {".mm", "public.objective-c-plus-plus-source"},
        {".h", "public.c-header"},
        {".hpp", "public.c-plus-plus-header"},
        {".c", "public.c-source"},
        {".cc", "public.c-plus-plus-source"},
        {".cpp", "public.c-plus-plus-source"},
        {".json", "public.json"},
        {".plist", "com.apple.property-list"},
        {".py", "public.python-script"},
        {".sh", "public.shell-script"},
        {".js", "com.netscape.javascript-source"},
        {".md", "net.daringfireball.markdown"},
        {".xml", "public.xml"},
        {".yml", "public.yaml"},
        {".yaml", "public.yaml"},
    };
    std::string extension = file.extension().string();
    // Lower-cases through `unsigned char` so that bytes above 127 never reach `tolower` as
    // negative values; "SHOUT.SWIFT" becomes ".swift". A name with no extension, such as
    // "Makefile", gives an empty string, which is not in the map.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    auto found = types.find(extension);
    return found == types.end() ? "public.plain-text" : found->second;
}

XCSourceTextBufferContents bufferOfText(std::string_view text, std::string contentType,
                                        const EditorFileSettings& settings) {
    if (!unicode::isValidUTF8(text)) throw EditorHostError("The file is not UTF-8 text.");
    XCSourceTextBufferContents contents{.selections = settings.selections,
                                        .tabWidth = settings.tabWidth,
                                        .indentationWidth = settings.indentationWidth,
                                        .usesTabsForIndentation = settings.usesTabsForIndentation,
                                        .contentUTI = std::move(contentType)};
    // With no selections supplied, one default-constructed range is added; the tests expect it as
    // the cursor at the start.
    if (contents.selections.empty()) contents.selections.push_back({});
    const auto lines = unicode::splitLines(text);
    // The limit is checked after splitting but before any line is copied, so an oversized text
    // allocates nothing for the buffer.
    if (lines.size() > editor_protocol::maximumLines)
        throw EditorHostError(fmt::format("The file has more than {} lines.", editor_protocol::maximumLines));
    contents.lines.reserve(lines.size());
    // Each view points into the caller's `text`, so it is copied into an owned string before the
    // buffer outlives it.
    for (std::string_view line : lines) contents.lines.emplace_back(std::string(line));
    return contents;
}

std::string textOfLines(const std::vector<XCSourceTextLine>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto* line = std::get_if<std::string>(&lines[index]);
        if (!line) throw EditorHostError(fmt::format("Line {} of the buffer is not text.", index));
        text += *line;
    }
    return text;
}

}  // namespace tolvane::editor_host_internal
