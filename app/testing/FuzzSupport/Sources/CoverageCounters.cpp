// Feeds g++'s coverage calls to libFuzzer. g++ instruments code with
// -fsanitize-coverage=trace-pc (one call per basic block) and trace-cmp, but
// not with clang's inline 8-bit counters, which are all that libFuzzer 16
// reads; its own __sanitizer_cov_trace_pc only reports that it should never
// be called. The link renames the instrumented code's calls to the function
// below (-Wl,--wrap), which counts each calling block in a table of 8-bit
// counters handed to libFuzzer before main. trace-cmp calls reach libFuzzer
// directly, except the floating-point ones it does not have, which stay
// CoverageHooks.cpp's no-ops.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

// A power of two well above the number of instrumented blocks, so distinct
// blocks rarely share a counter.
constexpr int counterBits = 18;
constexpr std::size_t counterCount = std::size_t{1} << counterBits;

alignas(64) std::uint8_t counters[counterCount];

__attribute__((constructor)) void registerCounters() {
    __sanitizer_cov_8bit_counters_init(counters, counters + counterCount);
}

}  // namespace

extern "C" {

__attribute__((no_sanitize("address", "undefined"))) void __wrap___sanitizer_cov_trace_pc() {
    auto pc = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    // Fibonacci hashing: call sites a few bytes apart land far apart.
    ++counters[(pc * 0x9E3779B97F4A7C15ull) >> (64 - counterBits)];
}

}  // extern "C"
