// Ripple's settings record, kept by the host behind parameterHandle:
// 12 bytes, big-endian.
#pragma once

#include <cstring>

#include "protocol/Endian.h"

struct RippleSettings {
    be_int16 amount;  // kRippleAmountMin..kRippleAmountMax
    be_int16 size;    // kRippleSmall, kRippleMedium, kRippleLarge: also the 'DSMP' id
    uint8_t unused[8];
};
static_assert(sizeof(RippleSettings) == 12);

enum : int16_t { kRippleSmall = 1000, kRippleMedium = 1001, kRippleLarge = 1002 };
constexpr int16_t kRippleAmountMin = -999, kRippleAmountMax = 999, kRippleAmountDefault = 100;

inline void RippleSettingsDefaults(RippleSettings &s)
{
    std::memset(&s, 0, sizeof s);
    s.amount = kRippleAmountDefault;
    s.size = kRippleMedium;
}

// The stored values, clamped into range (a damaged record cannot name a
// map that does not exist).
inline int16_t RippleSettingsAmount(const RippleSettings &s)
{
    const int16_t a = s.amount;
    return a < kRippleAmountMin ? kRippleAmountMin : a > kRippleAmountMax ? kRippleAmountMax : a;
}
inline int16_t RippleSettingsSize(const RippleSettings &s)
{
    const int16_t v = s.size;
    return v < kRippleSmall ? int16_t(kRippleSmall) : v > kRippleLarge ? int16_t(kRippleLarge) : v;
}
