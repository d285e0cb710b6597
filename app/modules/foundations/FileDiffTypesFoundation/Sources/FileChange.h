#pragma once
// A proposed change of one file: the file, its text before and after, the
// line changes to apply, an identifier chosen by the host app and, optionally,
// the selections to set once the change is applied (absent: keep those held
// before).
//
// JSON: {"filePath": "<URL>", "oldContent": ..., "suggestedNewContent": ...,
// "selectedChange": [<LineChange>...], "id": ..., "newSelections": [<TextRange>...]},
// keys written in this order, "newSelections" only when present. Reading
// takes the keys in any order, ignores unknown ones, reads a missing or null
// "newSelections" as absent (an empty array stays present) and fails as a
// whole when any line change fails; a "filePath" that is not a URL is data
// corrupted.
//
// A plain value, safe to share between threads.
#include "LineChange.h"
#include "TextRange.h"
#include "URL.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class Decoder;
class Encoder;

struct FileChange {
    // The arguments come in the design's order: `newSelections` before `id`.
    FileChange(URL filePath, std::string oldContent, std::string suggestedNewContent,
               std::vector<LineChange> selectedChange, std::optional<std::vector<TextRange>> newSelections,
               std::string id);

    URL filePath;
    std::string oldContent;
    std::string suggestedNewContent;
    std::vector<LineChange> selectedChange;
    std::string id;
    std::optional<std::vector<TextRange>> newSelections;

    friend bool operator==(const FileChange&, const FileChange&) = default;

    static constexpr std::string_view codingTypeName = "FileChange";
    static FileChange decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

}  // namespace tolvane
