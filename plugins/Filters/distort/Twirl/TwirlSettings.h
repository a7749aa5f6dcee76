// Twirl's settings record, kept by the host behind parameterHandle:
// 12 bytes, big-endian.
#pragma once

#include "protocol/Endian.h"

struct TwirlSettings {
    be_int16 angle;     // degrees, kTwirlAngleMin..kTwirlAngleMax
    be_int16 padding;
    be_int32 reserved1; // written 0, never read
    be_int32 reserved2; // written 0, never read
};
static_assert(sizeof(TwirlSettings) == 12);

constexpr int16_t kTwirlAngleMin = -999;
constexpr int16_t kTwirlAngleMax = 999;
constexpr int16_t kTwirlAngleDefault = 50;

inline void TwirlSettingsDefaults(TwirlSettings &s)
{
    s.angle = kTwirlAngleDefault;
    s.padding = int16_t(0);
    s.reserved1 = 0;
    s.reserved2 = 0;
}

// The stored angle, clamped into range (a damaged record cannot reach
// outside the tables).
inline int16_t TwirlSettingsAngle(const TwirlSettings &s)
{
    int16_t a = s.angle;
    return a < kTwirlAngleMin ? kTwirlAngleMin : a > kTwirlAngleMax ? kTwirlAngleMax : a;
}
