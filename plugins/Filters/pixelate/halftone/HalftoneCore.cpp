// The halftone screen's arithmetic (HalftoneCore.h).
#include "HalftoneCore.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "ridedu/os/FixMath.h"

namespace halftone {

// ---- Dot images -----------------------------------------------------------

Fixed FixSqrt(Fixed v)
{
    if (v <= 0) return 0;
    const int64_t square = int64_t(v) << 16;  // the root of this, in Fixed units
    // Start just above the root (the float estimate rounded up, plus one):
    // Newton steps from above come down to it, here in one or two steps.
    int64_t y = int64_t(std::ceil(std::sqrt(double(square)))) + 1;
    for (int guard = 0; guard < 64; ++guard) {
        const int64_t next = (y + square / y) / 2;
        const int64_t change = next > y ? next - y : y - next;
        y = next;
        if (change < 3 || y <= 0) break;
    }
    return Fixed(y > 0 ? y : 0);
}

namespace {

// The circle's height above the row `row` at x, limited to one cell: how
// much of the cell's column at x the circle covers (Fixed, 0..1).
Fixed CellHeight(int64_t R2, Fixed x, int32_t row)
{
    const int64_t x2 = (int64_t(x) * x) >> 16;
    if (x2 >= R2) return 0;
    const Fixed h = FixSqrt(Fixed(R2 - x2)) - (row << 16);
    return std::clamp<Fixed>(h, 0, 0x10000);
}

int64_t SquareOf(Fixed R) { return (int64_t(R) * R) >> 16; }

}  // namespace

Fixed trapzd(Fixed R, int32_t col, int32_t row, int n, Fixed previous)
{
    const int64_t R2 = SquareOf(R);
    const Fixed a = col << 16;
    if (n <= 1) return (CellHeight(R2, a, row) + CellHeight(R2, a + 0x10000, row)) / 2;
    // 2^(n-2) new points, midway between the ones of the estimates before.
    const int64_t points = int64_t(1) << (n - 2);
    int64_t sum = 0;
    for (int64_t k = 0; k < points; ++k) {
        const Fixed x = a + Fixed(((2 * k + 1) << 16) / (2 * points));
        sum += CellHeight(R2, x, row);
    }
    return Fixed((int64_t(previous) + sum / points) / 2);
}

Fixed qtrap(Fixed R, int32_t col, int32_t row)
{
    Fixed s = 0, before = 0;
    for (int n = 1; n <= 21; ++n) {
        s = trapzd(R, col, row, n, s);
        // Five estimates first (17 points): an edge that passes between
        // the first few points could otherwise pass unseen.
        if (n >= 5 && std::abs(s - before) <= 130) break;
        before = s;
    }
    return s;
}

void calccirc(uint8_t *dot, int32_t maxrad, Fixed R)
{
    const int32_t maxdiam = 2 * maxrad;
    const int64_t R2 = SquareOf(std::max<Fixed>(R, 0));
    for (int32_t row = 0; row < maxrad; ++row)
        for (int32_t col = 0; col < maxrad; ++col) {
            Fixed cover;
            const int64_t nearest = int64_t(row) * row + int64_t(col) * col;
            const int64_t farthest = int64_t(row + 1) * (row + 1) + int64_t(col + 1) * (col + 1);
            if ((nearest << 16) >= R2)
                cover = 0;
            else if ((farthest << 16) <= R2)
                cover = 0x10000;
            else
                cover = std::clamp<Fixed>(qtrap(R, col, row), 0, 0x10000);
            const uint8_t value = uint8_t(255 - ((255 * int64_t(cover) + 0x8000) >> 16));
            const int32_t below = maxrad + row, above = maxrad - 1 - row;
            const int32_t right = maxrad + col, left = maxrad - 1 - col;
            dot[below * maxdiam + right] = value;
            dot[below * maxdiam + left] = value;
            dot[above * maxdiam + right] = value;
            dot[above * maxdiam + left] = value;
        }
}

int32_t DotReach(int32_t maxrad, Fixed circ)
{
    const Fixed R = FixMul(maxrad << 16, std::max<Fixed>(circ, 0));
    return std::min<int32_t>(maxrad, (R + 0xFFFF) >> 16);
}

// ---- Screen lattices --------------------------------------------------------

Lattice MakeLattice(int32_t width, int32_t height, int32_t maxrad)
{
    Lattice l;
    l.width = width;
    l.height = height;
    l.maxrad = maxrad;
    l.a = std::sqrt(double(width) * width / 4.0 + double(height) * height / 4.0);
    l.step = FixMul(maxrad << 16, 92682) / 65536.0;
    l.count = l.step > 0 ? int32_t(std::floor(2 * l.a / l.step)) + 1 : 0;
    return l;
}

Rotation RotationFor(int16_t degrees)
{
    const Fixed t = FixMul(int32_t(degrees) * 65536, 1144);
    return Rotation{Frac2X(FracSin(t)), Frac2X(FracCos(t))};
}

namespace {

// Narrows [jlo, jhi] to the indices j whose p + (j x step - a) q may lie
// in [lo, hi), with one index to spare on each side.
void Narrow(const Lattice &l, double p, double q, double lo, double hi, int64_t &jlo, int64_t &jhi)
{
    if (std::fabs(q) < 1e-12) {
        if (p < lo - 1 || p > hi + 1) jhi = jlo - 1;
        return;
    }
    double v1 = (lo - p) / q, v2 = (hi - p) / q;
    if (v1 > v2) std::swap(v1, v2);
    const double j1 = std::floor((v1 + l.a) / l.step) - 1, j2 = std::ceil((v2 + l.a) / l.step) + 1;
    if (j1 > double(jlo)) jlo = j1 > double(jhi) ? jhi + 1 : int64_t(j1);
    if (j2 < double(jhi)) jhi = j2 < double(jlo) ? jlo - 1 : int64_t(j2);
}

// Rounded half up, as FixRound does, to 32 bits (positions stay far inside).
int32_t RoundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

}  // namespace

bool WalkPlane(const Lattice &l, const Rotation &r, const std::function<void(int32_t, int32_t)> &keep,
               const std::function<bool(int32_t)> &line)
{
    const int32_t lo = 1 - l.maxrad;  // kept: lo <= col <= width + maxrad - 1, the same for rows
    const double xlo = lo - 0.5, xhi = l.width + l.maxrad - 0.5;
    const double ylo = lo - 0.5, yhi = l.height + l.maxrad - 0.5;
    for (int32_t i = 0; i < l.count; ++i) {
        // x = X0 - v s and y = Y0 + v c along the line of index i.
        const double u = double(i) * l.step - l.a;
        const double X0 = l.width / 2.0 + u * r.c, Y0 = l.height / 2.0 + u * r.s;
        int64_t jlo = 0, jhi = int64_t(l.count) - 1;
        Narrow(l, X0, -r.s, xlo, xhi, jlo, jhi);
        Narrow(l, Y0, r.c, ylo, yhi, jlo, jhi);
        for (int64_t j = std::max<int64_t>(jlo, 0); j <= std::min<int64_t>(jhi, l.count - 1); ++j) {
            double x, y;
            CenterAt(l, r, i, int32_t(j), x, y);
            const int32_t col = RoundHalfUp(x), row = RoundHalfUp(y);
            if (col >= lo && col < l.width + l.maxrad && row >= lo && row < l.height + l.maxrad) keep(col, row);
        }
        if (line && !line(i)) return false;
    }
    return true;
}

int64_t CountCenters(const Lattice &l, const int16_t *angles, int32_t planes)
{
    int64_t n = 0;
    for (int32_t p = 0; p < planes; ++p)
        WalkPlane(l, RotationFor(angles[p]), [&](int32_t, int32_t) { ++n; }, nullptr);
    return n;
}

bool qcksrt(Center *c, int64_t n, const std::function<bool()> &poll)
{
    constexpr int64_t kSmall = 7;
    int64_t stack[2 * 64];
    int top = 0;
    int64_t l = 0, ir = n - 1;
    int32_t b = 0;
    int64_t partitions = 0;
    for (;;) {
        if (ir - l < kSmall) {
            for (int64_t k = l + 1; k <= ir; ++k) {
                const Center v = c[k];
                int64_t m = k - 1;
                while (m >= l && c[m].row > v.row) {
                    c[m + 1] = c[m];
                    --m;
                }
                c[m + 1] = v;
            }
            if (top == 0) return true;
            ir = stack[--top];
            l = stack[--top];
            continue;
        }
        b = (b * 211 + 1663) % 7875;
        const int64_t q = l + (ir - l + 1) * b / 7875;
        const Center pivot = c[q];
        c[q] = c[l];
        // A hole walks between the two ends: everything left of i is at
        // most the pivot's row, everything right of j at least.
        int64_t i = l, j = ir;
        for (;;) {
            while (j > i && pivot.row < c[j].row) --j;
            if (j <= i) break;
            c[i++] = c[j];
            while (i < j && c[i].row < pivot.row) ++i;
            if (i >= j) {
                i = j;
                break;
            }
            c[j--] = c[i];
        }
        c[i] = pivot;
        // The larger side waits on the stack; the smaller is done next, so
        // the stack never holds more than log2(n) pairs.
        if (ir - i >= i - l) {
            stack[top++] = i + 1;
            stack[top++] = ir;
            ir = i - 1;
        } else {
            stack[top++] = l;
            stack[top++] = i - 1;
            l = i + 1;
        }
        if (++partitions % 32 == 0 && poll && !poll()) return false;
    }
}

// ---- Drawing ----------------------------------------------------------------

namespace {

template <int kStride>
uint32_t SumRow(const uint8_t *p, int32_t n, int32_t stride)
{
    const int32_t s = kStride ? kStride : stride;
    uint32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += p[int64_t(k) * s];
    return sum;
}

// Side by side samples, eight at a time (SSE2 is part of x86-64).
template <>
uint32_t SumRow<1>(const uint8_t *p, int32_t n, int32_t)
{
    int32_t k = 0;
    __m128i acc = _mm_setzero_si128();
    for (; k + 8 <= n; k += 8)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + k)),
                                              _mm_setzero_si128()));
    uint32_t sum = uint32_t(_mm_cvtsi128_si32(acc));
    for (; k < n; ++k) sum += p[k];
    return sum;
}

