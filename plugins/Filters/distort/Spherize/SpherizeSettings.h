// Spherize's settings record, kept by the host behind parameterHandle:
// 8 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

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

inline constexpr lgsettings::Choice kSpherizeModes[] = {
    {"normal", kSpherizeNormal}, {"horizontal", kSpherizeHorizontal}, {"vertical", kSpherizeVertical}};
inline constexpr lgsettings::Field kSpherizeFields[] = {
    LG_SETTINGS_NUMBER(SpherizeSettings, amount, kSpherizeAmountMin, kSpherizeAmountMax, kSpherizeAmountDefault,
                       "percent"),
    LG_SETTINGS_CHOICE(SpherizeSettings, mode, kSpherizeModes, kSpherizeNormal, 0),
};
inline constexpr lgsettings::Declaration kSpherizeSettings =
    LG_SETTINGS_DECLARATION(SpherizeSettings, kSpherizeFields);
static_assert(lgsettings::Valid(kSpherizeSettings));

inline void SpherizeSettingsDefaults(SpherizeSettings &s) { lgsettings::Defaults(kSpherizeSettings, &s); }

// The stored amount and mode, clamped into range (a damaged record cannot
// reach outside the table's arithmetic).
inline int16_t SpherizeSettingsAmount(const SpherizeSettings &s)
{
    return int16_t(lgsettings::Get(kSpherizeSettings, &s, "amount"));
}
inline int16_t SpherizeSettingsMode(const SpherizeSettings &s)
{
    return int16_t(lgsettings::Get(kSpherizeSettings, &s, "mode"));
}
