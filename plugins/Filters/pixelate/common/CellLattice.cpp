// The point lattice: its shape, its arrays, filling it from the input band
// by band.
#include "CellLattice.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace pixelate {

LatticeShape ShapeLattice(int32_t width, int32_t height, int32_t c, CellKind kind)
{
    LatticeShape L{};
    L.nCols = width / c + 1;
    L.nRows = height / c + 1;
    L.lastCol = width / c;
    // With H a multiple of c the bands end on a cell border and the row
    // below them is never filled.
    L.lastRow = height / c - (height % c == 0 ? 1 : 0);
    if (kind == CellKind::dot)
        L.jitter = c;
    else
        L.jitter = c <= 5 ? c : c <= 9 ? c - 1 : c <= 19 ? c - 2 : c - 4;
    L.minGap = c <= 4 ? 4 : c <= 19 ? 32 : 128;
    L.slots = (L.nCols + 2) * (L.nRows + 2) * 2 + 1;
    L.planeStride = L.nCols * (L.nRows + 1) * 2;
    L.backgroundSlot = 2 * L.nCols * L.nRows + 1;
    return L;
}

namespace {

Ptr AllocateCleared(int64_t bytes)
{
    if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
    return NewPtrClear(Size(bytes));
}

}  // namespace

bool doSetup(CellState &s)
{
    doCleanup(s);
    s.width = RectWidth(s.area);
    s.height = RectHeight(s.area);
    if (s.width <= 0 || s.height <= 0) {
        s.resultCode = paramErr;
        return false;
    }
    s.shape = ShapeLattice(s.width, s.height, s.cellSize, s.kind);
    const int64_t slots = s.shape.slots;
    s.pointX = reinterpret_cast<int32_t *>(AllocateCleared(slots * int64_t(sizeof(int32_t))));
    s.pointY = s.pointX ? reinterpret_cast<int32_t *>(AllocateCleared(slots * int64_t(sizeof(int32_t)))) : nullptr;
    s.colours = s.pointY ? reinterpret_cast<uint8_t *>(AllocateCleared(slots * std::max<int64_t>(s.planeCount, 1)))
                         : nullptr;
    if (!s.colours) {
        doCleanup(s);
        s.resultCode = resultNoMemory;
        return false;
    }
    s.bandRow = 0;
    return true;
}

void doCleanup(CellState &s)
{
    if (s.pointX) DisposePtr(reinterpret_cast<Ptr>(s.pointX));
    if (s.pointY) DisposePtr(reinterpret_cast<Ptr>(s.pointY));
    if (s.colours) DisposePtr(reinterpret_cast<Ptr>(s.colours));
    s.pointX = s.pointY = nullptr;
    s.colours = nullptr;
    s.pointsReady = 0;
}

bool CellProgress(CellState &s, int32_t width)
{
    s.done += width;
    // Counts pixels on every call but asks the host only once the tick count passes the deadline,
    // then pushes the deadline 10 ticks on; so abortProc is polled at most about every 10 ticks,
    // and a stop request is seen only then.
    const uint32_t now = TickCount();
    if (now > s.deadline) {
        s.deadline = now + 10;
        FilterRecord *r = s.record;
        if (r->progressProc) r->progressProc(s.done, s.total);
        if (r->abortProc && r->abortProc()) {
            s.resultCode = resultCancelled;
            return false;
        }
    }
    return true;
}

void FirstCellTile(CellState &s)
{
    FilterRecord *r = s.record;
    r->dstRect.top = r->targetRect.top;
    r->dstRect.left = r->targetRect.left;
    r->dstRect.bottom = int16_t(int32_t(r->targetRect.top) + s.tileHeight);
    r->dstRect.right = int16_t(int32_t(r->targetRect.left) + s.tileWidth);
}

