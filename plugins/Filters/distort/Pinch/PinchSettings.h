// Pinch's settings record, kept by the host behind parameterHandle:
// 2 bytes, big-endian.
#pragma once

#include "protocol/Endian.h"

struct PinchSettings {
    be_int16 amount;  // kPinchAmountMin..kPinchAmountMax; positive squeezes inwards
};
static_assert(sizeof(PinchSettings) == 2);

constexpr int16_t kPinchAmountMin = -100;
constexpr int16_t kPinchAmountMax = 100;
constexpr int16_t kPinchAmountDefault = 50;

inline void PinchSettingsDefaults(PinchSettings &s) { s.amount = kPinchAmountDefault; }

// The stored amount, clamped into range (a damaged record cannot push the
// table past what its arithmetic allows).
inline int16_t PinchSettingsAmount(const PinchSettings &s)
{
    int16_t a = s.amount;
    return a < kPinchAmountMin ? kPinchAmountMin : a > kPinchAmountMax ? kPinchAmountMax : a;
}
