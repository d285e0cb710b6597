/*
 * Reads and writes an IntRange as a two-element JSON array, lower bound first, reading the bounds
 * in the order they are written.
 */
#include "IntRange.h"

#include "Decoder.h"
#include "Encoder.h"
#include "StandardCoding.h"

namespace tolvane {

IntRange IntRange::decode(const Decoder& decoder) {
    auto bounds = decoder.unkeyedContainer();
    const auto lower = bounds.decode<std::int64_t>();
    const auto upper = bounds.decode<std::int64_t>();
    // Equal bounds are accepted as an empty range: [3, 3] reads, while [5, 3] fails.
    if (lower > upper) {
        throw decoder.dataCorruptedError("Cannot initialize Range with a lowerBound greater than its upperBound.");
    }
    return {lower, upper};
}

void IntRange::encode(Encoder& encoder) const {
    auto bounds = encoder.unkeyedContainer();
    bounds.encode(lowerBound);
    bounds.encode(upperBound);
}

}  // namespace tolvane
