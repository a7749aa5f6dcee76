// Rendering from the point lattice. Every pixel looks at the points of the
// nine cells around its own (fewer at the area's edges), keeps the three
// nearest by the table hypotenuse (ties to the point compared first, and a
// point only replaces the starting distance when strictly nearer), and is
// painted with the nearest one's colour, blended over a pixel at the
// borders with the second and third.
//
// Two renderers give the same bytes: an eight-lane one for processors with
// AVX2, which measures every point of a block of pixels at once, and a
// scalar one that measures the points one by one.
#include <immintrin.h>
#include "utils/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#include "CellLattice.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace pixelate {

namespace {

RenderPath gRenderPath = RenderPath::automatic;

struct Candidate {
    int32_t x, y, slot;
};

// The part of dstRect that lies in the area, in the area's coordinates,
// and where its top-left pixel is in the output buffer.
struct Span {
    int32_t top, bottom, left, right;
    uint8_t *out;
    int32_t rowStride, columnStride;
};

// The points of the cells around cell (cc, cr), in the order the search
// compares them: cell rows downwards, cells rightwards, each cell's two
// points in slot order. Returns how many (at most 18).
int NeighbourPoints(const CellState &s, int32_t cc, int32_t cr, Candidate *cand)
{
    const LatticeShape &L = s.shape;
    const int32_t rowLo = cr > 0 ? cr - 1 : cr, rowHi = cr < L.lastRow ? cr + 1 : cr;
    const int32_t colLo = cc > 0 ? cc - 1 : cc, colHi = cc != L.lastCol ? cc + 1 : cc;
    int n = 0;
    for (int32_t rr = rowLo; rr <= rowHi; ++rr)
        for (int32_t ci = colLo; ci <= colHi; ++ci) {
            const int32_t k = 2 * (L.nCols * rr + ci);
            cand[n++] = Candidate{s.pointX[k], s.pointY[k], k};
            cand[n++] = Candidate{s.pointX[k + 1], s.pointY[k + 1], k + 1};
        }
    return n;
}

// One output pixel from its three nearest points (distances d, slots k).
inline void Paint(uint8_t *o, const uint8_t *colours, int32_t stride, int32_t planes, int32_t d1, int32_t d2,
                  int32_t d3, int32_t k1, int32_t k2, int32_t k3)
{
    const int32_t t = d2 - d1, u = d3 - d1;
    if (t > 15) {
        for (int32_t j = 0; j < planes; ++j) o[j] = colours[k1 + j * stride];
        return;
    }
    for (int32_t j = 0; j < planes; ++j) {
        int32_t v = ((16 - t) * colours[k2 + j * stride] + (t + 16) * colours[k1 + j * stride]) >> 5;
        if (u <= 15) v = ((16 - u) * colours[k3 + j * stride] + (u + 16) * v) >> 5;
        o[j] = uint8_t(v);
    }
}

// ---- The scalar renderer: row by row, in runs of at most four pixels.

bool RenderScalar(CellState &s, const Span &sp)
{
    const LatticeShape &L = s.shape;
    const int32_t c = s.cellSize;
    const int32_t planes = s.planeCount, stride = L.planeStride;
    const bool dots = s.kind == CellKind::dot;
    const int32_t startDistance = dots ? 8 * c : 64 * c;
    const int32_t startSlot = dots ? L.backgroundSlot : 0;
    const uint8_t *colours = s.colours;

    for (int32_t y = sp.top; y < sp.bottom; ++y) {
        if (!s.inDialog && !CellProgress(s, sp.right - sp.left)) return false;
        uint8_t *out = sp.out + int64_t(y - sp.top) * sp.rowStride;
        const int32_t py = 16 * y;
        for (int32_t x = sp.left; x < sp.right;) {
            const int32_t cc = x / c;
            // Short runs keep the bound below tight.
            const int32_t segmentEnd = std::min({sp.right, (cc + 1) * c, x + 4});
            Candidate cand[18];
            const int n = NeighbourPoints(s, cc, y / c, cand);
            // Points that cannot be among the three nearest of any pixel of
            // this run are passed over. The table's hypotenuse of a true
            // distance e (both in 1/16 pixel) is below e + 1 and never below
            // e x 249/250 - 1; the third smallest of the points' farthest
            // distances over the run, plus one, bounds every pixel's third
            // nearest from above, so a point whose nearest distance, so
            // lowered, still exceeds that bound never counts. The others
            // keep their order, and so the ties.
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
                Paint(out + int64_t(x - sp.left) * sp.columnStride, colours, stride, planes, d1, d2, d3, k1, k2, k3);
            }
        }
    }
    return true;
}

