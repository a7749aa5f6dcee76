// Twirl's settings record, kept by the host behind parameterHandle:
// 12 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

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

inline constexpr lgsettings::Field kTwirlFields[] = {
    LG_SETTINGS_NUMBER(TwirlSettings, angle, kTwirlAngleMin, kTwirlAngleMax, kTwirlAngleDefault, "degrees"),
};
inline constexpr lgsettings::Declaration kTwirlSettings = LG_SETTINGS_DECLARATION(TwirlSettings, kTwirlFields);
static_assert(lgsettings::Valid(kTwirlSettings));

inline void TwirlSettingsDefaults(TwirlSettings &s) { lgsettings::Defaults(kTwirlSettings, &s); }

// The stored angle, clamped into range (a damaged record cannot reach
// outside the tables).
inline int16_t TwirlSettingsAngle(const TwirlSettings &s)
{
    return int16_t(lgsettings::Get(kTwirlSettings, &s, "angle"));
}
