// The point lattice: its shape, its arrays, filling it from the input band
// by band, and rendering from it.
#include "CellLattice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "protocol/Results.h"
#include "ridedu/Memory.h"
#include "ridedu/OSUtils.h"
#include "ridedu/QuickDraw.h"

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
    if (r->dstRect.right == t.right) {
        if (r->dstRect.bottom == t.bottom) {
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
    s.pointX[k] = 16 * x;
    s.pointY[k] = 16 * y;
    const int32_t columnStride = r->srcColumnStride ? r->srcColumnStride : s.planeCount;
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
            const int32_t up = Random() & 63;
            const int32_t down = Random() & 63;
            plane[k] = uint8_t(std::clamp<int32_t>(plane[k] + up - down, 0, 255));
        }
    }
    const int16_t mode = s.record->colorMode;
    int32_t fromHost = 0;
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
    if (!r->srcPixels) {
        s.pointsReady = 1;
        return true;
    }
    if (!s.inDialog && !CellProgress(s, s.width)) return true;
    const LatticeShape &L = s.shape;
    const int32_t row = s.bandRow;
    const bool lastRow = row >= L.nRows - 1;
    for (int32_t i = 0; i < L.nCols; ++i) {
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
    const int32_t top = int32_t(r->srcRect.top) + s.cellSize;
    if (top < s.area.bottom) {
        r->srcRect.top = int16_t(top);
        r->srcRect.bottom = int16_t(std::min<int32_t>(int32_t(r->srcRect.bottom) + s.cellSize, s.area.bottom));
        return false;
    }
    if (s.kind == CellKind::dot) FinishDots(s);
    if (s.inDialog) {
        r->srcRect = r->dstRect;
    } else {
        FirstCellTile(s);
        r->srcRect = Rect{0, 0, 0, 0};
        if (r->hasMask) r->maskArea = r->srcRect;
    }
    s.pointsReady = 1;
    return true;
}

void doFillArrays(CellState &s)
{
    FilterRecord *r = s.record;
    if (!r->advanceProc) {
        s.resultCode = resultHostLacking;
        return;
    }
    s.bandRow = 0;
    s.pointsReady = 0;
    r->srcRect = s.area;
    r->srcRect.bottom = int16_t(int32_t(s.area.top) + std::min(int32_t(s.cellSize), s.height));
    s.resultCode = r->advanceProc();
    while (s.resultCode == noErr) {
        FillBand(s);
        if (s.resultCode != noErr || s.pointsReady) break;
        s.resultCode = r->advanceProc();
    }
    // One more delivery: the first output tile (or the preview's buffer).
    if (s.resultCode == noErr) s.resultCode = r->advanceProc();
}

namespace {

struct Candidate {
    int32_t x, y, slot;
};

}  // namespace

