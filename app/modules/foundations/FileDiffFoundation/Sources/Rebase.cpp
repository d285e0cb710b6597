#include "Rebase.h"

#include "AppFoundation.h"
#include "DiffError.h"
#include "FileSystem.h"
#include "Unicode.h"
#include "internal/EmptyLineMarker.h"
#include "internal/Git.h"
#include "internal/TemporaryItems.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <initializer_list>

namespace tolvane::FileDiff {

namespace fs = std::filesystem;

namespace {

// Settings of every git step: an identity of the merge's own (a fresh
// machine has none, and a commit would fail), and nothing of the user's
// that could stop or slow a commit.
const std::vector<std::string>& fixedSettings() {
    static const std::vector<std::string> settings{
        "-c", "user.name=tolvane",         "-c", "user.email=rebase@tolvane.invalid",
        "-c", "commit.gpgsign=false",      "-c", "core.hooksPath=/dev/null",
    };
    return settings;
}

// One repository, one working file, one git step at a time.
class Repository {
public:
    explicit Repository(fs::path folder) : folder_(std::move(folder)) {}

    void write(std::string_view text) { detail::writeFile(file(), detail::markEmptyLines(text)); }

    // Runs the step; its exit status.
    int run(std::initializer_list<std::string_view> arguments) {
        std::vector<std::string> all = fixedSettings();
        all.insert(all.end(), arguments.begin(), arguments.end());
        ProcessOutcome outcome;
        try {
            outcome = detail::runGit({.arguments = std::move(all), .workingFolder = folder_});
        } catch (const DiffError& error) {
            throw AppError("The change could not be rebased: " + error.localizedDescription(),
                           std::nullopt, error.debugText());
        }
        lastStep_ = fmt::format("git {}", fmt::join(arguments, " "));
        lastErrorTail_ = outcome.standardErrorTail;
        if (outcome.termination.reason == ProcessTermination::Reason::signaled) {
            fail(fmt::format("was ended by signal {}", outcome.termination.value));
        }
        return outcome.termination.value;
    }

    // Runs a step that must succeed.
    void step(std::initializer_list<std::string_view> arguments) {
        if (const int status = run(arguments); status != 0) fail(fmt::format("failed with exit status {}", status));
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw AppError(fmt::format("The change could not be rebased: {} {}.", lastStep_, what), std::nullopt,
                       lastErrorTail_.empty() ? std::nullopt : std::optional(lastErrorTail_));
    }

    fs::path file() const { return folder_ / "file"; }

private:
    fs::path folder_;
    std::string lastStep_;
    std::string lastErrorTail_;
};

}  // namespace

std::string rebaseChange(std::string_view baselineContent, std::string_view currentContent,
                         std::string_view targetContent) {
    detail::TemporaryItems items;
    Repository repository(items.makeUniqueFolder(detail::temporaryRoot(), "tmp."));

    repository.step({"init", "--quiet"});
    repository.step({"commit", "--quiet", "--allow-empty", "-m", "Initial commit"});
    repository.write(baselineContent);
    repository.step({"add", "--", "file"});
    repository.step({"commit", "--quiet", "--allow-empty", "-m", "baseline"});
    repository.step({"checkout", "--quiet", "-b", "current"});
    repository.step({"checkout", "--quiet", "-b", "suggestion"});
    repository.write(targetContent);
    repository.step({"add", "--", "file"});
    repository.step({"commit", "--quiet", "--allow-empty", "-m", "target"});
    repository.step({"checkout", "--quiet", "current"});
    repository.write(currentContent);
    repository.step({"add", "--", "file"});
    repository.step({"commit", "--quiet", "--allow-empty", "-m", "current"});
    // 1 is a conflict: the file holds git's markers, which is the answer.
    if (const int status = repository.run({"merge", "--no-edit", "suggestion"}); status != 0 && status != 1) {
        repository.fail(fmt::format("failed with exit status {}", status));
    }

    // The merge holds at most the three texts, marked (an empty line grows
    // fourfold), and git's markers.
    const std::size_t inputBytes = baselineContent.size() + currentContent.size() + targetContent.size();
    const std::string merged = readRegularFile(repository.file(), 8 * inputBytes + (std::size_t{1} << 20));
    if (!unicode::isValidUTF8(merged)) throw AppError("Failed to read the merged content.");
    return detail::unmarkEmptyLines(merged);
}

}  // namespace tolvane::FileDiff
