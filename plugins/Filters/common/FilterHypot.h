// The filters' fast hypotenuse through the host's HypotTable, shared by
// the distortion filters (radius tables) and the render filters (flare
// circles and streaks).
#pragma once

#include <cstdint>

#include "utils/Interpolate.h"

namespace filters {

// Integer hypotenuse of (a, b) in the units of its arguments:
// hi * HypotTable[lo * 256 / hi] >> 14. Arguments are 32-bit; wherever the
// classic 16-bit form does not wrap the results are the same.
inline int32_t InlineHypot(int32_t a, int32_t b)
{
    int64_t x = a < 0 ? -int64_t(a) : a;
    int64_t y = b < 0 ? -int64_t(b) : b;
    int64_t lo = x < y ? x : y, hi = x < y ? y : x;
    if (hi == 0) return 0;
    // A 32-bit division where the operands allow it: the same quotient, faster.
    int64_t k = lo < (int64_t(1) << 23) ? int64_t(uint32_t(lo * 256) / uint32_t(hi)) : lo * 256 / hi;
    return int32_t((hi * HypotTable[k]) >> 14);
}

}  // namespace filters
