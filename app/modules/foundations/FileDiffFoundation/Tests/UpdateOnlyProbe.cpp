// Uses the diff engine only to update an editor buffer, as the extension
// does, and checks that the highlighter's JavaScript engine is not among the
// libraries the process mapped. Exits 1 when it is, or when the update failed.
#include "FileDiffFoundation.h"
#include "InMemoryTextBuffer.h"
#include "MappedLibraries.h"

#include <cstdio>

int main() {
    using namespace tolvane;
    testing::InMemoryTextBuffer buffer({"let a = 1\n", "let b = 2\n"});
    const FileChange change(*URL::fromString("file:///a.swift"), "let a = 1\nlet b = 2\n", "let a = 1\nlet b = 3\n",
                            {LineChange::unchanged(0, 0, {0, 10}, "let a = 1\n"),
                             LineChange::removed(1, {10, 20}, "let b = 2\n"),
                             LineChange::added(1, {10, 20}, "let b = 3\n")},
                            std::nullopt, "probe");
    SourceModificationHelpers::update(buffer, change);
    if (buffer.lines() != std::vector<std::string>{"let a = 1\n", "let b = 3\n"}) {
        std::puts("The buffer update failed.");
        return 1;
    }
    if (testing::isLibraryMapped("javascriptcore")) {
        std::puts("JavaScriptCore is loaded by a program that only updates buffers.");
        return 1;
    }
    return 0;
}