// ---- The eight-lane renderer.
//
// The area is walked block by block, a block being the pixels of one cell
// inside the tile, which all share the same neighbouring points, and each
// block piece by piece. Points that cannot be among any of the piece's
// pixels' three nearest are left out (by the bounds above, over the
// piece's rectangle), and the rest go into lanes. For each pixel every lane computes the table hypotenuse
// exactly as InlineHypot does:
//   - the index lo x 256 / hi comes from a single-precision division,
//     which is exact here: lo x 256 and hi are below 2^24, so both are
//     exact, and a quotient q + f (q <= 256, f >= 1/hi when not whole) is
//     farther from q + 1 than half a unit in the last place there, since
//     hi x (q + 1) <= lo x 256 + hi < 2^24; rounding never reaches q + 1;
//   - the table entry is sqrt(2^28 + 2^12 k^2) rounded to nearest, which
//     the correctly rounded single-precision square root reproduces for
//     every k (checked once against the table before first use);
//   - hi x entry >> 14 through 16-bit multiplies: the neighbouring cells
//     keep every offset below 3 cells, 14400 sixteenths, under 2^15.
// Each lane's key is distance x 32 + the point's place in the comparison
// order; the three smallest keys (all distinct) are the search's three
// nearest, ties included. The starting distance enters afterwards: a
// point counts only when strictly nearer than it.

__attribute__((target("avx2"))) inline uint32_t HorizontalMin(__m256i v)
{
    __m128i m = _mm_min_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(m));
}

// Blocks are worked in pieces of at most 4 x 4 pixels for crystals and
// 5 x 5 for dots (whose starting distance leaves out more points): sizes
// that mostly leave eight points or fewer to measure, one group of lanes,
// without sorting out the points too often.
constexpr int32_t kCrystalPiece = 4, kDotPiece = 5, kLargestPiece = 5;

// The neighbouring points of a block, eight to a group of lanes; lanes
// past the last point repeat the first.
struct Points {
    alignas(32) int32_t x[24];
    alignas(32) int32_t y[24];
    int32_t slot[24];
    int32_t count;
    // With four planes or fewer, each point's colour side by side, and
    // the starting slot's at kStartPlace.
    uint8_t colour[32][4];
};
constexpr int32_t kStartPlace = 31;

void GatherPoints(const CellState &s, int32_t cc, int32_t cr, int32_t startSlot, Points &pts)
{
    Candidate cand[18];
    const int n = NeighbourPoints(s, cc, cr, cand);
    for (int i = 0; i < 24; ++i) {
        const Candidate &p = cand[i < n ? i : 0];
        pts.x[i] = p.x;
        pts.y[i] = p.y;
        pts.slot[i] = p.slot;
    }
    pts.count = n;
    if (s.planeCount <= 4) {
        const int32_t stride = s.shape.planeStride;
        for (int32_t j = 0; j < s.planeCount; ++j) {
            for (int i = 0; i < n; ++i) pts.colour[i][j] = s.colours[cand[i].slot + j * stride];
            pts.colour[kStartPlace][j] = s.colours[startSlot + j * stride];
        }
    }
}

// The points that matter to a piece of a block, packed into lanes.
struct Lanes {
    alignas(32) int32_t x[32];
    alignas(32) int32_t y[32];
    alignas(32) int32_t tag[32];  // place in the comparison order; all ones for unused lanes
    const int32_t *slot;          // slot of the point at each place
    const uint8_t (*colour)[4];   // its colour, packed (four planes or fewer)
    int32_t vectors;              // groups of eight lanes in use
};

