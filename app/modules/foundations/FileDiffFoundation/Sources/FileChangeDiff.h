#pragma once
// The outcome of a proposed edit of one file: the text before, the text
// after, and every line of both as the line diff lists them.
//
// JSON: {"oldContent": ..., "newContent": ..., "diff": [<LineChange>...]},
// all three written and required.
//
// An immutable value; safe to share between threads.
#include "FileDiffTypesFoundation.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class Decoder;
class Encoder;

class FileChangeDiff {
public:
    FileChangeDiff(std::string oldContent, std::string newContent, std::vector<LineChange> diff)
        : oldContent_(std::move(oldContent)), newContent_(std::move(newContent)), diff_(std::move(diff)) {}

    const std::string& oldContent() const { return oldContent_; }
    const std::string& newContent() const { return newContent_; }
    const std::vector<LineChange>& diff() const { return diff_; }

    friend bool operator==(const FileChangeDiff&, const FileChangeDiff&) = default;

    static constexpr std::string_view codingTypeName = "FileChangeDiff";
    static FileChangeDiff decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    std::string oldContent_;
    std::string newContent_;
    std::vector<LineChange> diff_;
};

}  // namespace tolvane
