// Pinch's settings record, kept by the host behind parameterHandle:
// 2 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct PinchSettings {
    be_int16 amount;  // kPinchAmountMin..kPinchAmountMax; positive squeezes inwards
};
static_assert(sizeof(PinchSettings) == 2);

constexpr int16_t kPinchAmountMin = -100;
constexpr int16_t kPinchAmountMax = 100;
constexpr int16_t kPinchAmountDefault = 50;

inline constexpr lgsettings::Field kPinchFields[] = {
    LG_SETTINGS_NUMBER(PinchSettings, amount, kPinchAmountMin, kPinchAmountMax, kPinchAmountDefault, "percent"),
};
inline constexpr lgsettings::Declaration kPinchSettings = LG_SETTINGS_DECLARATION(PinchSettings, kPinchFields);
static_assert(lgsettings::Valid(kPinchSettings));

inline void PinchSettingsDefaults(PinchSettings &s) { lgsettings::Defaults(kPinchSettings, &s); }

// The stored amount, clamped into range (a damaged record cannot push the
// table past what its arithmetic allows).
inline int16_t PinchSettingsAmount(const PinchSettings &s)
{
    return int16_t(lgsettings::Get(kPinchSettings, &s, "amount"));
}