// For each set of lanes (a bit each), the numbers of those lanes in order.
struct PackTable {
    uint8_t lanes[256][8];
};
constexpr PackTable MakePackTable()
{
    PackTable t{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            if (mask & (1 << i)) t.lanes[mask][n++] = uint8_t(i);
    }
    return t;
}
constexpr PackTable kPackTable = MakePackTable();

// The lanes for the piece of pixels [x0, x1) x [y0, y1), from the block's
// points; start is the starting distance. All squares stay below 2^31:
// offsets within the neighbouring cells are below 2^15. Returns the slot
// that paints the whole piece, when there is one (and then leaves the
// lanes unset), or -1.
__attribute__((target("avx2"))) int32_t BuildLanes(const Points &pts, int32_t x0, int32_t x1, int32_t y0,
                                                   int32_t y1, int32_t start, int32_t startSlot, Lanes &lanes)
{
    const __m256i bl = _mm256_set1_epi32(16 * x0), br = _mm256_set1_epi32(16 * (x1 - 1));
    const __m256i bt = _mm256_set1_epi32(16 * y0), bb = _mm256_set1_epi32(16 * (y1 - 1));
    const __m256i zero = _mm256_setzero_si256(), count = _mm256_set1_epi32(pts.count);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i nearSq[3], farSq[3], valid[3];
    for (int v = 0; v < 3; ++v) {
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(pts.x + 8 * v));
        const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i *>(pts.y + 8 * v));
        // Distances to the piece's nearest and farthest columns and rows,
        // paired as 16-bit halves so that one multiply-add squares and sums.
        const __m256i nx = _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(bl, x), _mm256_sub_epi32(x, br)), zero);
        const __m256i ny = _mm256_max_epi32(_mm256_max_epi32(_mm256_sub_epi32(bt, y), _mm256_sub_epi32(y, bb)), zero);
        const __m256i fx = _mm256_max_epi32(_mm256_sub_epi32(x, bl), _mm256_sub_epi32(br, x));
        const __m256i fy = _mm256_max_epi32(_mm256_sub_epi32(y, bt), _mm256_sub_epi32(bb, y));
        const __m256i n = _mm256_or_si256(nx, _mm256_slli_epi32(ny, 16));
        const __m256i f = _mm256_or_si256(fx, _mm256_slli_epi32(fy, 16));
        valid[v] = _mm256_cmpgt_epi32(count, _mm256_add_epi32(lane, _mm256_set1_epi32(8 * v)));
        nearSq[v] = _mm256_madd_epi16(n, n);
        // Lanes past the last point take the largest value.
        farSq[v] = _mm256_or_si256(_mm256_madd_epi16(f, f), _mm256_andnot_si256(valid[v], _mm256_set1_epi32(-1)));
    }
    // A point nearest by a clear margin everywhere in the piece paints it
    // whole: its table distance is at most its farthest distance rounded
    // up (the hypotenuse being below e + 1), every other point's at least
    // 249 e / 250 - 1 of its nearest distance; when that is 16 or more
    // beyond, and so is the starting distance, no pixel blends.
    const uint32_t f1 = HorizontalMin(_mm256_min_epu32(_mm256_min_epu32(farSq[0], farSq[1]), farSq[2]));
    {
        const __m256i f1v = _mm256_set1_epi32(int32_t(f1));
        uint32_t at = 0;
        for (int v = 0; v < 3; ++v)
            at |= uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(farSq[v], f1v)))) << (8 * v);
        const int nearest = __builtin_ctz(at);
        const __m256i nearestV = _mm256_set1_epi32(nearest);
        __m256i others = _mm256_set1_epi32(-1);
        for (int v = 0; v < 3; ++v) {
            const __m256i left = _mm256_or_si256(
                _mm256_cmpeq_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(8 * v)), nearestV),
                _mm256_andnot_si256(valid[v], _mm256_set1_epi32(-1)));
            others = _mm256_min_epu32(others, _mm256_or_si256(nearSq[v], left));
        }
        const int64_t nearOther = HorizontalMin(others);
        const int64_t far = int64_t(std::ceil(std::sqrt(double(f1))));
        if (far + 16 <= start && 62001 * nearOther >= 62500 * (far + 17) * (far + 17)) return pts.slot[nearest];
    }
    // The third smallest farthest distance (squared). Taking out every lane
    // equal to the minimum can only raise it, which loosens the bound.
    uint32_t f3 = 0;
    for (int i = 0; i < 3; ++i) {
        f3 = HorizontalMin(_mm256_min_epu32(_mm256_min_epu32(farSq[0], farSq[1]), farSq[2]));
        const __m256i fv = _mm256_set1_epi32(int32_t(f3));
        for (int v = 0; v < 3; ++v) farSq[v] = _mm256_or_si256(farSq[v], _mm256_cmpeq_epi32(farSq[v], fv));
    }
    // Every pixel's third nearest is at most `bound`: the starting
    // distance, and (the hypotenuse being below e + 1) the third smallest
    // farthest distance rounded up. A point whose table distance must
    // exceed it, 249 e > 250 (bound + 1), never counts.
    int64_t bound = start;
    if (f3 < 0x80000000u) bound = std::min<int64_t>(bound, int64_t(std::ceil(std::sqrt(double(f3)))) + 1);
    const int64_t limit = std::min<int64_t>(62500 * (bound + 1) * (bound + 1) / 62001, INT32_MAX);
    const __m256i limitV = _mm256_set1_epi32(int32_t(limit));
    int m = 0;
    for (int v = 0; v < 3; ++v) {
        const __m256i keep = _mm256_andnot_si256(_mm256_cmpgt_epi32(nearSq[v], limitV), valid[v]);
        const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(keep));
        const __m256i order = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kPackTable.lanes[mask])));
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(pts.x + 8 * v));
        const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i *>(pts.y + 8 * v));
        const __m256i tag = _mm256_add_epi32(lane, _mm256_set1_epi32(8 * v));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes.x + m), _mm256_permutevar8x32_epi32(x, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes.y + m), _mm256_permutevar8x32_epi32(y, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes.tag + m), _mm256_permutevar8x32_epi32(tag, order));
        m += __builtin_popcount(unsigned(mask));
    }
    // No point near enough (dots far apart): the starting slot everywhere.
    if (m == 0) return startSlot;
    lanes.vectors = (m + 7) / 8;
    lanes.slot = pts.slot;
    lanes.colour = pts.colour;
    // Unused lanes measure the first point again, to keep their arithmetic
    // in range, and are never chosen.
    for (int i = m; i < 8 * lanes.vectors; ++i) {
        lanes.x[i] = lanes.x[0];
        lanes.y[i] = lanes.y[0];
        lanes.tag[i] = -1;
    }
    return -1;
}