inline uint8_t Darken(uint8_t out, uint32_t d) { return d == 255 ? out : uint8_t((out * d) >> 8); }

template <int kStride>
void DrawRow(uint8_t *o, const uint8_t *d, int32_t n, int32_t stride)
{
    const int32_t s = kStride ? kStride : stride;
    for (int32_t k = 0; k < n; ++k) o[int64_t(k) * s] = Darken(o[int64_t(k) * s], d[k]);
}

template <>
void DrawRow<1>(uint8_t *o, const uint8_t *d, int32_t n, int32_t)
{
    int32_t k = 0;
    const __m128i zero = _mm_setzero_si128(), white = _mm_set1_epi8(char(-1));
    for (; k + 8 <= n; k += 8) {
        const __m128i ov = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(o + k));
        const __m128i dv = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(d + k));
        const __m128i product = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(ov, zero), _mm_unpacklo_epi8(dv, zero)), 8);
        const __m128i darker = _mm_packus_epi16(product, zero);
        const __m128i keep = _mm_cmpeq_epi8(dv, white);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + k),
                         _mm_or_si128(_mm_and_si128(keep, ov), _mm_andnot_si128(keep, darker)));
    }
    for (; k < n; ++k) o[k] = Darken(o[k], d[k]);
}

// The part of the square [centre - reach, centre + reach) inside the band.
struct Clip {
    int32_t top, bottom, left, right;
    bool empty() const { return top >= bottom || left >= right; }
};
Clip ClipSquare(const BandGeometry &band, int32_t reach, int32_t col, int32_t row)
{
    return Clip{std::max(row - reach, band.top), std::min(row + reach, band.bottom), std::max(col - reach, 0),
                std::min(col + reach, band.width)};
}

}  // namespace

