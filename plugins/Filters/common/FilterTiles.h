// The row-major tile walk over a filter's target, shared by the filter
// groups: the distortion filters and every filter that works through its
// target tile by tile.
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"

namespace filters {

// dstRect = the first tile of the target: its top-left corner, tileWidth x
// tileHeight (the caller's tiles never exceed the target).
void FirstTile(FilterRecord *record, int32_t tileWidth, int32_t tileHeight);
// Moves dstRect to the next tile in row-major order, the last tile of a row
// or band clipped to the target (32-bit arithmetic); after the last tile
// empties srcRect, dstRect and (with a mask) maskArea.
void NextTile(FilterRecord *record, int32_t tileWidth, int32_t tileHeight);

}  // namespace filters
