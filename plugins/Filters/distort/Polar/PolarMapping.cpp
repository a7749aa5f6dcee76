// Polar's arithmetic: the angle tables and the CoordPairs of a tile.
#include "PolarSettings.h"
#include "PolarState.h"
#include "TableAtan.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"

using distort::FixMulInline;
using distort::FracMulInline;
using distort::InlineHypot;

namespace {

constexpr Fixed kPi = 205884;
constexpr Fixed kTwoPi = 411769;
constexpr Fixed kThirtyTwoPi = 6588296;

}  // namespace

void doSetup(PolarState &s)
{
    const int32_t W = s.common.width;
    if (W <= 0 || !s.sine || !s.cosine) return;
    // One step of angle per column; the first column lies one step past pi.
    const Fixed step = kTwoPi / W;
    Fixed angle = kPi + step;
    const int32_t columns = W < s.tableEntries ? W : s.tableEntries;
    for (int32_t j = 0; j < columns; ++j, angle += step) {
        s.sine[j] = FracSin(angle);
        s.cosine[j] = FracCos(angle);
    }
}

void doFilterRect(PolarState &s)
{
    FilterRecord *r = s.common.record;
    if (!r->srcPixels || !r->dstPixels || !s.sine || !s.cosine || !s.common.pairs) return;
    int32_t originRow, originCol;
    distort::Origin(r, originRow, originCol);
    const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
    const int32_t top = r->dstRect.top - originRow, left = r->dstRect.left - originCol;
    const int32_t H = s.common.height, W = s.common.width;
    if (H <= 0 || W <= 0) return;
    const Fixed ratio = FixDiv(W, H);
    const int64_t middleV = int64_t(H) * 32768, middleH = int64_t(W) * 32768;
    CoordPair *pair = s.common.pairs;

    if (s.mode == kPolarToRectangular) {
        // Output row y is the radius y / 2, output column x the angle.
        for (int32_t y = top; y < top + rows; ++y) {
            const Fixed radius = y << 15;
            for (int32_t x = left; x < left + cols; ++x) {
                const int32_t j = x < s.tableEntries ? x : s.tableEntries - 1;
                pair->v = distort::Saturate(middleV + FracMulInline(s.cosine[j], radius));
                pair->h = distort::Saturate(middleH + FixMulInline(FracMulInline(s.sine[j], radius), ratio));
                ++pair;
            }
            if (!s.common.inDialog && !distort::RowDoneNow(s.common, cols)) return;
        }
    } else {
        // The source row is twice the distance from the centre, and the
        // source column follows the angle around it, the full circle
        // spanning the width. Offsets are in sixteenths of a pixel, the
        // vertical ones stretched to the width's scale.
        const int64_t inverse = FixDiv(H, W);
        // The scale back to rows, inverse x 2^13: wider than 32 bits once
        // the height reaches four times the width.
        const int64_t rowScale = inverse << 13;
        const Fixed e = FixDiv(W * 32768, kThirtyTwoPi);
        const Fixed perRadian = e << 5;
        for (int32_t y = top; y < top + rows; ++y) {
            const Fixed f = FixMulInline((y - H / 2) << 4, ratio);
            for (int32_t x = left; x < left + cols; ++x) {
                const int32_t g = (x - W / 2) << 4;
                const int64_t distance = InlineHypot(g, f);
                pair->v = distort::Saturate((distance * rowScale + 0x8000) >> 16);
                // The table form of FixATan2: the same angle to 1/65536 radian,
                // at a fraction of the cost.
                pair->h = distort::Saturate(middleH + FixMulInline(distort::TableATan2(f, g), perRadian));
                ++pair;
            }
            if (!s.common.inDialog && !distort::RowDoneNow(s.common, cols)) return;
        }
    }
    distort::SampleTile(s.common);
}

void clearTables(PolarState &s)
{
    if (s.sine) DisposePtr(reinterpret_cast<Ptr>(s.sine));
    if (s.cosine) DisposePtr(reinterpret_cast<Ptr>(s.cosine));
    s.sine = s.cosine = nullptr;
    s.tableEntries = 0;
}

bool AllocateAngleTables(PolarState &s, int32_t columns)
{
    clearTables(s);
    if (columns < 1) columns = 1;
    s.sine = reinterpret_cast<Fract *>(NewPtr(Size(columns) * 4));
    s.cosine = reinterpret_cast<Fract *>(NewPtr(Size(columns) * 4));
    if (!s.sine || !s.cosine) {
        clearTables(s);
        return false;
    }
    s.tableEntries = columns;
    return true;
}

void FreeTables(PolarState &s)
{
    clearTables(s);
    distort::FreePairs(s.common);
}