uint8_t MeanUnder(const PlaneView &in, const BandGeometry &band, int32_t maxrad, int32_t col, int32_t row)
{
    const Clip c = ClipSquare(band, maxrad, col, row);
    if (c.empty()) return 255;
    const int32_t n = c.right - c.left;
    uint64_t sum = 0;
    for (int32_t y = c.top; y < c.bottom; ++y) {
        const uint8_t *p = in.base + int64_t(y - band.top) * in.rowStride + int64_t(c.left) * in.colStride;
        switch (in.colStride) {
        case 1: sum += SumRow<1>(p, n, 1); break;
        case 3: sum += SumRow<3>(p, n, 3); break;
        case 4: sum += SumRow<4>(p, n, 4); break;
        default: sum += SumRow<0>(p, n, in.colStride); break;
        }
    }
    const uint64_t count = uint64_t(c.bottom - c.top) * uint64_t(n);
    return uint8_t((sum + count / 2) / count);
}

void DrawDot(const PlaneView &out, const BandGeometry &band, int32_t maxrad, int32_t reach, const uint8_t *dot,
             int32_t col, int32_t row)
{
    const Clip c = ClipSquare(band, reach, col, row);
    if (c.empty()) return;
    const int32_t maxdiam = 2 * maxrad, n = c.right - c.left;
    for (int32_t y = c.top; y < c.bottom; ++y) {
        uint8_t *o = out.base + int64_t(y - band.top) * out.rowStride + int64_t(c.left) * out.colStride;
        const uint8_t *d = dot + int64_t(y - row + maxrad) * maxdiam + (c.left - col + maxrad);
        switch (out.colStride) {
        case 1: DrawRow<1>(o, d, n, 1); break;
        case 3: DrawRow<3>(o, d, n, 3); break;
        case 4: DrawRow<4>(o, d, n, 4); break;
        default: DrawRow<0>(o, d, n, out.colStride); break;
        }
    }
}

}  // namespace halftone
