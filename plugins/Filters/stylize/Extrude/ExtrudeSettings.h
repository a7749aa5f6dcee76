// Extrude's settings record, kept by the host behind parameterHandle:
// 10 bytes, big-endian. Declared once, for the module and the host.
#pragma once

#include <cstdint>

#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

enum ExtrudeType : int16_t { kExtrudeBlocks = 0, kExtrudePyramids = 1 };

struct ExtrudeSettings {
    be_int16 size;   // block edge in pixels
    be_int16 depth;  // how far blocks rise
    be_int16 type;   // ExtrudeType
    uint8_t random;  // nonzero: random levels; zero: levels from brightness
    uint8_t solid;   // blocks only: front faces in the block colour, enlarged with it
    uint8_t mask;    // nonzero: blocks that would leave the image stay flat
    uint8_t reserved;
};
static_assert(sizeof(ExtrudeSettings) == 10);

constexpr int32_t kExtrudeSizeMin = 2, kExtrudeSizeMax = 255, kExtrudeSizeDefault = 30;
constexpr int32_t kExtrudeDepthMin = 1, kExtrudeDepthMax = 255, kExtrudeDepthDefault = 30;

inline constexpr lgsettings::Choice kExtrudeTypes[] = {{"blocks", kExtrudeBlocks}, {"pyramids", kExtrudePyramids}};
// Numbers outside their range are clamped into it (a damaged record never
// reaches size 0); the flags read any nonzero byte as on.
inline constexpr lgsettings::Field kExtrudeFields[] = {
    LG_SETTINGS_NUMBER(ExtrudeSettings, size, kExtrudeSizeMin, kExtrudeSizeMax, kExtrudeSizeDefault, "pixels"),
    LG_SETTINGS_NUMBER(ExtrudeSettings, depth, kExtrudeDepthMin, kExtrudeDepthMax, kExtrudeDepthDefault, ""),
    LG_SETTINGS_CHOICE(ExtrudeSettings, type, kExtrudeTypes, kExtrudeBlocks, 0),
    LG_SETTINGS_NUMBER(ExtrudeSettings, random, 0, 1, 1, ""),
    LG_SETTINGS_NUMBER(ExtrudeSettings, solid, 0, 1, 0, ""),
    LG_SETTINGS_NUMBER(ExtrudeSettings, mask, 0, 1, 0, ""),
};
inline constexpr lgsettings::Declaration kExtrudeSettings = LG_SETTINGS_DECLARATION(ExtrudeSettings, kExtrudeFields);
static_assert(lgsettings::Valid(kExtrudeSettings));

inline void ExtrudeSettingsDefaults(ExtrudeSettings &s) { lgsettings::Defaults(kExtrudeSettings, &s); }

// The stored values as the module uses them (see kExtrudeFields).
struct ExtrudeValues {
    int16_t size, depth, type;
    uint8_t random, solid, mask;
};
inline ExtrudeValues ExtrudeSettingsValues(const ExtrudeSettings &s)
{
    return ExtrudeValues{int16_t(lgsettings::Get(kExtrudeSettings, &s, "size")),
                         int16_t(lgsettings::Get(kExtrudeSettings, &s, "depth")),
                         int16_t(lgsettings::Get(kExtrudeSettings, &s, "type")),
                         uint8_t(lgsettings::Get(kExtrudeSettings, &s, "random")),
                         uint8_t(lgsettings::Get(kExtrudeSettings, &s, "solid")),
                         uint8_t(lgsettings::Get(kExtrudeSettings, &s, "mask"))};
}
