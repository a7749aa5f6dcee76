// Ripple's settings record, kept by the host behind parameterHandle:
// 12 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct RippleSettings {
    be_int16 amount;  // kRippleAmountMin..kRippleAmountMax
    be_int16 size;    // kRippleSmall, kRippleMedium, kRippleLarge: also the 'DSMP' id
    uint8_t unused[8];
};
static_assert(sizeof(RippleSettings) == 12);

enum : int16_t { kRippleSmall = 1000, kRippleMedium = 1001, kRippleLarge = 1002 };
constexpr int16_t kRippleAmountMin = -999, kRippleAmountMax = 999, kRippleAmountDefault = 100;

inline constexpr lgsettings::Choice kRippleSizes[] = {
    {"small", kRippleSmall}, {"medium", kRippleMedium}, {"large", kRippleLarge}};
// A damaged size reads as the nearest one, so it never names a map that
// does not exist.
inline constexpr lgsettings::Field kRippleFields[] = {
    LG_SETTINGS_NUMBER(RippleSettings, amount, kRippleAmountMin, kRippleAmountMax, kRippleAmountDefault, "percent"),
    LG_SETTINGS_CHOICE(RippleSettings, size, kRippleSizes, kRippleMedium, lgsettings::kChoiceNearest),
};
inline constexpr lgsettings::Declaration kRippleSettings = LG_SETTINGS_DECLARATION(RippleSettings, kRippleFields);
static_assert(lgsettings::Valid(kRippleSettings));

inline void RippleSettingsDefaults(RippleSettings &s) { lgsettings::Defaults(kRippleSettings, &s); }

// The stored values, clamped into range.
inline int16_t RippleSettingsAmount(const RippleSettings &s)
{
    return int16_t(lgsettings::Get(kRippleSettings, &s, "amount"));
}
inline int16_t RippleSettingsSize(const RippleSettings &s)
{
    return int16_t(lgsettings::Get(kRippleSettings, &s, "size"));
}