void NextCellTile(CellState &s)
{
    FilterRecord *r = s.record;
    const Rect &t = r->targetRect;
    // Tiles go row-major, and each right and bottom edge is clamped to targetRect. For example,
    // with a target 300 wide and tileWidth 128, the lefts are 0, 128 and 256, and the rights are
    // 128, 256 and 300; reaching the right edge wraps to the next tile row.
    if (r->dstRect.right == t.right) {
        if (r->dstRect.bottom == t.bottom) {
            // Past the last tile every rectangle is emptied, which tells the host there is nothing
            // more to deliver or write.
            r->srcRect = Rect{0, 0, 0, 0};
            r->dstRect = r->srcRect;
            if (r->hasMask) r->maskArea = r->srcRect;
            return;
        }
        r->dstRect.left = t.left;
        r->dstRect.right = int16_t(std::min<int32_t>(int32_t(t.left) + s.tileWidth, t.right));
        r->dstRect.top = int16_t(int32_t(r->dstRect.top) + s.tileHeight);
        r->dstRect.bottom = int16_t(std::min<int32_t>(int32_t(r->dstRect.bottom) + s.tileHeight, t.bottom));
    } else {
        r->dstRect.left = int16_t(int32_t(r->dstRect.left) + s.tileWidth);
        r->dstRect.right = int16_t(std::min<int32_t>(int32_t(r->dstRect.right) + s.tileWidth, t.right));
    }
}

namespace {

int32_t Jittered(int32_t base, int32_t jitter, int32_t limit)
{
    // Adds 0 to jitter - 1 to base and caps the result at limit. For example, base 20 and jitter 8
    // give 20 to 27; with width 25 the cap is 24. `jitter` must be positive.
    const int32_t v = base + std::abs(int32_t(Random())) % jitter;
    return v > limit ? limit : v;
}

// A point of cell column i in band row `row`, drawn into slot k with the
// colour under it.
void DrawPoint(CellState &s, int32_t k, int32_t i, int32_t row)
{
    const FilterRecord *r = s.record;
    const int32_t c = s.cellSize;
    const int32_t x = Jittered(c * i, s.shape.jitter, s.width - 1);
    const int32_t y = Jittered(c * row, s.shape.jitter, s.height - 1);
    // Positions are stored in sixteenths of a pixel, so minGap and the renderer's distances share
    // that unit.
    s.pointX[k] = 16 * x;
    s.pointY[k] = 16 * y;
    // A column stride of zero means the planes are packed side by side, planeCount bytes per
    // pixel.
    const int32_t columnStride = r->srcColumnStride ? r->srcColumnStride : s.planeCount;
    // The buffer holds only the current band, whose top is area.top + c x row, so y is taken
    // relative to that band. x counts from the area's left, which is where srcRect starts.
    const uint8_t *in = static_cast<const uint8_t *>(r->srcPixels) + int64_t(x) * columnStride +
                        int64_t(y - c * row) * r->srcRowStride;
    for (int32_t j = 0; j < s.planeCount; ++j) s.colours[k + j * s.shape.planeStride] = in[j];
}

// Pointillize: every dot's colour moves a little at random, and the
// background slot takes the host's background colour.
void FinishDots(CellState &s)
{
    const LatticeShape &L = s.shape;
    // Every plane, every cell row: the points end at slot 2 x nCols x nRows.
    const int32_t used = 2 * L.nCols * L.nRows;
    for (int32_t j = 0; j < s.planeCount; ++j) {
        uint8_t *plane = s.colours + int64_t(j) * L.planeStride;
        for (int32_t k = 0; k < used; ++k) {
            // Each colour moves by up - down, somewhere in -63 to 63, and is then clamped to 0 to
            // 255.
            const int32_t up = Random() & 63;
            const int32_t down = Random() & 63;
            plane[k] = uint8_t(std::clamp<int32_t>(plane[k] + up - down, 0, 255));
        }
    }
    const int16_t mode = s.record->colorMode;
    int32_t fromHost = 0;
    // Takes as many planes from the host's background colour as the mode has colour channels, and
    // sets any extra planes (alpha, for instance) to 0.
    if (mode == kModeGrayScale || mode == kModeMultichannel || mode == kModeDuotone) fromHost = 1;
    if (mode == kModeRGBColor || mode == kModeHSLColor || mode == kModeHSBColor || mode == kModeLabColor) fromHost = 3;
    if (mode == kModeCMYKColor) fromHost = 4;
    for (int32_t j = 0; j < s.planeCount; ++j)
        s.colours[L.backgroundSlot + j * L.planeStride] = j < fromHost ? s.record->backgroundPlanes[j] : 0;
}

}  // namespace

