#pragma once
// A Swift file of about `count` lines for the highlighting benchmarks: types,
// functions, comments, strings, numbers, closures and attributes, as a real
// source file mixes them. Variant 1 changes every seventh block and adds an
// extension after it, so variants 0 and 1 make an old and a new text.
#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace tolvane::bench {

inline std::string swiftSource(int count, int variant) {
    std::string text = "import Foundation\nimport SwiftUI\n\n";
    int block = 0;
    while (std::count(text.begin(), text.end(), '\n') < count) {
        const int n = block++;
        const bool changed = variant == 1 && n % 7 == 3;
        text += fmt::format(
            "/// A model of item {0}, kept in the store.\n"
            "@MainActor\n"
            "final class Item{0}Store: ObservableObject {{\n"
            "    @Published var items: [String: Int] = [\"first\": {1}, \"second\": 0x{0:X}]\n"
            "    private let limit = {2}.5\n"
            "\n"
            "    // Loads the items, then filters them.\n"
            "    func load(from url: URL, retries: Int = 3) async throws -> [Item{0}] {{\n"
            "        let (data, _) = try await URLSession.shared.data(from: url)\n"
            "        let decoded = try JSONDecoder().decode([Item{0}].self, from: data)\n"
            "        guard !decoded.isEmpty else {{ return [] }}\n"
            "        return decoded.filter {{ $0.value > limit && $0.name != \"{3}\" }}\n"
            "    }}\n"
            "}}\n"
            "\n",
            n, n * 3, changed ? n + 100 : n, changed ? "renamed \\(n)" : "none");
        if (changed) text += fmt::format("extension Item{0}Store {{ var count: Int {{ items.count }} }}\n\n", n);
    }
    return text;
}

}  // namespace tolvane::bench
