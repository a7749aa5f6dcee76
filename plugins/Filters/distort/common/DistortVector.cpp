/*
 * Supports the vector rows: the AVX2 check runs once and is cached in a function static, and the
 * hypotenuse table is widened once for gathers. Filters bound their products through
 * LargestMagnitude.
 */
#include "DistortVector.h"

#include "utils/CpuFeatures.h"

namespace distort {

bool HasAVX2()
{
    static const bool avx2 = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    return avx2;
}

namespace {

struct WideHypot {
    int32_t entry[257];
    WideHypot()
    {
        for (int i = 0; i < 257; ++i) entry[i] = HypotTable[i];
    }
};

}  // namespace

const int32_t *WideHypotTable()
{
    static const WideHypot table;
    return table.entry;
}

int64_t LargestMagnitude(const int32_t *table, int32_t last)
{
    int64_t largest = 0;
    for (int32_t i = 0; i <= last; ++i) {
        // The magnitude is taken in 64 bits, so INT32_MIN's magnitude still fits.
        const int64_t m = table[i] < 0 ? -int64_t(table[i]) : table[i];
        if (m > largest) largest = m;
    }
    return largest;
}

}  // namespace distort
