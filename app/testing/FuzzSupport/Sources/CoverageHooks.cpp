// The coverage calls that instrumented modules make, as no-ops, for every
// program of the fuzzing build that is not a fuzz target: the tests, the
// programs and their helpers run the same instrumented modules as the
// targets, so one tree serves both. Weak, so that a fuzz target's engine
// (libFuzzer, and CoverageCounters.cpp for the block calls) takes precedence.
#include <cstdint>

extern "C" {

#define KIV_COVERAGE_HOOK __attribute__((weak, no_sanitize("address", "undefined")))

KIV_COVERAGE_HOOK void __sanitizer_cov_trace_pc() {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_cmp1(std::uint8_t, std::uint8_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_cmp2(std::uint16_t, std::uint16_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_cmp4(std::uint32_t, std::uint32_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_cmp8(std::uint64_t, std::uint64_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_const_cmp1(std::uint8_t, std::uint8_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_const_cmp2(std::uint16_t, std::uint16_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_const_cmp4(std::uint32_t, std::uint32_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_const_cmp8(std::uint64_t, std::uint64_t) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_cmpf(float, float) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_cmpd(double, double) {}
KIV_COVERAGE_HOOK void __sanitizer_cov_trace_switch(std::uint64_t, std::uint64_t*) {}

}  // extern "C"