struct PaintContext {
    const uint8_t *colours;
    int32_t stride, planes, start, startSlot;
};

// A piece of w x h pixels in one point's colour.
void FillPiece(uint8_t *out, const PaintContext &p, int32_t slot, int32_t w, int32_t h, int32_t rowStride,
               int32_t columnStride)
{
    const uint8_t *colour = p.colours + slot;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *o = out + int64_t(y) * rowStride;
        for (int32_t x = 0; x < w; ++x, o += columnStride)
            for (int32_t j = 0; j < p.planes; ++j) o[j] = colour[j * p.stride];
    }
}

// The three smallest keys: the distance and slot of each, the starting
// distance standing in where no point is strictly nearer.
inline void PaintFromKeys(uint8_t *o, const PaintContext &p, const Lanes &lanes, uint32_t r1, uint32_t r2,
                          uint32_t r3)
{
    int32_t d[3], k[3];
    const uint32_t r[3] = {r1, r2, r3};
    for (int i = 0; i < 3; ++i) {
        const uint32_t h = r[i] >> 5;
        if (h < uint32_t(p.start)) {
            d[i] = int32_t(h);
            k[i] = lanes.slot[r[i] & 31];
        } else {
            d[i] = p.start;
            k[i] = p.startSlot;
        }
    }
    Paint(o, p.colours, p.stride, p.planes, d[0], d[1], d[2], k[0], k[1], k[2]);
}


