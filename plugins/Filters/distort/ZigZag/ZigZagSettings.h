// ZigZag's settings record, kept by the host behind parameterHandle:
// 52 bytes, big-endian; only the first three values are used. Declared
// once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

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

inline constexpr lgsettings::Choice kZigZagStyles[] = {
    {"around-centre", kZigZagAroundCentre},
    {"out-from-centre", kZigZagOutFromCentre},
    {"pond-ripples", kZigZagPondRipples},
};
inline constexpr lgsettings::Field kZigZagFields[] = {
    LG_SETTINGS_NUMBER(ZigZagSettings, amount, kZigZagAmountMin, kZigZagAmountMax, kZigZagAmountDefault, ""),
    LG_SETTINGS_NUMBER(ZigZagSettings, ridges, kZigZagRidgesMin, kZigZagRidgesMax, kZigZagRidgesDefault, ""),
    LG_SETTINGS_CHOICE(ZigZagSettings, style, kZigZagStyles, kZigZagPondRipples, lgsettings::kChoiceNearest),
};
inline constexpr lgsettings::Declaration kZigZagSettings = LG_SETTINGS_DECLARATION(ZigZagSettings, kZigZagFields);
static_assert(lgsettings::Valid(kZigZagSettings));

inline void ZigZagSettingsDefaults(ZigZagSettings &s) { lgsettings::Defaults(kZigZagSettings, &s); }

// The stored values, clamped into range (a damaged record cannot reach
// outside the tables).
inline int16_t ZigZagSettingsAmount(const ZigZagSettings &s)
{
    return int16_t(lgsettings::Get(kZigZagSettings, &s, "amount"));
}
inline int16_t ZigZagSettingsRidges(const ZigZagSettings &s)
{
    return int16_t(lgsettings::Get(kZigZagSettings, &s, "ridges"));
}
inline int16_t ZigZagSettingsStyle(const ZigZagSettings &s)
{
    return int16_t(lgsettings::Get(kZigZagSettings, &s, "style"));
}
