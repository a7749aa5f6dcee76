// Moving pixels between tiles of different layouts (chunky or planar rows,
// any steps), and the in-place byte corrections.
#include <cstring>

#include "RasterFormats.h"

namespace regionedit {

namespace {

// Returns the address of a byte by stepping from base, which holds the area's top-left pixel at
// its first channel, by the row, column and channel offsets times their byte steps. The ptrdiff_t
// casts keep large offsets from overflowing int32. For example, with steps 21, 3 and 1 and an area
// whose top is 10 and left is 20, (11, 21, channel 1) gives base + 21 + 3 + 1 = base + 25.
uint8_t *ByteAt(const PixelTile &tile, int32_t row, int32_t column, int32_t channel)
{
    return tile.base + ptrdiff_t(row - tile.area.top) * tile.rowStep +
           ptrdiff_t(column - tile.area.left) * tile.columnStep +
           ptrdiff_t(channel - tile.area.firstChannel) * tile.channelStep;
}

// Applies op to every byte of the area, channel by channel and row by row.
template <typename Op> void ForEachByte(const PixelTile &tile, const TileArea &area, Op op)
{
    int32_t width = area.right - area.left;
    // Empty or inverted areas do nothing, so later loops never see a zero or negative width.
    if (area.bottom <= area.top || width <= 0) return;
    for (int32_t c = area.firstChannel; c < area.channelLimit; ++c) {
        for (int32_t r = area.top; r < area.bottom; ++r) {
            uint8_t *p = ByteAt(tile, r, area.left, c);
            // A column step of 1 means the row's bytes are contiguous, so plain indexing is used
            // instead of stepping the pointer.
            if (tile.columnStep == 1) {
                for (int32_t h = 0; h < width; ++h) p[h] = op(p[h]);
            } else {
                for (int32_t h = 0; h < width; ++h, p += tile.columnStep) *p = op(*p);
            }
        }
    }
}

}  // namespace

void CopyTile(const PixelTile &source, const TileArea &sourceArea, const PixelTile &destination,
              const TileArea &destinationArea)
{
    int32_t channels = sourceArea.channelLimit - sourceArea.firstChannel;
    // Differing channel counts copy nothing and report nothing. Rows and width come from the
    // source area alone, so the destination area must have the same extent.
    if (channels != destinationArea.channelLimit - destinationArea.firstChannel) return;
    int32_t rows = sourceArea.bottom - sourceArea.top;
    int32_t width = sourceArea.right - sourceArea.left;
    if (channels <= 0 || rows <= 0 || width <= 0) return;
    const int32_t sStep = source.columnStep, dStep = destination.columnStep;
    // These take a row and channel relative to each area and return the byte of that row's
    // leftmost pixel.
    auto src = [&](int32_t r, int32_t c) {
        return ByteAt(source, sourceArea.top + r, sourceArea.left, sourceArea.firstChannel + c);
    };
    auto dst = [&](int32_t r, int32_t c) {
        return ByteAt(destination, destinationArea.top + r, destinationArea.left, destinationArea.firstChannel + c);
    };

    // Whole rows go in one memcpy only when both sides hold exactly the area's channels side by
    // side. For example, 7 pixels of 3 channels make 21 contiguous bytes. A spare byte per pixel
    // (a column step of 4 with 3 channels) falls to the next branch, so that byte is left
    // untouched.
    if (sStep != 1 && dStep != 1 && sStep == dStep && sStep == channels && source.channelStep == 1 &&
        destination.channelStep == 1) {
        // Both interleaved with exactly the area's channels: whole rows at once.
        for (int32_t r = 0; r < rows; ++r) std::memcpy(dst(r, 0), src(r, 0), size_t(width) * size_t(sStep));
    } else if (sStep != 1 && dStep != 1) {
        // Both sides are strided: one byte per step, channel by channel.
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t *s = src(r, c);
                uint8_t *d = dst(r, c);
                for (int32_t h = 0; h < width; ++h, s += sStep, d += dStep) *d = *s;
            }
    } else if (sStep != 1) {
        // Interleaved into planar rows.
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t *s = src(r, c);
                uint8_t *d = dst(r, c);
                for (int32_t h = 0; h < width; ++h, s += sStep) d[h] = *s;
            }
    } else {
        // The source is a planar row: memcpy when the destination is too, else a strided scatter.
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t *s = src(r, c);
                uint8_t *d = dst(r, c);
                if (dStep == 1) {
                    std::memcpy(d, s, size_t(width));
                } else {
                    for (int32_t h = 0; h < width; ++h, d += dStep) *d = s[h];
                }
            }
    }
}

void InvertTile(const PixelTile &tile, const TileArea &area)
{
    // 255 - x applied twice gives back x, so a second call undoes the first.
    ForEachByte(tile, area, [](uint8_t x) { return uint8_t(255 - x); });
}

void ToggleSignTile(const PixelTile &tile, const TileArea &area)
{
    // Flipping the top bit maps 0x10 to 0x90 and back, so the toggle also undoes itself.
    ForEachByte(tile, area, [](uint8_t x) { return uint8_t(x ^ 0x80); });
}

}  // namespace regionedit