// PaintFromKeys for kPlanes planes (1 to 4) from the packed colours.
template <int kPlanes>
inline void PaintPackedFromKeys(uint8_t *o, int32_t start, const Lanes &lanes, const uint32_t *r)
{
    int32_t d[3];
    const uint8_t *c[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t h = r[i] >> 5;
        const bool point = h < uint32_t(start);
        d[i] = point ? int32_t(h) : start;
        c[i] = lanes.colour[point ? r[i] & 31 : kStartPlace];
    }
    const int32_t t = d[1] - d[0], u = d[2] - d[0];
    // Blending a colour with itself gives it back exactly: the background
    // between dots, where all three are the starting slot, is copied.
    if (t > 15 || (c[1] == c[0] && (u > 15 || c[2] == c[0]))) {
        for (int j = 0; j < kPlanes; ++j) o[j] = c[0][j];
        return;
    }
    for (int j = 0; j < kPlanes; ++j) {
        int32_t v = ((16 - t) * c[1][j] + (t + 16) * c[0][j]) >> 5;
        if (u <= 15) v = ((16 - u) * c[2][j] + (u + 16) * v) >> 5;
        o[j] = uint8_t(v);
    }
}

template <int kPlanes>
void PaintPiece(const uint32_t (*keys)[4], const PaintContext &p, const Lanes &lanes, int32_t w, int32_t h,
                uint8_t *out, int32_t rowStride, int32_t columnStride)
{
    for (int32_t y = 0, i = 0; y < h; ++y) {
        uint8_t *o = out + int64_t(y) * rowStride;
        for (int32_t x = 0; x < w; ++x, ++i, o += columnStride) {
            if (kPlanes > 0)
                PaintPackedFromKeys<kPlanes>(o, p.start, lanes, keys[i]);
            else
                PaintFromKeys(o, p, lanes, keys[i][0], keys[i][1], keys[i][2]);
        }
    }
}

// InlineHypot of eight offsets (|dx|, |dy| below 2^15).
__attribute__((target("avx2"))) inline __m256i HypotLanes(__m256i ax, __m256i ay)
{
    const __m256i lo = _mm256_min_epi32(ax, ay), hi = _mm256_max_epi32(ax, ay);
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(lo, 8)),
                                   _mm256_cvtepi32_ps(_mm256_max_epi32(hi, _mm256_set1_epi32(1))));
    const __m256i k = _mm256_cvttps_epi32(q);
    const __m256i n = _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(k, k), 12), _mm256_set1_epi32(1 << 28));
    const __m256i entry = _mm256_cvtps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
    return _mm256_srli_epi32(_mm256_madd_epi16(hi, entry), 14);
}

// Four keys in ascending order from a bitonic four (rising then falling,
// or the reverse): compare lanes two apart, then neighbours.
__attribute__((target("avx2"))) inline __m128i SortBitonicFour(__m128i m)
{
    __m128i t = _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2));
    m = _mm_blend_epi32(_mm_min_epu32(m, t), _mm_max_epu32(m, t), 0xC);
    t = _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_blend_epi32(_mm_min_epu32(m, t), _mm_max_epu32(m, t), 0xA);
}

// The four smallest of two ascending fours, ascending: each lane of one
// against the mirror lane of the other leaves the four smallest as a
// bitonic four.
__attribute__((target("avx2"))) inline __m128i MergeFours(__m128i a, __m128i b)
{
    return SortBitonicFour(_mm_min_epu32(a, _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3))));
}

