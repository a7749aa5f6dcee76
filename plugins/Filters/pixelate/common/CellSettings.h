// The settings record of Crystallize and Pointillize, kept by the host
// behind parameterHandle: 2 bytes, big-endian. One record, declared once
// for each module (they differ in the default size).
#pragma once

#include "CellLattice.h"
#include "protocol/Endian.h"
#include "protocol/SettingsDeclaration.h"

namespace pixelate {

struct CellSettings {
    be_int16 cellSize;  // pixels, kCellSizeMin..kCellSizeMax
};
static_assert(sizeof(CellSettings) == 2);

inline constexpr lgsettings::Field kCrystallizeFields[] = {
    LG_SETTINGS_NUMBER(CellSettings, cellSize, kCellSizeMin, kCellSizeMax, 10, "pixels"),
};
inline constexpr lgsettings::Field kPointillizeFields[] = {
    LG_SETTINGS_NUMBER(CellSettings, cellSize, kCellSizeMin, kCellSizeMax, 5, "pixels"),
};
inline constexpr lgsettings::Declaration kCrystallizeSettings = LG_SETTINGS_DECLARATION(CellSettings, kCrystallizeFields);
inline constexpr lgsettings::Declaration kPointillizeSettings = LG_SETTINGS_DECLARATION(CellSettings, kPointillizeFields);
static_assert(lgsettings::Valid(kCrystallizeSettings) && lgsettings::Valid(kPointillizeSettings));

// The stored size, clamped into range (a damaged record cannot make the
// lattice degenerate).
inline int16_t CellSettingsSize(const lgsettings::Declaration &d, const CellSettings &s)
{
    return int16_t(lgsettings::Get(d, &s, "cellSize"));
}

}  // namespace pixelate