bool FillBand(CellState &s)
{
    FilterRecord *r = s.record;
    // With no source pixels delivered, the lattice is marked ready without drawing anything, which
    // ends the band loop in doFillArrays.
    if (!r->srcPixels) {
        s.pointsReady = 1;
        return true;
    }
    // On cancellation, CellProgress has already set resultCancelled. Returning true lets
    // doFillArrays stop on that resultCode.
    if (!s.inDialog && !CellProgress(s, s.width)) return true;
    const LatticeShape &L = s.shape;
    const int32_t row = s.bandRow;
    // Points in the bottom lattice row get one draw each for the second point, with no distance
    // check.
    const bool lastRow = row >= L.nRows - 1;
    for (int32_t i = 0; i < L.nCols; ++i) {
        // Each cell owns two consecutive slots, in row-major order. For example, with nCols 11,
        // row 2 and column 3, k = 2 x 25 = 50, so the cell uses slots 50 and 51.
        const int32_t k = 2 * (L.nCols * row + i);
        DrawPoint(s, k, i, row);
        // The second point keeps its distance from the first. Far more
        // draws than any lattice needs end the search all the same.
        for (int tries = 0; tries < 4096; ++tries) {
            if (!s.inDialog && r->abortProc && r->abortProc()) {
                s.resultCode = resultCancelled;
                return true;
            }
            DrawPoint(s, k + 1, i, row);
            if (lastRow) break;
            if (InlineHypot(s.pointX[k + 1] - s.pointX[k], s.pointY[k + 1] - s.pointY[k]) >= L.minGap) break;
        }
    }
    s.bandRow = row + 1;
    // The next band starts one cell lower, and its bottom is clamped to the area. Returning false
    // asks doFillArrays for another advanceProc.
    const int32_t top = int32_t(r->srcRect.top) + s.cellSize;
    if (top < s.area.bottom) {
        r->srcRect.top = int16_t(top);
        r->srcRect.bottom = int16_t(std::min<int32_t>(int32_t(r->srcRect.bottom) + s.cellSize, s.area.bottom));
        return false;
    }
    // The dot colour shifts and the background slot can only be set once every band's colours are
    // in place.
    if (s.kind == CellKind::dot) FinishDots(s);
    if (s.inDialog) {
        // In the dialog, the preview's source becomes its destination rectangle.
        r->srcRect = r->dstRect;
    } else {
        FirstCellTile(s);
        // Outside the dialog, no more input is requested and the first output tile is set up for
        // doFilterRect.
        r->srcRect = Rect{0, 0, 0, 0};
        if (r->hasMask) r->maskArea = r->srcRect;
    }
    s.pointsReady = 1;
    return true;
}

void doFillArrays(CellState &s)
{
    FilterRecord *r = s.record;
    // Band-by-band reading needs advanceProc; without it nothing is filled.
    if (!r->advanceProc) {
        s.resultCode = resultHostLacking;
        return;
    }
    s.bandRow = 0;
    s.pointsReady = 0;
    r->srcRect = s.area;
    // The first band is one cell tall, or the whole area when the area is shorter than a cell.
    r->srcRect.bottom = int16_t(int32_t(s.area.top) + std::min(int32_t(s.cellSize), s.height));
    s.resultCode = r->advanceProc();
    // Each advanceProc delivers srcRect, and FillBand reads that band and sets up the next one.
    // The loop ends on any error, including cancellation, or once pointsReady is set.
    while (s.resultCode == noErr) {
        FillBand(s);
        if (s.resultCode != noErr || s.pointsReady) break;
        s.resultCode = r->advanceProc();
    }
    // One more delivery: the first output tile (or the preview's buffer).
    if (s.resultCode == noErr) s.resultCode = r->advanceProc();
}

}  // namespace pixelate