// The four smallest of eight keys, ascending: each half sorted by the
// network (0,1)(2,3), (0,2)(1,3), (1,2), then the halves merged.
__attribute__((target("avx2"))) inline __m128i SmallestFour(__m256i v)
{
    __m256i s = _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm256_blend_epi32(_mm256_min_epu32(v, s), _mm256_max_epu32(v, s), 0xAA);
    s = _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
    v = _mm256_blend_epi32(_mm256_min_epu32(v, s), _mm256_max_epu32(v, s), 0xCC);
    s = _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
    v = _mm256_blend_epi32(_mm256_min_epu32(v, s), _mm256_max_epu32(v, s), 0x44);
    return MergeFours(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

template <int kVectors>
__attribute__((target("avx2"))) void RenderBlockAVX2(const Lanes &lanes, const PaintContext &p, int32_t x0,
                                                     int32_t x1, int32_t y0, int32_t y1, uint8_t *out,
                                                     int32_t rowStride, int32_t columnStride)
{
    __m256i cx[kVectors], cy[kVectors], tag[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        cx[v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes.x + 8 * v));
        cy[v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes.y + 8 * v));
        tag[v] = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes.tag + 8 * v));
    }
    // First every pixel's three smallest keys, then the painting: the
    // painting branches on the distances, and kept apart from the lanes'
    // work it does not hold up the next pixels' measuring.
    alignas(16) uint32_t keys[kLargestPiece * kLargestPiece][4];
    int32_t i = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const __m256i py = _mm256_set1_epi32(16 * y);
        __m256i ay[kVectors];
        for (int v = 0; v < kVectors; ++v) ay[v] = _mm256_abs_epi32(_mm256_sub_epi32(cy[v], py));
        for (int32_t x = x0; x < x1; ++x, ++i) {
            const __m256i px = _mm256_set1_epi32(16 * x);
            __m256i key[kVectors];
            for (int v = 0; v < kVectors; ++v) {
                const __m256i h = HypotLanes(_mm256_abs_epi32(_mm256_sub_epi32(cx[v], px)), ay[v]);
                // Unused lanes carry all ones, the largest key.
                key[v] = _mm256_or_si256(_mm256_slli_epi32(h, 5), tag[v]);
            }
            __m128i smallest = SmallestFour(key[0]);
            for (int v = 1; v < kVectors; ++v) smallest = MergeFours(smallest, SmallestFour(key[v]));
            _mm_store_si128(reinterpret_cast<__m128i *>(keys[i]), smallest);
        }
    }
    switch (p.planes) {
    case 1: PaintPiece<1>(keys, p, lanes, x1 - x0, y1 - y0, out, rowStride, columnStride); break;
    case 2: PaintPiece<2>(keys, p, lanes, x1 - x0, y1 - y0, out, rowStride, columnStride); break;
    case 3: PaintPiece<3>(keys, p, lanes, x1 - x0, y1 - y0, out, rowStride, columnStride); break;
    case 4: PaintPiece<4>(keys, p, lanes, x1 - x0, y1 - y0, out, rowStride, columnStride); break;
    default: PaintPiece<0>(keys, p, lanes, x1 - x0, y1 - y0, out, rowStride, columnStride); break;
    }
}

bool HaveAVX2()
{
    static const bool avx2 = ridedu::cpu::Active(ridedu::cpu::Feature::AVX2);
    return avx2;
}

