// editor-host: plays the editor for an extension from the command line.
//
//   editor-host --extension <bundle or program> list
//   editor-host --extension <bundle or program> run <command> <file>
//       [--tab-width <n>] [--indentation-width <n>] [--tabs] [--selection <line>:<column>-<line>:<column>]...
//
// "list" prints the extension's command list; "run" runs the command (its
// identifier or its title) on the file and writes the file back when the
// command changed its lines. The extension's log goes to standard error.
#include "EditorHost.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tolvane;

// Printed after every usage error, below the specific message.
constexpr std::string_view usage =
    "usage: editor-host --extension <bundle or program> list\n"
    "       editor-host --extension <bundle or program> run <command> <file>\n"
    "           [--tab-width <n>] [--indentation-width <n>] [--tabs]\n"
    "           [--selection <line>:<column>-<line>:<column>]...\n";

// A distinct type, so that `main` can tell usage mistakes (exit status 64) apart from failures
// while running (exit status 1).
struct UsageError {
    std::string message;
};

std::int64_t number(std::string_view text, std::string_view option) {
    std::int64_t value = 0;
    // The whole text must parse as a number between 1 and 1000: "4x" fails because parsing stops
    // before the end, and "0" and "-3" fail the range check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 1000)
        throw UsageError{std::string(option) + " takes a whole number from 1 to 1000"};
    return value;
}

XCSourceTextRange selection(const std::string& text) {
    // Each part has at most nine digits, so `stoll` cannot overflow. For example "1:2-3:4" gives
    // start {1, 2} and end {3, 4}.
    static const std::regex form(R"((\d{1,9}):(\d{1,9})-(\d{1,9}):(\d{1,9}))");
    std::smatch parts;
    if (!std::regex_match(text, parts, form)) throw UsageError{"--selection takes <line>:<column>-<line>:<column>"};
    return {{std::stoll(parts[1]), std::stoll(parts[2])}, {std::stoll(parts[3]), std::stoll(parts[4])}};
}

int run(const std::vector<std::string>& arguments) {
    std::optional<std::string> extension;
    std::vector<std::string> words;
    EditorFileSettings settings;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Consumes the option's value by advancing the shared loop index, and throws when the
        // option is the last argument.
        const auto value = [&]() -> const std::string& {
            if (index + 1 >= arguments.size()) throw UsageError{argument + " needs a value"};
            return arguments[++index];
        };
        if (argument == "--extension") {
            extension = value();
        } else if (argument == "--tab-width") {
            settings.tabWidth = number(value(), argument);
        } else if (argument == "--indentation-width") {
            settings.indentationWidth = number(value(), argument);
        } else if (argument == "--tabs") {
            settings.usesTabsForIndentation = true;
        } else if (argument == "--selection") {
            settings.selections.push_back(selection(value()));
        } else if (argument.starts_with("--")) {
            throw UsageError{"unknown option " + argument};
        } else {
            words.push_back(argument);
        }
    }
    if (!extension) throw UsageError{"name the extension with --extension"};

    // Only the extension is set here; every other host option keeps its default value.
    EditorHost host({.extension = *extension});
    if (words.size() == 1 && words[0] == "list") {
        for (const EditorCommand& command : host.commandDefinitions())
            std::cout << command.name << "\t" << command.identifier << "\t" << command.className << "\n";
        return 0;
    }
    if (words.size() == 3 && words[0] == "run") {
        const EditorFileOutcome outcome = host.runOnFile(words[1], words[2], settings);
        if (outcome.error) std::cerr << "The command reported: " << *outcome.error << "\n";
        std::cout << "\"" << words[1] << "\" on " << words[2]
                  << (outcome.changed ? ": the file changed.\n" : ": the file is unchanged.\n");
        // A command that reports an error exits with 1, even when the file was also changed and
        // written back.
        return outcome.error ? 1 : 0;
    }
    throw UsageError{"expected \"list\" or \"run <command> <file>\""};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "editor-host: " << error.message << "\n" << usage;
        // 64 is the conventional sysexits status for a usage error.
        return 64;
    } catch (const std::exception&) {
        // Any other exception is described through `AnyError`, which reads the exception in
        // flight.
        std::cerr << "editor-host: " << tolvane::AnyError::current().localizedDescription() << "\n";
        return 1;
    }
}
