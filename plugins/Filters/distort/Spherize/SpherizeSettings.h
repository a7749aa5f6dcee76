// Spherize's settings record, kept by the host behind parameterHandle:
// 8 bytes, big-endian.
#pragma once

#include "protocol/Endian.h"

struct SpherizeSettings {
    be_int16 amount;    // kSpherizeAmountMin..kSpherizeAmountMax; positive bulges outwards
    be_int16 mode;      // SpherizeMode
    be_int32 reserved;  // written 0, never read
};
static_assert(sizeof(SpherizeSettings) == 8);

enum SpherizeMode : int16_t {
    kSpherizeNormal = 0,
    kSpherizeHorizontal = 1,  // horizontal only: a vertical cylinder
    kSpherizeVertical = 2,    // vertical only: a horizontal cylinder
};

constexpr int16_t kSpherizeAmountMin = -100;
constexpr int16_t kSpherizeAmountMax = 100;
constexpr int16_t kSpherizeAmountDefault = 100;

inline void SpherizeSettingsDefaults(SpherizeSettings &s)
{
    s.amount = kSpherizeAmountDefault;
    s.mode = int16_t(kSpherizeNormal);
    s.reserved = 0;
}

// The stored amount and mode, clamped into range (a damaged record cannot
// reach outside the table's arithmetic).
inline int16_t SpherizeSettingsAmount(const SpherizeSettings &s)
{
    int16_t a = s.amount;
    return a < kSpherizeAmountMin ? kSpherizeAmountMin : a > kSpherizeAmountMax ? kSpherizeAmountMax : a;
}
inline int16_t SpherizeSettingsMode(const SpherizeSettings &s)
{
    int16_t m = s.mode;
    return m < kSpherizeNormal || m > kSpherizeVertical ? int16_t(kSpherizeNormal) : m;
}
