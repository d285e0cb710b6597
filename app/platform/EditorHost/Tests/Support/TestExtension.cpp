// An extension for the editor host's tests. Its commands:
//   Upcase       upper-cases every ASCII letter of every line
//   Report       replaces the lines with what it was given: the command's
//                identifier, the formatting settings, the selections
//   Nothing      completes without touching the buffer
//   Exit         ends the process without completing
//   Silent       never completes
//   NotText      puts an object that is not text into the line array
// The list also holds a second "Upcase" entry with the same identifier and
// the class of "Nothing", which must never run.
#include "EditorKit.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace tolvane;

// Mixin that gives each class the static `create` that `ClassRegistry::registerCommandClass` and
// `registerExtensionClass` call.
template <typename Self>
struct Made {
    static std::shared_ptr<Self> create() { return std::make_shared<Self>(); }
};

struct Upcase final : XCSourceEditorCommand, Made<Upcase> {
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                 XCSourceEditorCommandCompletionHandler done) override {
        XCSourceTextBuffer& buffer = invocation->buffer();
        // Keeps the value returned by `lock()` alive for the whole loop, until `perform` returns.
        const auto held = buffer.lock();
        for (std::int64_t index = 0; index < buffer.lineCount(); ++index) {
            auto line = std::get<std::string>(buffer.line(index));
            // In the default "C" locale `toupper` changes only ASCII letters; casting through
            // `unsigned char` keeps bytes above 127 from reaching it as negative values.
            for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Removing a line and inserting at the same index keeps the line count unchanged, so
            // the loop index and its bound stay valid.
            buffer.removeLine(index);
            buffer.insertLine(line, index);
        }
        done(std::nullopt);
    }
};

struct Report final : XCSourceEditorCommand, Made<Report> {
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                 XCSourceEditorCommandCompletionHandler done) override {
        XCSourceTextBuffer& buffer = invocation->buffer();
        while (buffer.lineCount() > 0) buffer.removeLine(0);
        buffer.insertLine(invocation->commandIdentifier() + "\n", 0);
        buffer.insertLine(fmt::format("{} {} {} {}\n", buffer.tabWidth(), buffer.indentationWidth(),
                                      buffer.usesTabsForIndentation(), buffer.contentUTI()),
                          1);
        // Inserting at `lineCount()` appends, so the selections follow in their given order, one
        // per line.
        for (const auto& selection : buffer.selections())
            buffer.insertLine(fmt::format("{}:{}-{}:{}\n", selection.start.line, selection.start.column,
                                          selection.end.line, selection.end.column),
                              buffer.lineCount());
        done(std::nullopt);
    }
};

struct Nothing final : XCSourceEditorCommand, Made<Nothing> {
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation>, XCSourceEditorCommandCompletionHandler done) override {
        done(std::nullopt);
    }
};

struct Exit final : XCSourceEditorCommand, Made<Exit> {
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation>, XCSourceEditorCommandCompletionHandler) override {
        // `_Exit` skips atexit handlers and stdio flushing and never calls the completion handler,
        // so the host sees the process end without a reply.
        std::_Exit(3);
    }
};

struct Silent final : XCSourceEditorCommand, Made<Silent> {
    // The completion handler is dropped without being called, so the host waits until its reply
    // timeout.
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation>, XCSourceEditorCommandCompletionHandler) override {}
};

struct NotText final : XCSourceEditorCommand, Made<NotText> {
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation> invocation,
                 XCSourceEditorCommandCompletionHandler done) override {
        invocation->buffer().insertLine(XCSourceTextBufferObject{"NSNumber"}, 0);
        done(std::nullopt);
    }
};

// Builds a command definition as a dictionary of the three keys the editor reads: class name,
// identifier and title.
XCSourceEditorCommandDefinition definition(std::string className, std::string identifier, std::string name) {
    return {{std::string(XCSourceEditorCommandClassNameKey), std::move(className)},
            {std::string(XCSourceEditorCommandIdentifierKey), std::move(identifier)},
            {std::string(XCSourceEditorCommandNameKey), std::move(name)}};
}

struct Extension final : XCSourceEditorExtension, Made<Extension> {
    std::vector<XCSourceEditorCommandDefinition> commandDefinitions() override {
        std::vector<XCSourceEditorCommandDefinition> list;
        // Each name yields class "Test.<name>", identifier "test.<name>" and the bare name as its
        // title.
        for (const char* name : {"Upcase", "Report", "Nothing", "Exit", "Silent", "NotText"})
            list.push_back(definition(fmt::format("Test.{}", name), fmt::format("test.{}", name), name));
        // Inserting at index 1 places the duplicate "test.Upcase" entry right after the real one,
        // giving the seven entries in the order the host test expects.
        list.insert(list.begin() + 1, definition("Test.Nothing", "test.Upcase", "Upcase"));
        return list;
    }
};

}  // namespace

int main(int argc, char** argv) {
    ClassRegistry& registry = ClassRegistry::shared();
    // Every class is registered before `XCSourceEditorExtensionMain` runs, so each name in the
    // definitions resolves when the editor asks for it.
    registry.registerExtensionClass<Extension>("Test.Extension");
    registry.registerCommandClass<Upcase>("Test.Upcase");
    registry.registerCommandClass<Report>("Test.Report");
    registry.registerCommandClass<Nothing>("Test.Nothing");
    registry.registerCommandClass<Exit>("Test.Exit");
    registry.registerCommandClass<Silent>("Test.Silent");
    registry.registerCommandClass<NotText>("Test.NotText");
    return XCSourceEditorExtensionMain(argc, argv, [](int status) {
        // Flushes every open output stream before `_Exit`, which would otherwise discard buffered
        // output.
        std::fflush(nullptr);
        std::_Exit(status);
    });
}