// The lanes' table entries against the host's table, every index.
__attribute__((target("avx2"))) bool LaneHypotMatchesTable()
{
    for (int32_t k0 = 0; k0 <= 256; k0 += 8) {
        alignas(32) int32_t got[8];
        // hi = 16384 and lo = k x 64 give index k and distance entry k.
        const __m256i k = _mm256_add_epi32(_mm256_set1_epi32(k0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_store_si256(reinterpret_cast<__m256i *>(got),
                           HypotLanes(_mm256_set1_epi32(16384), _mm256_slli_epi32(k, 6)));
        for (int32_t i = 0; i < 8 && k0 + i <= 256; ++i)
            if (got[i] != HypotTable[k0 + i]) return false;
    }
    return true;
}

bool VectorRendererUsable()
{
    if (!HaveAVX2()) return false;
    static const bool matches = LaneHypotMatchesTable();
    return matches;
}

bool RenderVector(CellState &s, const Span &sp)
{
    const LatticeShape &L = s.shape;
    const int32_t c = s.cellSize;
    const bool dots = s.kind == CellKind::dot;
    const PaintContext p{s.colours, L.planeStride, s.planeCount, dots ? 8 * c : 64 * c,
                         dots ? L.backgroundSlot : 0};
    const int32_t piece = dots ? kDotPiece : kCrystalPiece;
    for (int32_t cr = sp.top / c; cr * c < sp.bottom; ++cr) {
        const int32_t y0 = std::max(sp.top, cr * c), y1 = std::min(sp.bottom, (cr + 1) * c);
        if (!s.inDialog)
            for (int32_t y = y0; y < y1; ++y)
                if (!CellProgress(s, sp.right - sp.left)) return false;
        for (int32_t cc = sp.left / c; cc * c < sp.right; ++cc) {
            const int32_t x0 = std::max(sp.left, cc * c), x1 = std::min(sp.right, (cc + 1) * c);
            Points pts;
            GatherPoints(s, cc, cr, p.startSlot, pts);
            for (int32_t by = y0; by < y1; by += piece)
                for (int32_t bx = x0; bx < x1; bx += piece) {
                    const int32_t bx1 = std::min(x1, bx + piece), by1 = std::min(y1, by + piece);
                    Lanes lanes;
                    const int32_t sole = BuildLanes(pts, bx, bx1, by, by1, p.start, p.startSlot, lanes);
                    uint8_t *out =
                        sp.out + int64_t(by - sp.top) * sp.rowStride + int64_t(bx - sp.left) * sp.columnStride;
                    if (sole >= 0) {
                        FillPiece(out, p, sole, bx1 - bx, by1 - by, sp.rowStride, sp.columnStride);
                        continue;
                    }
                    switch (lanes.vectors) {
                    case 1: RenderBlockAVX2<1>(lanes, p, bx, bx1, by, by1, out, sp.rowStride, sp.columnStride); break;
                    case 2: RenderBlockAVX2<2>(lanes, p, bx, bx1, by, by1, out, sp.rowStride, sp.columnStride); break;
                    default:
                        RenderBlockAVX2<3>(lanes, p, bx, bx1, by, by1, out, sp.rowStride, sp.columnStride);
                        break;
                    }
                }
        }
    }
    return true;
}

}  // namespace

void SetRenderPath(RenderPath path) { gRenderPath = path; }

bool VectorRenderAvailable() { return VectorRendererUsable(); }

__attribute__((target("avx2"))) void LaneHypot(const int32_t ax[8], const int32_t ay[8], int32_t h[8])
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(h),
                        HypotLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(ax)),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ay))));
}

void doFilterRect(CellState &s)
{
    FilterRecord *r = s.record;
    if (!r->dstPixels || !s.colours) return;
    // Rows and columns count from the lattice's own top-left, the preview
    // crop's included.
    Span sp;
    sp.top = std::max<int32_t>(r->dstRect.top, s.area.top) - s.area.top;
    sp.bottom = std::min<int32_t>(r->dstRect.bottom, s.area.bottom) - s.area.top;
    sp.left = std::max<int32_t>(r->dstRect.left, s.area.left) - s.area.left;
    sp.right = std::min<int32_t>(r->dstRect.right, s.area.right) - s.area.left;
    sp.columnStride = r->dstColumnStride ? r->dstColumnStride : s.planeCount;
    sp.rowStride = r->dstRowStride;
    if (sp.top < sp.bottom && sp.left < sp.right) {
        sp.out = static_cast<uint8_t *>(r->dstPixels) +
                 int64_t(sp.top + s.area.top - r->dstRect.top) * r->dstRowStride +
                 int64_t(sp.left + s.area.left - r->dstRect.left) * sp.columnStride;
        const bool vector = gRenderPath != RenderPath::scalar && VectorRendererUsable();
        if (!(vector ? RenderVector(s, sp) : RenderScalar(s, sp))) return;
    }
    if (s.inDialog) {
        InitCursor();
        return;
    }
    NextCellTile(s);
}

}  // namespace pixelate
