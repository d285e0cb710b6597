#pragma once
// `IntRange`: the platform's half-open range of integers, `lowerBound`
// included and `upperBound` not, lowerBound <= upperBound, with its standard
// JSON form [lowerBound, upperBound]; reading an inverted pair fails as data
// corrupted. A plain value, safe to share between threads.
//
// Light on purpose (the coders are only declared), so that headers which
// only hold a range need not pull in the JSON machinery.
#include <cstdint>
#include <string_view>

namespace tolvane {

class Decoder;
class Encoder;

struct IntRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    friend bool operator==(const IntRange&, const IntRange&) = default;

    static constexpr std::string_view codingTypeName = "Range<Int>";
    static IntRange decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

}  // namespace tolvane
