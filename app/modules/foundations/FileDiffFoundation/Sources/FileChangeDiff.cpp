/*
 * Reads and writes a FileChangeDiff as one keyed container holding oldContent, newContent and
 * diff.
 */
#include "FileChangeDiff.h"

#include "Coding.h"

namespace tolvane {

FileChangeDiff FileChangeDiff::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    auto oldContent = members.decode<std::string>("oldContent");
    auto newContent = members.decode<std::string>("newContent");
    auto diff = members.decode<std::vector<LineChange>>("diff");
    return FileChangeDiff(std::move(oldContent), std::move(newContent), std::move(diff));
}

// Writes under the same three keys that decode reads, with diff as the list of LineChange values.
void FileChangeDiff::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("oldContent", oldContent_);
    members.encode("newContent", newContent_);
    members.encode("diff", diff_);
}

}  // namespace tolvane
