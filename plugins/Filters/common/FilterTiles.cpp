/*
 * Walks a filter's target rectangle in tiles, left to right and then down a band at a time,
 * through dstRect. FirstTile places the first tile at the target's top-left corner, and each
 * NextTile call moves on from the dstRect it finds, so dstRect is the only state kept between
 * calls. When the bottom-right tile has been passed, srcRect, dstRect and, with a mask, maskArea
 * are all set to the empty rect, which marks the end of the walk.
 */
#include "FilterTiles.h"

#include <algorithm>

namespace filters {

void FirstTile(FilterRecord *r, int32_t tileWidth, int32_t tileHeight)
{
    r->dstRect.top = r->targetRect.top;
    r->dstRect.left = r->targetRect.left;
    r->dstRect.bottom = int16_t(int32_t(r->targetRect.top) + tileHeight);
    r->dstRect.right = int16_t(int32_t(r->targetRect.left) + tileWidth);
}

void NextTile(FilterRecord *r, int32_t tileWidth, int32_t tileHeight)
{
    // Positions are computed in 32 bits and clipped to the target before
    // they are stored, so nothing wraps near the 16-bit limit.
    const Rect &t = r->targetRect;
    // A tile whose right edge reaches the target's right ends its band. For example, with a target
    // 0..100 wide and tiles 40 wide, the rights go 40, 80, then 100 after clipping, and the next
    // call starts a new band.
    if (r->dstRect.right == t.right) {
        if (r->dstRect.bottom == t.bottom) {
            // The empty rect is assigned to dstRect and maskArea from srcRect, so all three match.
            r->srcRect = Rect{0, 0, 0, 0};
            r->dstRect = r->srcRect;
            if (r->hasMask) r->maskArea = r->srcRect;
            return;
        }
        // Both edges move by tileHeight rather than top taking the old bottom. Only the last band
        // is clipped, so the bands before it keep their full height.
        int32_t top = int32_t(r->dstRect.top) + tileHeight;
        int32_t bottom = int32_t(r->dstRect.bottom) + tileHeight;
        if (bottom > t.bottom) bottom = t.bottom;
        r->dstRect.left = t.left;
        r->dstRect.right = int16_t(std::min<int32_t>(int32_t(t.left) + tileWidth, t.right));
        r->dstRect.top = int16_t(top);
        r->dstRect.bottom = int16_t(bottom);
    } else {
        int32_t left = int32_t(r->dstRect.left) + tileWidth;
        int32_t right = int32_t(r->dstRect.right) + tileWidth;
        if (right > t.right) right = t.right;
        r->dstRect.left = int16_t(left);
        r->dstRect.right = int16_t(right);
    }
}

}  // namespace filters
