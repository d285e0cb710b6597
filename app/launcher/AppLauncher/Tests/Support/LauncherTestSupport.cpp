/*
 * Test helpers that build bundle copies and read log lines. copyProgramBundle reads the Info
 * dictionary of the bundle that holds the executable and applies the requested changes to it. It
 * then lays out Contents/MacOS, links or copies the executable there and writes the Info.plist as
 * XML. parseLogLine splits one standard-error line into its four fields, and logTexts keeps the
 * texts of one category, dropping lines that do not parse.
 */
#include "LauncherTestSupport.h"

#include "Bundles.h"
#include "PropertyList.h"

#include <fstream>
#include <stdexcept>

namespace tolvane::testing {

namespace fs = std::filesystem;

fs::path copyProgramBundle(const fs::path& executable, const fs::path& folder, std::string_view name,
                           const std::map<std::string, std::optional<std::string>>& changes) {
    auto source = Bundle::containingExecutable(executable);
    // Throws before anything is created when the executable lies in no bundle.
    if (!source) throw std::runtime_error(executable.string() + " is not in a bundle");
    InfoDictionary info = source->infoDictionary();
    // A present value replaces or adds the key; an absent one erases it, and erasing a missing key
    // does nothing.
    for (const auto& [key, value] : changes) {
        if (value) {
            info.insert_or_assign(key, PropertyListValue(*value));
        } else {
            info.erase(key);
        }
    }
    const fs::path bundle = folder / (std::string(name) + ".app");
    fs::create_directories(bundle / "Contents" / "MacOS");
    const fs::path copy = bundle / "Contents" / "MacOS" / executable.filename();
    // The program's own path must lie inside the bundle: a link, else a copy.
    std::error_code error;
    // A failed link falls back to a copy that overwrites, so writing into the same folder again
    // still works.
    fs::create_hard_link(executable, copy, error);
    if (error) fs::copy_file(executable, copy, fs::copy_options::overwrite_existing);
    std::ofstream plist(bundle / "Contents" / "Info.plist", std::ios::trunc);
    plist << propertyListXML(info);
    // flush reports a failed open or write through the stream's state.
    if (!plist.flush()) throw std::runtime_error("could not write the Info.plist of " + bundle.string());
    return copy;
}

std::optional<LogLine> parseLogLine(const std::string& line) {
    const auto categoryStart = line.find(" [");
    // Each search starts at the previous marker, so the markers must appear in order; when a
    // marker is missing the search restarts at 0, but the npos check below rejects the line either
    // way.
    const auto categoryEnd = line.find("] <", categoryStart == std::string::npos ? 0 : categoryStart);
    const auto typeEnd = line.find("> ", categoryEnd == std::string::npos ? 0 : categoryEnd);
    if (categoryStart == std::string::npos || categoryEnd == std::string::npos || typeEnd == std::string::npos) {
        return std::nullopt;
    }
    // Example: "sub [cat] <Log> hi" gives subsystem "sub", category "cat", type "Log" and text
    // "hi"; the +2 and +3 skip " [" and "] <".
    return LogLine{line.substr(0, categoryStart), line.substr(categoryStart + 2, categoryEnd - categoryStart - 2),
                   line.substr(categoryEnd + 3, typeEnd - categoryEnd - 3), line.substr(typeEnd + 2)};
}

std::vector<std::string> logTexts(const std::vector<std::string>& lines, std::string_view category) {
    std::vector<std::string> texts;
    for (const auto& line : lines) {
        auto parsed = parseLogLine(line);
        // Lines that do not parse are skipped, not reported.
        if (parsed && parsed->category == category) texts.push_back(parsed->text);
    }
    return texts;
}

}  // namespace tolvane::testing
