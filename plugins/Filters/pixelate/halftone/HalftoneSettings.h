// The halftone screen's settings record, kept by the host behind
// parameterHandle: 10 bytes, big-endian. Declared once, for the module and
// the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct HalftoneSettings {
    be_int16 maxRadius;  // the largest dot's radius in pixels
    be_int16 angle1;     // screen angles in degrees, planes 0 to 3
    be_int16 angle2;
    be_int16 angle3;
    be_int16 angle4;
};
static_assert(sizeof(HalftoneSettings) == 10);

constexpr int16_t kHalftoneRadiusMin = 4, kHalftoneRadiusMax = 127, kHalftoneRadiusDefault = 8;
constexpr int16_t kHalftoneAngleMin = -32768, kHalftoneAngleMax = 32767;
constexpr int16_t kHalftoneAngleDefaults[4] = {108, 162, 90, 45};

inline constexpr lgsettings::Field kHalftoneFields[] = {
    LG_SETTINGS_NUMBER(HalftoneSettings, maxRadius, kHalftoneRadiusMin, kHalftoneRadiusMax, kHalftoneRadiusDefault,
                       "pixels"),
    LG_SETTINGS_NUMBER(HalftoneSettings, angle1, kHalftoneAngleMin, kHalftoneAngleMax, 108, "degrees"),
    LG_SETTINGS_NUMBER(HalftoneSettings, angle2, kHalftoneAngleMin, kHalftoneAngleMax, 162, "degrees"),
    LG_SETTINGS_NUMBER(HalftoneSettings, angle3, kHalftoneAngleMin, kHalftoneAngleMax, 90, "degrees"),
    LG_SETTINGS_NUMBER(HalftoneSettings, angle4, kHalftoneAngleMin, kHalftoneAngleMax, 45, "degrees"),
};
inline constexpr lgsettings::Declaration kHalftoneSettings =
    LG_SETTINGS_DECLARATION(HalftoneSettings, kHalftoneFields);
static_assert(lgsettings::Valid(kHalftoneSettings));

inline void HalftoneSettingsDefaults(HalftoneSettings &s) { lgsettings::Defaults(kHalftoneSettings, &s); }

// The values a run uses. A stored radius outside 4..127 is a damaged
// record (0 would divide by zero and stop the lattice from advancing; a
// huge one would overflow the dot table's size): the whole record then
// reads as the defaults.
struct HalftoneValues {
    int16_t maxRadius;
    int16_t angle[4];
};
inline HalftoneValues HalftoneSettingsValues(const HalftoneSettings &s)
{
    HalftoneSettings use = s;
    const int16_t r = s.maxRadius;
    if (r < kHalftoneRadiusMin || r > kHalftoneRadiusMax) HalftoneSettingsDefaults(use);
    return HalftoneValues{use.maxRadius, {use.angle1, use.angle2, use.angle3, use.angle4}};
}
