// The settings record of Crystallize and Pointillize, kept by the host
// behind parameterHandle: 2 bytes, big-endian.
#pragma once

#include "CellLattice.h"
#include "protocol/Endian.h"

namespace pixelate {

struct CellSettings {
    be_int16 cellSize;  // pixels, kCellSizeMin..kCellSizeMax
};
static_assert(sizeof(CellSettings) == 2);

// The stored size, clamped into range (a damaged record cannot make the
// lattice degenerate).
inline int16_t CellSettingsSize(const CellSettings &s)
{
    int16_t c = s.cellSize;
    return c < kCellSizeMin ? kCellSizeMin : c > kCellSizeMax ? kCellSizeMax : c;
}

}  // namespace pixelate
