// Tiles' state block, kept through the data cell for the life of the
// module, and the procedures its files share.
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"

constexpr int16_t kTilesAboutID = 16000;
constexpr int16_t kTilesDialogID = 16001;
// A tile whose copied part would be narrower or lower than this is not
// drawn; a tile side below it draws no tile at all.
constexpr int32_t kTilesSmallest = 5;

enum TilesItem : int16_t {
    kTilesOK = 1,
    kTilesCancel = 2,
    kTilesOutline = 3,
    kTilesNumberField = 8,
    kTilesOffsetField = 9,
    kTilesFirstGround = 10,  // the ground radio buttons, 10 to 13
    kTilesLastGround = 13,
};

enum : int16_t { kTilesPhaseGround = 1, kTilesPhaseTiles = 2 };

struct TilesState {
    int16_t tileSize;     // side of the tiles' squares
    Rect source;          // the current tile's square at its grid place, clipped to the target
    int16_t phase;        // kTilesPhaseGround: one row of ground a call; kTilesPhaseTiles: one tile a call
    int16_t colorPlanes;  // planes that take the background or foreground colour
    int16_t resultCode;
    FilterRecord *record;
};
static_assert(sizeof(TilesState) == 24);

// The tile side for a target and a number of tiles along its shorter side:
// at least 1 (more tiles than pixels would give 0).
int16_t TilesTileSize(const Rect &target, int32_t numberOfTiles);
// The largest offset of a tile: `maxOffset` percent of its side, truncated.
int32_t TilesOffsetRange(int32_t tileSize, int32_t maxOffset);
// The first tile of the walk at the target's top-left, and the tile after
// the current one (left to right, then the next row of tiles). Each draws
// fresh offsets in [0, offsetRange] for the square it places: srcRect is
// the square at its grid place and dstRect the moved square, both clipped
// to the target. A row ends when the moved square would show fewer than 5
// columns; a tile whose copy would be lower than 5 rows is skipped. After
// the last tile srcRect and dstRect are empty.
void TilesFirstTile(TilesState &s, int32_t offsetRange);
void TilesNextTile(TilesState &s, int32_t offsetRange);

// The dialog (TilesDialog.cpp): true on OK (the settings stored), false on
// Cancel or failure (resultCode says which).
bool ReallyDoParameters(TilesState &s);
