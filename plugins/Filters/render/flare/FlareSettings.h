// The flare filter's settings record, kept by the host behind
// parameterHandle: 12 bytes, big-endian. Declared once, for the module and
// the host. The centre is two 32-bit floats, stored as their bit patterns
// (the host's settings know integers only): set in the dialog, listed but
// not set by name.
#pragma once

#include <cmath>
#include <cstring>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct FlareParameters {
    be_uint32 centerX;     // float: fraction of the target width, 0..2
    be_uint32 centerY;     // float: fraction of the target height, 0..2
    be_int16 brightness;   // percent, 10..300
    be_int16 lensType;     // 0..3
};
static_assert(sizeof(FlareParameters) == 12);

constexpr int16_t kFlareBrightnessMin = 10;
constexpr int16_t kFlareBrightnessMax = 300;
constexpr int16_t kFlareBrightnessDefault = 100;
constexpr uint32_t kFlareCenterDefaultBits = 0x3ECCCCCDu;  // 0.4f
constexpr float kFlareCenterDefault = 0.4f;

inline constexpr lgsettings::Choice kFlareLenses[] = {
    {"zoom", 0}, {"panorama", 1}, {"prime", 2}, {"long-prime", 3},
};

inline constexpr lgsettings::Field kFlareFields[] = {
    LG_SETTINGS_FLAGGED(FlareParameters, centerX, 0, UINT32_MAX, kFlareCenterDefaultBits, lgsettings::kFieldInternal),
    LG_SETTINGS_FLAGGED(FlareParameters, centerY, 0, UINT32_MAX, kFlareCenterDefaultBits, lgsettings::kFieldInternal),
    LG_SETTINGS_NUMBER(FlareParameters, brightness, kFlareBrightnessMin, kFlareBrightnessMax, kFlareBrightnessDefault,
                       "percent"),
    LG_SETTINGS_CHOICE(FlareParameters, lensType, kFlareLenses, 0, 0),
};
inline constexpr lgsettings::Declaration kFlareSettings = LG_SETTINGS_DECLARATION(FlareParameters, kFlareFields);
static_assert(lgsettings::Valid(kFlareSettings));

inline void FlareSettingsDefaults(FlareParameters &p) { lgsettings::Defaults(kFlareSettings, &p); }

// The settings as the module uses them: a stored record cannot reach
// outside the tables (brightness 10..300, lens 0..3, else zoom) nor hand
// a centre that is not finite, or lies outside 0..2, to the drawing code.
struct FlareValues {
    float centerX, centerY;
    int16_t brightness, lensType;
};

inline float FlareCenterFromBits(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return std::isfinite(v) && v >= 0.0f && v <= 2.0f ? v : kFlareCenterDefault;
}

inline uint32_t FlareCenterBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline FlareValues FlareSettingsValues(const FlareParameters &p)
{
    FlareValues v;
    v.centerX = FlareCenterFromBits(uint32_t(lgsettings::Get(kFlareSettings, &p, "centerX")));
    v.centerY = FlareCenterFromBits(uint32_t(lgsettings::Get(kFlareSettings, &p, "centerY")));
    v.brightness = int16_t(lgsettings::Get(kFlareSettings, &p, "brightness"));
    v.lensType = int16_t(lgsettings::Get(kFlareSettings, &p, "lensType"));
    return v;
}

inline void FlareSettingsStore(FlareParameters &p, const FlareValues &v)
{
    lgsettings::Set(kFlareSettings, &p, "centerX", FlareCenterBits(v.centerX));
    lgsettings::Set(kFlareSettings, &p, "centerY", FlareCenterBits(v.centerY));
    lgsettings::Set(kFlareSettings, &p, "brightness", v.brightness);
    lgsettings::Set(kFlareSettings, &p, "lensType", v.lensType);
}
