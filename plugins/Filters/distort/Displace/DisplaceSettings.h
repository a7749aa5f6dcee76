// Displace's settings record, kept by the host behind parameterHandle:
// 16 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct DisplaceSettings {
    be_int16 mapMode;          // kDisplaceStretch or kDisplaceTile
    be_int16 padding;
    be_int32 horizontalScale;  // percent: a map value m moves by (m - 128) x scale / 100 pixels
    be_int32 verticalScale;
    be_int16 edgeMode;         // kDisplaceWrap or kDisplaceHandOn
    be_int16 reserved;
};
static_assert(sizeof(DisplaceSettings) == 16);

enum : int16_t { kDisplaceStretch = 0, kDisplaceTile = 1 };
enum : int16_t { kDisplaceWrap = 0, kDisplaceHandOn = 1 };
constexpr int32_t kDisplaceScaleMin = -999, kDisplaceScaleMax = 999, kDisplaceScaleDefault = 10;

inline constexpr lgsettings::Choice kDisplaceMapModes[] = {{"stretch", kDisplaceStretch}, {"tile", kDisplaceTile}};
inline constexpr lgsettings::Choice kDisplaceEdgeModes[] = {{"wrap", kDisplaceWrap}, {"hand-on", kDisplaceHandOn}};
// A stored mode that is neither choice reads as the default; a scale
// outside its range is clamped into it.
inline constexpr lgsettings::Field kDisplaceFields[] = {
    LG_SETTINGS_CHOICE(DisplaceSettings, mapMode, kDisplaceMapModes, kDisplaceStretch, 0),
    LG_SETTINGS_NUMBER(DisplaceSettings, horizontalScale, kDisplaceScaleMin, kDisplaceScaleMax, kDisplaceScaleDefault,
                       "percent"),
    LG_SETTINGS_NUMBER(DisplaceSettings, verticalScale, kDisplaceScaleMin, kDisplaceScaleMax, kDisplaceScaleDefault,
                       "percent"),
    LG_SETTINGS_CHOICE(DisplaceSettings, edgeMode, kDisplaceEdgeModes, kDisplaceHandOn, 0),
};
inline constexpr lgsettings::Declaration kDisplaceSettings =
    LG_SETTINGS_DECLARATION(DisplaceSettings, kDisplaceFields);
static_assert(lgsettings::Valid(kDisplaceSettings));

inline void DisplaceSettingsDefaults(DisplaceSettings &s) { lgsettings::Defaults(kDisplaceSettings, &s); }

// The stored values as the module uses them (see kDisplaceFields).
struct DisplaceValues {
    int16_t mapMode;
    int32_t horizontalScale, verticalScale;
    int16_t edgeMode;
};
inline DisplaceValues DisplaceSettingsValues(const DisplaceSettings &s)
{
    return DisplaceValues{int16_t(lgsettings::Get(kDisplaceSettings, &s, "mapMode")),
                          int32_t(lgsettings::Get(kDisplaceSettings, &s, "horizontalScale")),
                          int32_t(lgsettings::Get(kDisplaceSettings, &s, "verticalScale")),
                          int16_t(lgsettings::Get(kDisplaceSettings, &s, "edgeMode"))};
}
