#include "RegexBlockMatcher.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace tolvane::testing {
namespace {

constexpr std::string_view pattern =
    R"(<<<<<<< SEARCH\n(?<search>([\s\S]*?\n)?)=======\n(?<replace>([\s\S]*?\n)??)>>>>>>> REPLACE)";

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU regex: ") + what + ": " + u_errorName(status));
}

}  // namespace

std::vector<FileDiff::detail::BlockMatch> regexBlocks(std::string_view text) {
    thread_local std::unique_ptr<icu::RegexPattern> compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> made(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
            parseError, status));
        check(status, "compile");
        return made;
    }();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> input(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    check(status, "open text");
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    check(status, "matcher");
    matcher->reset(input.get());
    // With UTF-8 text, ICU's native offsets are byte offsets.
    const auto slice = [&](int group) {
        const auto begin = static_cast<std::size_t>(matcher->start64(group, status));
        return text.substr(begin, static_cast<std::size_t>(matcher->end64(group, status)) - begin);
    };
    std::vector<FileDiff::detail::BlockMatch> blocks;
    while (matcher->find(status)) {
        blocks.push_back({static_cast<std::size_t>(matcher->start64(status)),
                          static_cast<std::size_t>(matcher->end64(status)), slice(1), slice(3)});
        check(status, "groups");
    }
    check(status, "find");
    return blocks;
}

}  // namespace tolvane::testing
