// Tiles' settings record, kept by the host behind parameterHandle:
// 6 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

struct TilesSettings {
    be_int16 numberOfTiles;  // tiles along the target's shorter side
    be_int16 maxOffset;      // largest shift of a tile, in percent of its side
    be_int16 ground;         // what shows between the tiles: the dialog's radio button
};
static_assert(sizeof(TilesSettings) == 6);

constexpr int16_t kTilesNumberMin = 1, kTilesNumberMax = 99, kTilesNumberDefault = 10;
constexpr int16_t kTilesOffsetMin = 1, kTilesOffsetMax = 90, kTilesOffsetDefault = 10;
// The grounds are the numbers of their radio buttons in the dialog.
enum : int16_t {
    kTilesGroundBackground = 10,
    kTilesGroundForeground = 11,
    kTilesGroundInverse = 12,
    kTilesGroundUnaltered = 13,
};

inline constexpr lgsettings::Choice kTilesGrounds[] = {
    {"background", kTilesGroundBackground},
    {"foreground", kTilesGroundForeground},
    {"inverse-image", kTilesGroundInverse},
    {"unaltered-image", kTilesGroundUnaltered},
};
// Numbers outside their ranges are clamped into them; a ground outside
// 10..13 reads as the nearest of them.
inline constexpr lgsettings::Field kTilesFields[] = {
    LG_SETTINGS_NUMBER(TilesSettings, numberOfTiles, kTilesNumberMin, kTilesNumberMax, kTilesNumberDefault, "tiles"),
    LG_SETTINGS_NUMBER(TilesSettings, maxOffset, kTilesOffsetMin, kTilesOffsetMax, kTilesOffsetDefault, "percent"),
    LG_SETTINGS_CHOICE(TilesSettings, ground, kTilesGrounds, kTilesGroundBackground, lgsettings::kChoiceNearest),
};
inline constexpr lgsettings::Declaration kTilesSettings = LG_SETTINGS_DECLARATION(TilesSettings, kTilesFields);
static_assert(lgsettings::Valid(kTilesSettings));

inline void TilesSettingsDefaults(TilesSettings &s) { lgsettings::Defaults(kTilesSettings, &s); }

// The stored values as the module uses them (see kTilesFields).
struct TilesValues {
    int16_t numberOfTiles, maxOffset, ground;
};
inline TilesValues TilesSettingsValues(const TilesSettings &s)
{
    return TilesValues{int16_t(lgsettings::Get(kTilesSettings, &s, "numberOfTiles")),
                       int16_t(lgsettings::Get(kTilesSettings, &s, "maxOffset")),
                       int16_t(lgsettings::Get(kTilesSettings, &s, "ground"))};
}