void doFilterRect(CellState &s)
{
    FilterRecord *r = s.record;
    if (!r->dstPixels || !s.colours) return;
    const LatticeShape &L = s.shape;
    const int32_t c = s.cellSize;
    // Rows and columns count from the lattice's own top-left, the preview
    // crop's included.
    const int32_t top = std::max<int32_t>(r->dstRect.top, s.area.top) - s.area.top;
    const int32_t bottom = std::min<int32_t>(r->dstRect.bottom, s.area.bottom) - s.area.top;
    const int32_t left = std::max<int32_t>(r->dstRect.left, s.area.left) - s.area.left;
    const int32_t right = std::min<int32_t>(r->dstRect.right, s.area.right) - s.area.left;
    const int32_t rowOffset = top + s.area.top - r->dstRect.top;
    const int32_t colOffset = left + s.area.left - r->dstRect.left;
    const int32_t columnStride = r->dstColumnStride ? r->dstColumnStride : s.planeCount;
    const int32_t planes = s.planeCount, stride = L.planeStride;
    const bool dots = s.kind == CellKind::dot;
    const int32_t startDistance = dots ? 8 * c : 64 * c;
    const int32_t startSlot = dots ? L.backgroundSlot : 0;
    const uint8_t *colours = s.colours;

    for (int32_t y = top; y < bottom; ++y) {
        if (!s.inDialog && !CellProgress(s, right - left)) return;
        uint8_t *out = static_cast<uint8_t *>(r->dstPixels) + int64_t(y - top + rowOffset) * r->dstRowStride +
                       int64_t(colOffset) * columnStride;
        const int32_t cr = y / c;
        const int32_t rowLo = y >= c ? cr - 1 : cr, rowHi = cr < L.lastRow ? cr + 1 : cr;
        const int32_t py = 16 * y;
        for (int32_t x = left; x < right;) {
            const int32_t cc = x / c;
            // Short runs keep the bound below tight.
            const int32_t segmentEnd = std::min({right, (cc + 1) * c, x + 4});
            // The points of the neighbouring cells, in the order they are
            // compared (ties go to the first).
            Candidate cand[18];
            int n = 0;
            const int32_t colLo = x >= c ? cc - 1 : cc, colHi = cc != L.lastCol ? cc + 1 : cc;
            for (int32_t rr = rowLo; rr <= rowHi; ++rr)
                for (int32_t ci = colLo; ci <= colHi; ++ci) {
                    const int32_t k = 2 * (L.nCols * rr + ci);
                    cand[n++] = Candidate{s.pointX[k], s.pointY[k], k};
                    cand[n++] = Candidate{s.pointX[k + 1], s.pointY[k + 1], k + 1};
                }
            // Points that cannot be among the three nearest of any pixel of
            // this run are passed over. The table's hypotenuse is never
            // above the true distance e nor below e x 249/250 - 1; the third
            // smallest of the points' farthest distances over the run bounds
            // every pixel's third nearest from above, so a point whose
            // nearest distance, so lowered, still exceeds that bound never
            // counts. The others keep their order, and so the ties.
            const int32_t runLeft = 16 * x, runRight = 16 * (segmentEnd - 1);
            int64_t nearSq[18], farSq[18];
            int64_t f1 = INT64_MAX, f2 = INT64_MAX, f3 = INT64_MAX;
            for (int i = 0; i < n; ++i) {
                const int64_t dy = cand[i].y - py;
                const int64_t toLeft = int64_t(cand[i].x) - runLeft, toRight = int64_t(cand[i].x) - runRight;
                const int64_t nearX = toLeft < 0 ? -toLeft : toRight > 0 ? toRight : 0;
                const int64_t farX = std::max(toLeft < 0 ? -toLeft : toLeft, toRight < 0 ? -toRight : toRight);
                nearSq[i] = dy * dy + nearX * nearX;
                farSq[i] = dy * dy + farX * farX;
                const int64_t v = farSq[i];
                if (v < f3) {
                    if (v < f2) {
                        f3 = f2;
                        if (v < f1) {
                            f2 = f1;
                            f1 = v;
                        } else {
                            f2 = v;
                        }
                    } else {
                        f3 = v;
                    }
                }
            }
            Candidate kept[18];
            int m = 0;
            if (n >= 3) {
                const double bound = (std::sqrt(double(f3)) + 1.0) * (250.0 / 249.0) + 1.0;
                const double boundSq = bound * bound;
                for (int i = 0; i < n; ++i)
                    if (double(nearSq[i]) <= boundSq) kept[m++] = cand[i];
            } else {
                for (int i = 0; i < n; ++i) kept[m++] = cand[i];
            }
            for (; x < segmentEnd; ++x) {
                const int32_t px = 16 * x;
                int32_t d1 = startDistance, d2 = startDistance, d3 = startDistance;
                int32_t k1 = startSlot, k2 = startSlot, k3 = startSlot;
                for (int i = 0; i < m; ++i) {
                    const int32_t dx = kept[i].x - px, dy = kept[i].y - py;
                    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
                    // The hypotenuse is never less than the longer side.
                    if ((ax > ay ? ax : ay) >= d3) continue;
                    const int32_t d = InlineHypot(dx, dy);
                    if (d < d1) {
                        d3 = d2, k3 = k2;
                        d2 = d1, k2 = k1;
                        d1 = d, k1 = kept[i].slot;
                    } else if (d < d2) {
                        d3 = d2, k3 = k2;
                        d2 = d, k2 = kept[i].slot;
                    } else if (d < d3) {
                        d3 = d, k3 = kept[i].slot;
                    }
                }
                uint8_t *o = out + int64_t(x - left) * columnStride;
                const int32_t t = d2 - d1, u = d3 - d1;
                if (t > 15) {
                    for (int32_t j = 0; j < planes; ++j) o[j] = colours[k1 + j * stride];
                } else {
                    for (int32_t j = 0; j < planes; ++j) {
                        int32_t v = ((16 - t) * colours[k2 + j * stride] + (t + 16) * colours[k1 + j * stride]) >> 5;
                        if (u <= 15) v = ((16 - u) * colours[k3 + j * stride] + (u + 16) * v) >> 5;
                        o[j] = uint8_t(v);
                    }
                }
            }
        }
    }
    if (s.inDialog) {
        InitCursor();
        return;
    }
    NextCellTile(s);
}

}  // namespace pixelate
