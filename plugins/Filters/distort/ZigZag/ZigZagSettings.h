// ZigZag's settings record, kept by the host behind parameterHandle:
// 52 bytes, big-endian; only the first three values are used.
#pragma once

#include <cstring>

#include "protocol/Endian.h"

struct ZigZagSettings {
    be_int16 amount;  // kZigZagAmountMin..kZigZagAmountMax
    be_int16 ridges;  // kZigZagRidgesMin..kZigZagRidgesMax
    be_int16 style;   // kZigZagAroundCentre, kZigZagOutFromCentre, kZigZagPondRipples
    uint8_t unused[46];
};
static_assert(sizeof(ZigZagSettings) == 52);

enum : int16_t { kZigZagAroundCentre = 0, kZigZagOutFromCentre = 1, kZigZagPondRipples = 2 };
constexpr int16_t kZigZagAmountMin = -100, kZigZagAmountMax = 100, kZigZagAmountDefault = 10;
constexpr int16_t kZigZagRidgesMin = 1, kZigZagRidgesMax = 20, kZigZagRidgesDefault = 5;

inline void ZigZagSettingsDefaults(ZigZagSettings &s)
{
    std::memset(&s, 0, sizeof s);
    s.amount = kZigZagAmountDefault;
    s.ridges = kZigZagRidgesDefault;
    s.style = kZigZagPondRipples;
}

// The stored values, clamped into range (a damaged record cannot reach
// outside the tables).
inline int16_t ZigZagClamp(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int16_t ZigZagSettingsAmount(const ZigZagSettings &s)
{
    return ZigZagClamp(s.amount, kZigZagAmountMin, kZigZagAmountMax);
}
inline int16_t ZigZagSettingsRidges(const ZigZagSettings &s)
{
    return ZigZagClamp(s.ridges, kZigZagRidgesMin, kZigZagRidgesMax);
}
inline int16_t ZigZagSettingsStyle(const ZigZagSettings &s)
{
    return ZigZagClamp(s.style, kZigZagAroundCentre, kZigZagPondRipples);
}
