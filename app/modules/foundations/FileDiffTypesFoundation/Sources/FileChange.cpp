/*
 * Builds a FileChange and reads and writes its JSON object. Decoding reads every member into a
 * local before it calls the constructor. Encoding writes the keys in a fixed order.
 */
#include "FileChange.h"

#include "Coding.h"

namespace tolvane {

// The parameters take newSelections before id, but the initializers follow the members'
// declaration order, in which id comes first.
FileChange::FileChange(URL filePath, std::string oldContent, std::string suggestedNewContent,
                       std::vector<LineChange> selectedChange, std::optional<std::vector<TextRange>> newSelections,
                       std::string id)
    : filePath(std::move(filePath)),
      oldContent(std::move(oldContent)),
      suggestedNewContent(std::move(suggestedNewContent)),
      selectedChange(std::move(selectedChange)),
      id(std::move(id)),
      newSelections(std::move(newSelections)) {}

// A missing or ill-typed required key throws from its own decode call, so a FileChange is never
// built from partial data.
FileChange FileChange::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    auto filePath = members.decode<URL>("filePath");
    auto oldContent = members.decode<std::string>("oldContent");
    auto suggestedNewContent = members.decode<std::string>("suggestedNewContent");
    auto selectedChange = members.decode<std::vector<LineChange>>("selectedChange");
    auto id = members.decode<std::string>("id");
    // Unlike the other keys, a missing newSelections gives an empty optional instead of an error.
    auto newSelections = members.decodeIfPresent<std::vector<TextRange>>("newSelections");
    return FileChange(std::move(filePath), std::move(oldContent), std::move(suggestedNewContent),
                      std::move(selectedChange), std::move(newSelections), std::move(id));
}

void FileChange::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("filePath", filePath);
    members.encode("oldContent", oldContent);
    members.encode("suggestedNewContent", suggestedNewContent);
    members.encode("selectedChange", selectedChange);
    members.encode("id", id);
    // The key is left out when newSelections is absent, so decoding the output gives absent again.
    members.encodeIfPresent("newSelections", newSelections);
}

}  // namespace tolvane
