// Polar's settings record, kept by the host behind parameterHandle:
// 2 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

enum PolarMode : int16_t {
    kRectangularToPolar = 0,  // rows become circles, columns angles
    kPolarToRectangular = 1,  // a disc unrolled into a rectangle
};

struct PolarSettings {
    be_int16 mode;  // PolarMode
};
static_assert(sizeof(PolarSettings) == 2);

inline constexpr lgsettings::Choice kPolarModes[] = {
    {"rectangular-to-polar", kRectangularToPolar},
    {"polar-to-rectangular", kPolarToRectangular},
};
inline constexpr lgsettings::Field kPolarFields[] = {
    LG_SETTINGS_CHOICE(PolarSettings, mode, kPolarModes, kRectangularToPolar, 0),
};
inline constexpr lgsettings::Declaration kPolarSettings = LG_SETTINGS_DECLARATION(PolarSettings, kPolarFields);
static_assert(lgsettings::Valid(kPolarSettings));

inline void PolarSettingsDefaults(PolarSettings &s) { lgsettings::Defaults(kPolarSettings, &s); }

// The stored mode; anything but 1 is taken as 0.
inline int16_t PolarSettingsMode(const PolarSettings &s)
{
    return int16_t(lgsettings::Get(kPolarSettings, &s, "mode"));
}
