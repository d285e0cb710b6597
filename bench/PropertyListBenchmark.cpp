// Reading a user-defaults suite of 600 KB as XML (2,000 keys: texts, a few long
// JSON settings copies full of characters XML escapes, numbers, Booleans,
// bytes, small arrays and dictionaries) into property-list values, in both
// forms: our readers beside libplist's parsers followed by the conversion of
// their trees into the same values, which is what reading took before. Like
// for like: bytes in, the same dictionary out. The ratios follow the table.
#include "BenchmarkRatios.h"
#include "LibplistReading.h"
#include "PropertyList.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <plist/plist.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace tolvane;
using Dictionary = PropertyListValue::Dictionary;

struct Documents {
    Dictionary values;
    std::string xml;
    std::string binary;
};

const Documents& documents() {
    static const Documents made = [] {
        std::mt19937 random(7);
        Documents result;
        std::string settings;
        while (settings.size() < 40'000) {
            settings += fmt::format(R"({{"name":"server{}","command":"/usr/bin/env","args":["--flag=<{}>","a & b"]}},)",
                                    random() % 1000, random());
        }
        for (int i = 0; i < 2'000; ++i) {
            std::string key = fmt::format("key.{}.{}", i, random() % 100'000);
            switch (i % 8) {
                case 0: result.values.emplace(key, fmt::format("text value {} with ünïcødé ✓", random())); break;
                case 1: result.values.emplace(key, static_cast<std::int64_t>(random()) - (1 << 30)); break;
                case 2: result.values.emplace(key, static_cast<double>(random()) / 7.0); break;
                case 3: result.values.emplace(key, i % 16 == 3); break;
                case 4: result.values.emplace(key, PropertyListValue::Data(64, static_cast<std::uint8_t>(i))); break;
                case 5: result.values.emplace(key, PropertyListValue::Array{1, "two", 3.5, false}); break;
                case 6: result.values.emplace(key, Dictionary{{"a", 1}, {"b", Dictionary{{"c", "d"}}}}); break;
                default: result.values.emplace(key, i % 200 == 7 ? settings : std::string("short")); break;
            }
        }
        result.xml = propertyListXML(result.values);
        plist_t root = nullptr;
        plist_from_xml(result.xml.data(), static_cast<std::uint32_t>(result.xml.size()), &root);
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        result.binary.assign(bytes, length);
        std::free(bytes);
        plist_free(root);
        return result;
    }();
    return made;
}

using Reader = std::optional<Dictionary> (*)(std::string_view);

std::optional<Dictionary> ourReading(std::string_view bytes) { return dictionaryFromPropertyList(bytes); }

// Reads one form of the suite with `read`, which must give back what was written.
void reading(benchmark::State& state, Reader read, const std::string Documents::*form) {
    const auto& in = documents();
    const std::string& bytes = in.*form;
    if (read(bytes) != in.values) state.SkipWithError("read something else than was written");
    for (auto _ : state) benchmark::DoNotOptimize(read(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK_CAPTURE(reading, ourXML, ourReading, &Documents::xml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, libplistXML, testing::libplistReading, &Documents::xml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, ourBinary, ourReading, &Documents::binary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, libplistBinary, testing::libplistReading, &Documents::binary)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\nXML {} KB, binary {} KB, 2,000 keys\n", documents().xml.size() / 1024,
               documents().binary.size() / 1024);
    reporter.printRatio("reading/libplistXML", "reading/ourXML", "XML: libplist + conversion / our reader");
    reporter.printRatio("reading/libplistBinary", "reading/ourBinary", "binary: libplist + conversion / our reader");
    return 0;
}
