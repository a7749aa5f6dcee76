#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "testsupport/ScopedEnv.h"
#include "utils/Interpolate.h"

namespace {

// A plane of bytes addressed as data[v * rowStride + h * colStride].
struct Plane {
    int32_t height = 0, width = 0, rowStride = 0, colStride = 1;
    std::vector<uint8_t> data;

    Plane(int32_t h, int32_t w, int32_t colStep = 1, int32_t padding = 0)
        : height(h), width(w), rowStride(w * colStep + padding), colStride(colStep),
          data(size_t(h) * size_t(w * colStep + padding))
    {
    }
    uint8_t &at(int32_t v, int32_t h) { return data[size_t(v) * rowStride + size_t(h) * colStride]; }
    uint8_t at(int32_t v, int32_t h) const { return data[size_t(v) * rowStride + size_t(h) * colStride]; }
};

struct Box {
    int32_t minV, maxV, minH, maxH;
};

Plane NoisePlane(int32_t h, int32_t w, uint32_t seed)
{
    Plane p(h, w);
    std::mt19937 rng(seed);
    for (auto &b : p.data) b = uint8_t(rng());
    return p;
}

// Floating-point reference with the routine's documented clamping: the
// position is clamped to the centres of the box's edge pixels, then every
// tap index into the box.
double ClampedPosition(Fixed p, int32_t min, int32_t max)
{
    double lo = double(min), hi = double(max) - 1.0;
    double x = double(p) / 65536.0;
    return x < lo ? lo : (x > hi ? hi : x);
}

int32_t ClampIndex(int64_t i, int32_t min, int32_t max)
{
    return int32_t(i < min ? min : (i > max - 1 ? max - 1 : i));
}

double CatmullRom(double x)
{
    x = std::fabs(x);
    if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

uint8_t RoundToByte(double x)
{
    x = std::floor(x + 0.5);
    return uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x));
}

// Samples with `tap(v, h)`; the 1D case passes a constant row.
template <typename Tap>
uint8_t Reference(int16_t method, double y, double x, const Box &b, Tap tap)
{
    if (method == kInterpolateNearest)
        return tap(ClampIndex(int64_t(std::floor(y + 0.5)), b.minV, b.maxV),
                   ClampIndex(int64_t(std::floor(x + 0.5)), b.minH, b.maxH));
    int64_t iv = int64_t(std::floor(y)), ih = int64_t(std::floor(x));
    double fv = y - double(iv), fh = x - double(ih);
    double sum = 0;
    if (method == kInterpolateBicubic) {
        for (int j = -1; j <= 2; ++j)
            for (int i = -1; i <= 2; ++i)
                sum += CatmullRom(fv - j) * CatmullRom(fh - i) *
                       tap(ClampIndex(iv + j, b.minV, b.maxV), ClampIndex(ih + i, b.minH, b.maxH));
    } else {
        for (int j = 0; j <= 1; ++j)
            for (int i = 0; i <= 1; ++i)
                sum += (j ? fv : 1 - fv) * (i ? fh : 1 - fh) *
                       tap(ClampIndex(iv + j, b.minV, b.maxV), ClampIndex(ih + i, b.minH, b.maxH));
    }
    return RoundToByte(sum);
}

uint8_t Reference2D(const Plane &src, const Box &b, int16_t method, CoordPair p)
{
    return Reference(method, ClampedPosition(p.v, b.minV, b.maxV), ClampedPosition(p.h, b.minH, b.maxH), b,
                     [&](int32_t v, int32_t h) { return double(src.at(v, h)); });
}

uint8_t Reference1D(const Plane &src, int32_t row, int32_t minH, int32_t maxH, int16_t method, Fixed h)
{
    Box b{0, 1, minH, maxH};
    return Reference(method, 0.0, ClampedPosition(h, minH, maxH), b,
                     [&](int32_t, int32_t c) { return double(src.at(row, c)); });
}

std::vector<uint8_t> Run2D(const Plane &src, const Box &b, int16_t method, const std::vector<CoordPair> &pairs,
                           int32_t rows, int32_t cols)
{
    std::vector<uint8_t> out(size_t(rows) * size_t(cols), 0);
    Interpolate2D(nullptr, pairs.data(), src.data.data(), out.data(), rows, cols, src.rowStride, src.colStride, cols,
                  1, b.minV, b.maxV, b.minH, b.maxH, method);
    return out;
}

const Fixed kHostile[] = {INT32_MIN, INT32_MIN + 1, -0x7FFF8000, -65536, -1, 0x7FFF8000, INT32_MAX - 1, INT32_MAX};

struct MethodCase {
    int16_t method;
    int tolerance;  // allowed distance from the double-precision reference
};
const MethodCase kMethods[] = {
    {kInterpolateNearest, 0},
    {kInterpolateBilinear, 0},
    {kInterpolateBicubic, 1},
};

TEST(Interpolate2DTest, MatchesDoublePrecisionReference)
{
    const Plane src = NoisePlane(37, 53, 1);
    const Box box{3, 30, 5, 50};
    std::mt19937 rng(7);
    const int32_t rows = 40, cols = 50;
    std::vector<CoordPair> pairs(size_t(rows) * cols);
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Mostly inside the box with random fractions, some beyond every
        // edge, some on exact halves, a few hostile values.
        Fixed v = Fixed(std::uniform_int_distribution<int32_t>(-6 << 16, 42 << 16)(rng));
        Fixed h = Fixed(std::uniform_int_distribution<int32_t>(-6 << 16, 60 << 16)(rng));
        if (i % 7 == 0) v = (v & ~0xFFFF) | 0x8000;
        if (i % 5 == 0) h = (h & ~0xFFFF) | 0x8000;
        if (i % 97 == 0) v = kHostile[(i / 97) % std::size(kHostile)];
        pairs[i] = CoordPair{v, h};
    }
    for (const MethodCase &m : kMethods) {
        SCOPED_TRACE(m.method);
        std::vector<uint8_t> out = Run2D(src, box, m.method, pairs, rows, cols);
        size_t inexact = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            int expected = Reference2D(src, box, m.method, pairs[i]);
            ASSERT_LE(std::abs(int(out[i]) - expected), m.tolerance)
                << "pair " << i << " v=" << pairs[i].v << " h=" << pairs[i].h;
            inexact += out[i] != expected;
        }
        // Integer weights may only tip a rounding now and then, never bias
        // the results.
        EXPECT_LE(inexact * 100, pairs.size());
    }
}

TEST(Interpolate2DTest, HandComputedValues)
{
    Plane src(2, 4);
    const uint8_t values[] = {0, 255, 0, 0, 100, 50, 255, 255};
    std::copy(std::begin(values), std::end(values), src.data.begin());
    const Box box{0, 2, 0, 4};
    struct Case {
        int16_t method;
        Fixed v, h;
        uint8_t expected;
    };
    const Case cases[] = {
        {kInterpolateBilinear, 0x8000, 0x8000, 101},   // (0 + 255 + 100 + 50) / 4 = 101.25
        {kInterpolateBilinear, 0, 0x8000, 128},        // 127.5 rounds up
        {kInterpolateBilinear, 0x4000, 0, 25},         // 100 / 4
        {kInterpolateNearest, 0x7FFF, 0x7FFF, 0},      // rounds down to (0, 0)
        {kInterpolateNearest, 0x8000, 0x8000, 50},     // halves round up to (1, 1)
        {kInterpolateNearest, 0x7FFF, 0x18000, 0},     // (0, 2)
        // Catmull-Rom at a half: weights -1/16, 9/16, 9/16, -1/16.
        {kInterpolateBicubic, 0x10000, 0x18000, 149},  // 100, 50, 255, 255 -> 149.375
        {kInterpolateBicubic, 0, 0x8000, 143},         // 0 (edge), 0, 255, 0 -> 143.4375
        {kInterpolateBicubic, 0, 0x28000, 0},          // 255, 0, 0, 0 (edge) -> -15.9 clamps to 0
        {kInterpolateBicubic, 0x10000, 0x28000, 255},  // 50, 255, 255, 255 (edge) -> 267.8 clamps to 255
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out = Run2D(src, box, c.method, {CoordPair{c.v, c.h}}, 1, 1);
        EXPECT_EQ(out[0], c.expected) << "method " << c.method << " v=" << c.v << " h=" << c.h;
    }
}

TEST(Interpolate2DTest, IdentityMappingReproducesTheSource)
{
    const Plane src = NoisePlane(19, 23, 2);
    const Box box{0, 19, 0, 23};
    std::vector<CoordPair> pairs;
    for (int32_t v = 0; v < 19; ++v)
        for (int32_t h = 0; h < 23; ++h) pairs.push_back(CoordPair{v << 16, h << 16});
    for (const MethodCase &m : kMethods) {
        SCOPED_TRACE(m.method);
        EXPECT_EQ(Run2D(src, box, m.method, pairs, 19, 23), src.data);
    }
}

// The box holds one value and everything around it is poison: whatever the
// positions, any read outside the box would show in the result.
TEST(Interpolate2DTest, NeverReadsOutsideTheBox)
{
    Plane src(20, 20);
    for (int32_t v = 0; v < 20; ++v)
        for (int32_t h = 0; h < 20; ++h) src.at(v, h) = ((v + h) & 1) ? 255 : 0;
    const Box box{6, 9, 4, 8};
    for (int32_t v = box.minV; v < box.maxV; ++v)
        for (int32_t h = box.minH; h < box.maxH; ++h) src.at(v, h) = 77;

    std::vector<CoordPair> pairs;
    for (Fixed v : kHostile)
        for (Fixed h : kHostile) pairs.push_back(CoordPair{v, h});
    for (int32_t v = -3 << 16; v < 23 << 16; v += 0x5A5A)
        for (Fixed h : {-0x10000, 0x38000, 0x48000, 0x7C000, 0x80000, 0x98000}) pairs.push_back(CoordPair{v, h});
    const int32_t cols = int32_t(pairs.size());
    for (const MethodCase &m : kMethods) {
        SCOPED_TRACE(m.method);
        for (uint8_t b : Run2D(src, box, m.method, pairs, 1, cols)) ASSERT_EQ(b, 77);
    }
}

// The source buffer is exactly the box, so AddressSanitizer reports any read
// beyond it, including for hostile positions.
TEST(Interpolate2DTest, ExactSizeBufferWithHostilePositions)
{
    for (int32_t size : {1, 2, 3, 5}) {
        SCOPED_TRACE(size);
        const Plane src = NoisePlane(size, size, uint32_t(size));
        const Box box{0, size, 0, size};
        std::vector<CoordPair> pairs;
        for (Fixed v : kHostile)
            for (Fixed h : kHostile) pairs.push_back(CoordPair{v, h});
        for (const MethodCase &m : kMethods) {
            std::vector<uint8_t> out = Run2D(src, box, m.method, pairs, 1, int32_t(pairs.size()));
            for (size_t i = 0; i < pairs.size(); ++i)
                ASSERT_LE(std::abs(int(out[i]) - Reference2D(src, box, m.method, pairs[i])), m.tolerance);
        }
    }
}

// A box beyond the range of Fixed positions: every position lies before it,
// so every output is its first pixel.
TEST(Interpolate2DTest, BoxBeyondFixedRange)
{
    const int32_t first = 70000;
    Plane src(first + 4, 1);  // one byte per row; the rows of the box are its last four bytes
    for (int32_t v = 0; v < first; ++v) src.at(v, 0) = 0;
    for (int32_t v = first; v < first + 4; ++v) src.at(v, 0) = uint8_t(200 + v - first);
    const Box box{first, first + 4, 0, 1};
    std::vector<CoordPair> pairs;
    for (Fixed v : kHostile) pairs.push_back(CoordPair{v, 0});
    for (const MethodCase &m : kMethods)
        for (uint8_t b : Run2D(src, box, m.method, pairs, 1, int32_t(pairs.size()))) EXPECT_EQ(b, 200);
}

// One interleaved RGB source, written into an interleaved 4-byte-per-pixel
// destination with row padding, equals each plane done separately.
TEST(Interpolate2DTest, InterleavedPlanesMatchSeparatePlanes)
{
    const int32_t h = 17, w = 21, rows = 9, cols = 11;
    Plane rgb(h, w, 3, 5);
    std::mt19937 rng(3);
    for (auto &b : rgb.data) b = uint8_t(rng());
    const Box box{1, 16, 2, 20};
    std::vector<CoordPair> pairs;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            pairs.push_back(CoordPair{Fixed(r * 0x1C000 - 0x8000 + c * 0x3000), Fixed(c * 0x1D800 - r * 0x2100)});

    const int32_t dstRowStride = cols * 4 + 3;
    for (const MethodCase &m : kMethods) {
        SCOPED_TRACE(m.method);
        std::vector<uint8_t> dst(size_t(rows) * dstRowStride, 0xEE);
        for (int plane = 0; plane < 3; ++plane)
            Interpolate2D(nullptr, pairs.data(), rgb.data.data() + plane, dst.data() + plane, rows, cols,
                          rgb.rowStride, 3, dstRowStride, 4, box.minV, box.maxV, box.minH, box.maxH, m.method);
        for (int plane = 0; plane < 3; ++plane) {
            Plane single(h, w);
            for (int32_t v = 0; v < h; ++v)
                for (int32_t x = 0; x < w; ++x) single.at(v, x) = rgb.data[size_t(v) * rgb.rowStride + size_t(x) * 3 + plane];
            std::vector<uint8_t> expected = Run2D(single, box, m.method, pairs, rows, cols);
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < cols; ++c)
                    ASSERT_EQ(dst[size_t(r) * dstRowStride + size_t(c) * 4 + plane], expected[size_t(r) * cols + c]);
        }
        // Bytes the routine was not asked to write stay untouched.
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < cols; ++c) ASSERT_EQ(dst[size_t(r) * dstRowStride + size_t(c) * 4 + 3], 0xEE);
            for (int32_t k = cols * 4; k < dstRowStride; ++k) ASSERT_EQ(dst[size_t(r) * dstRowStride + k], 0xEE);
        }
    }
}

// The fused routine gives every plane exactly what Interpolate2D gives it,
// for each method and plane count (those with their own code and the
// general one), with positions inside, on and far outside the box, and
// writes nothing but the planes it was given.
TEST(InterpolatePlanes2DTest, EqualsOnePlaneAtATime)
{
    const int32_t h = 19, w = 23, rows = 13, cols = 17;
    const Box box{1, 19, 2, 23};
    std::mt19937 rng(11);
    std::vector<CoordPair> pairs;
    for (int32_t i = 0; i < rows * cols; ++i) {
        Fixed v = Fixed(rng() % (24 << 16)) - (2 << 16), hh = Fixed(rng() % (28 << 16)) - (2 << 16);
        if (i % 29 == 0) v = INT32_MIN;
        if (i % 31 == 0) hh = INT32_MAX;
        // Many near the box's bottom-right corner, where a wide load could
        // run past the end of the source.
        if (i % 3 == 0) {
            v = ((box.maxV - 5) << 16) + Fixed(rng() % (5 << 16));
            hh = ((box.maxH - 6) << 16) + Fixed(rng() % (6 << 16));
        }
        pairs.push_back(CoordPair{v, hh});
    }
    for (int32_t planes : {1, 2, 3, 4, 5})
        for (int32_t srcStep : {planes, planes + 1}) {
            // The source ends at its last pixel's last plane, so a read past
            // it is caught by the address sanitizer.
            const int32_t rowStride = w * srcStep + 3;
            std::vector<uint8_t> src(size_t(h - 1) * rowStride + size_t(w - 1) * srcStep + planes);
            for (auto &b : src) b = uint8_t(rng());
            // Packed output, and output with a plane left alone between pixels.
            for (int32_t dstStep : {planes, planes + 2})
            for (const MethodCase &m : kMethods) {
                const int32_t dstRowStride = cols * dstStep + 1;
                SCOPED_TRACE(testing::Message() << "planes " << planes << " steps " << srcStep << "/" << dstStep
                                                  << " method " << m.method);
                std::vector<uint8_t> fused(size_t(rows) * dstRowStride, 0xEE), separate = fused;
                InterpolatePlanes2D(nullptr, pairs.data(), src.data(), fused.data(), rows, cols, rowStride, srcStep,
                                    dstRowStride, dstStep, planes, box.minV, box.maxV, box.minH, box.maxH, m.method);
                for (int32_t k = 0; k < planes; ++k)
                    Interpolate2D(nullptr, pairs.data(), src.data() + k, separate.data() + k, rows, cols, rowStride,
                                  srcStep, dstRowStride, dstStep, box.minV, box.maxV, box.minH, box.maxH, m.method);
                ASSERT_EQ(fused, separate);
            }
        }
}

// Boxes wider than the vector forms' 32-bit arithmetic covers (more than
// 32768 columns) take the SSE4.1 and general forms, which agree with
// Interpolate2D all the same, the box's last pixel included.
TEST(InterpolatePlanes2DTest, WideBoxesTakeTheGeneralFormsAndAgree)
{
    const int32_t h = 3, w = 33000, cols = 64;
    std::mt19937 rng(23);
    std::vector<CoordPair> pairs;
    for (int32_t i = 0; i < cols; ++i) {
        Fixed v = Fixed(rng() % (3u << 16)), hh = Fixed(rng() % (uint32_t(w) << 16));
        if (i % 4 == 0) hh = Fixed((w - 2) << 16) + Fixed(rng() % (2u << 16));
        if (i % 8 == 0) v = Fixed(2 << 16);
        pairs.push_back(CoordPair{v, hh});
    }
    for (int32_t planes : {3, 4}) {
        const int32_t rowStride = w * planes;
        std::vector<uint8_t> src(size_t(h) * size_t(rowStride));
        for (auto &b : src) b = uint8_t(rng());
        for (const MethodCase &m : kMethods) {
            SCOPED_TRACE(testing::Message() << "planes " << planes << " method " << m.method);
            std::vector<uint8_t> fused(size_t(cols) * size_t(planes)), separate(fused.size());
            InterpolatePlanes2D(nullptr, pairs.data(), src.data(), fused.data(), 1, cols, rowStride, planes,
                                cols * planes, planes, planes, 0, h, 0, w, m.method);
            for (int32_t k = 0; k < planes; ++k)
                Interpolate2D(nullptr, pairs.data(), src.data() + k, separate.data() + k, 1, cols, rowStride, planes,
                              cols * planes, planes, 0, h, 0, w, m.method);
            ASSERT_EQ(fused, separate);
        }
    }
}

// A source that ends exactly at an inaccessible page: vector loads and
// gathers (which the address sanitizer does not see) must not read past
// the last pixel's last plane, whatever the positions and the column stride.
TEST(InterpolatePlanes2DTest, NothingIsReadPastTheSourcesLastByte)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t *area = static_cast<uint8_t *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    for (int32_t planes : {3, 4})
    for (int32_t step : {planes, planes + 1}) {
        const int32_t h = 9, w = 11, rowStride = w * step;
        const size_t size = size_t(h - 1) * rowStride + size_t(w - 1) * step + size_t(planes);
        uint8_t *src = area + page - size;
        for (size_t i = 0; i < size; ++i) src[i] = uint8_t(i * 7);
        std::vector<CoordPair> pairs;
        for (int32_t i = 0; i < 64; ++i)
            pairs.push_back(CoordPair{Fixed((h - 3) << 16) + Fixed(i * 0x1357 % (4 << 16)),
                                      Fixed((w - 3) << 16) + Fixed(i * 0x2468 % (4 << 16))});
        for (const MethodCase &m : kMethods) {
            std::vector<uint8_t> dst(pairs.size() * size_t(planes));
            InterpolatePlanes2D(nullptr, pairs.data(), src, dst.data(), 1, int32_t(pairs.size()), rowStride, step,
                                int32_t(dst.size()), planes, planes, 0, h, 0, w, m.method);
            // The bottom-right pixel itself comes out exactly.
            const CoordPair corner{Fixed((h - 1) << 16), Fixed((w - 1) << 16)};
            std::vector<uint8_t> one(static_cast<size_t>(planes), 0);
            InterpolatePlanes2D(nullptr, &corner, src, one.data(), 1, 1, rowStride, step, planes, planes, planes, 0,
                                h, 0, w, m.method);
            for (int32_t k = 0; k < planes; ++k) EXPECT_EQ(one[size_t(k)], src[size - size_t(planes) + size_t(k)]);
        }
    }
    munmap(area, 2 * page);
}

TEST(Interpolate2DTest, UnknownMethodIsBilinear)
{
    const Plane src = NoisePlane(8, 8, 4);
    const Box box{0, 8, 0, 8};
    std::vector<CoordPair> pairs;
    for (int i = 0; i < 64; ++i) pairs.push_back(CoordPair{Fixed(i * 0x1F3B), Fixed(0x70000 - i * 0x1C21)});
    const std::vector<uint8_t> bilinear = Run2D(src, box, kInterpolateBilinear, pairs, 8, 8);
    for (int16_t method : {int16_t(-1), int16_t(3), int16_t(INT16_MAX)})
        EXPECT_EQ(Run2D(src, box, method, pairs, 8, 8), bilinear);
}

TEST(Interpolate2DTest, DegenerateCallsWriteNothing)
{
    const Plane src = NoisePlane(4, 4, 5);
    const CoordPair pair{0x10000, 0x10000};
    struct Case {
        int32_t rows, cols;
        Box box;
    };
    const Case cases[] = {
        {0, 1, {0, 4, 0, 4}}, {1, 0, {0, 4, 0, 4}}, {-1, 1, {0, 4, 0, 4}}, {1, 1, {2, 2, 0, 4}},
        {1, 1, {0, 4, 3, 1}}, {1, 1, {INT32_MAX, INT32_MIN, 0, 4}},
    };
    for (const Case &c : cases) {
        uint8_t out = 0xEE;
        Interpolate2D(nullptr, &pair, src.data.data(), &out, c.rows, c.cols, 4, 1, 1, 1, c.box.minV, c.box.maxV,
                      c.box.minH, c.box.maxH, kInterpolateBilinear);
        EXPECT_EQ(out, 0xEE);
    }
    uint8_t out = 0xEE;
    Interpolate2D(nullptr, nullptr, src.data.data(), &out, 1, 1, 4, 1, 1, 1, 0, 4, 0, 4, kInterpolateBilinear);
    Interpolate1D(nullptr, nullptr, src.data.data(), &out, 1, 1, 4, 1, 1, 1, 0, 4, kInterpolateBilinear);
    EXPECT_EQ(out, 0xEE);
}

TEST(Interpolate1DTest, MatchesReferenceOnItsOwnRow)
{
    const Plane src = NoisePlane(6, 40, 8);
    const int32_t rows = 6, cols = 30, minH = 4, maxH = 33;
    std::mt19937 rng(9);
    std::vector<Fixed> positions(size_t(rows) * cols);
    for (size_t i = 0; i < positions.size(); ++i) {
        positions[i] = Fixed(std::uniform_int_distribution<int32_t>(-3 << 16, 40 << 16)(rng));
        if (i % 11 == 0) positions[i] = kHostile[(i / 11) % std::size(kHostile)];
    }
    for (const MethodCase &m : kMethods) {
        SCOPED_TRACE(m.method);
        std::vector<uint8_t> out(positions.size());
        Interpolate1D(nullptr, positions.data(), src.data.data(), out.data(), rows, cols, src.rowStride, 1, cols, 1,
                      minH, maxH, m.method);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                size_t i = size_t(r) * cols + c;
                ASSERT_LE(std::abs(int(out[i]) - Reference1D(src, r, minH, maxH, m.method, positions[i])),
                          m.tolerance)
                    << "row " << r << " col " << c << " h=" << positions[i];
            }
    }
}

TEST(Interpolate1DTest, IdentityAndExactSizeInterleavedBuffer)
{
    // Two interleaved planes in a buffer of exactly rows x cols x 2 bytes.
    const int32_t rows = 3, cols = 7;
    std::vector<uint8_t> src(size_t(rows) * cols * 2);
    std::mt19937 rng(10);
    for (auto &b : src) b = uint8_t(rng());
    std::vector<Fixed> identity, hostile;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            identity.push_back(c << 16);
            hostile.push_back(kHostile[size_t(r * cols + c) % std::size(kHostile)]);
        }
    for (const MethodCase &m : kMethods) {
        SCOPED_TRACE(m.method);
        for (int plane = 0; plane < 2; ++plane) {
            std::vector<uint8_t> out(src.size(), 0);
            Interpolate1D(nullptr, identity.data(), src.data() + plane, out.data() + plane, rows, cols, cols * 2, 2,
                          cols * 2, 2, 0, cols, m.method);
            for (size_t i = plane; i < src.size(); i += 2) ASSERT_EQ(out[i], src[i]);
            Interpolate1D(nullptr, hostile.data(), src.data() + plane, out.data() + plane, rows, cols, cols * 2, 2,
                          cols * 2, 2, 0, cols, m.method);
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < cols; ++c) {
                    Fixed h = hostile[size_t(r) * cols + c];
                    uint8_t edge = src[size_t(r) * cols * 2 + size_t(h < 0 ? 0 : cols - 1) * 2 + plane];
                    ASSERT_EQ(out[size_t(r) * cols * 2 + size_t(c) * 2 + plane], edge);
                }
        }
    }
}

}  // namespace

namespace {

// Positions along a row: inside the box, on its edges, far outside, and
// many near its right end, where a wide load could run past the source.
std::vector<Fixed> RowPositions(std::mt19937 &rng, int32_t count, int32_t w)
{
    std::vector<Fixed> positions;
    for (int32_t i = 0; i < count; ++i) {
        Fixed h = Fixed(rng() % (uint32_t(w + 4) << 16)) - (2 << 16);
        if (i % 29 == 0) h = INT32_MIN;
        if (i % 31 == 0) h = INT32_MAX;
        if (i % 3 == 0) h = ((w - 4) << 16) + Fixed(rng() % (4u << 16));
        if (i % 7 == 0) h = Fixed(i % 5) << 16;  // whole pixels
        positions.push_back(h);
    }
    return positions;
}

// InterpolatePlanes1D gives every plane exactly what Interpolate1D gives
// it, for each method and plane count, and writes nothing but its planes.
TEST(InterpolatePlanes1DTest, EqualsOnePlaneAtATime)
{
    std::mt19937 rng(17);
    for (int32_t w : {1, 2, 5, 23, 70}) {
        const int32_t rows = 7, cols = 37, minH = w > 4 ? 1 : 0;
        const std::vector<Fixed> positions = RowPositions(rng, rows * cols, w);
        for (int32_t planes : {1, 2, 3, 4, 5})
            for (int32_t srcStep : {planes, planes + 1})
                for (int32_t dstStep : {planes, planes + 2})
                    for (const MethodCase &m : kMethods) {
                        SCOPED_TRACE(testing::Message() << "width " << w << " planes " << planes << " steps "
                                                          << srcStep << "/" << dstStep << " method " << m.method);
                        const int32_t rowStride = w * srcStep + 3;
                        // The source ends at its last pixel's last plane.
                        std::vector<uint8_t> src(size_t(rows - 1) * rowStride + size_t(w - 1) * srcStep + planes);
                        for (auto &b : src) b = uint8_t(rng());
                        const int32_t dstRowStride = cols * dstStep + 1;
                        std::vector<uint8_t> fused(size_t(rows) * dstRowStride, 0xEE), separate = fused;
                        InterpolatePlanes1D(nullptr, positions.data(), src.data(), fused.data(), rows, cols, rowStride,
                                            srcStep, dstRowStride, dstStep, planes, minH, w, m.method);
                        for (int32_t k = 0; k < planes; ++k)
                            Interpolate1D(nullptr, positions.data(), src.data() + k, separate.data() + k, rows, cols,
                                          rowStride, srcStep, dstRowStride, dstStep, minH, w, m.method);
                        ASSERT_EQ(fused, separate);
                    }
    }
}

// A source that ends exactly at an inaccessible page: vector loads (which
// the address sanitizer does not see) must not read past the last pixel's
// last plane.
TEST(InterpolatePlanes1DTest, NothingIsReadPastTheSourcesLastByte)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    uint8_t *area = static_cast<uint8_t *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    std::mt19937 rng(5);
    for (int32_t planes : {1, 3, 4})
        for (int32_t step : {planes, planes + 1}) {
            const int32_t rows = 3, w = 40, rowStride = w * step;
            const size_t size = size_t(rows - 1) * rowStride + size_t(w - 1) * step + size_t(planes);
            uint8_t *src = area + page - size;
            for (size_t i = 0; i < size; ++i) src[i] = uint8_t(i * 7);
            const int32_t cols = 64;
            const std::vector<Fixed> positions = RowPositions(rng, rows * cols, w);
            for (const MethodCase &m : kMethods) {
                std::vector<uint8_t> dst(size_t(rows) * cols * size_t(planes));
                InterpolatePlanes1D(nullptr, positions.data(), src, dst.data(), rows, cols, rowStride, step,
                                    cols * planes, planes, planes, 0, w, m.method);
                // The last pixel itself comes out exactly.
                const Fixed last = Fixed((w - 1) << 16);
                std::vector<uint8_t> one(size_t(planes), 0);
                InterpolatePlanes1D(nullptr, &last, src + size_t(rows - 1) * rowStride, one.data(), 1, 1, rowStride,
                                    step, planes, planes, planes, 0, w, m.method);
                for (int32_t k = 0; k < planes; ++k) EXPECT_EQ(one[size_t(k)], src[size - size_t(planes) + size_t(k)]);
            }
        }
    munmap(area, 2 * page);
}

}  // namespace

namespace {

// Calls over many pixels are split into bands of rows over the host's
// threads: every routine, method and plane count gives the same bytes on
// one thread and on four, with strided output rows left alone between.
TEST(InterpolateThreadsTest, BandsGiveTheSameResultAsOneCall)
{
    const int32_t h = 120, w = 150, rows = 260, cols = 300, planes = 3;
    const int32_t srcRowStride = w * planes + 5, dstRowStride = cols * planes + 7;
    std::mt19937 rng(5);
    std::vector<uint8_t> src(size_t(h) * srcRowStride);
    for (auto &b : src) b = uint8_t(rng());
    std::vector<CoordPair> pairs(size_t(rows) * cols);
    std::vector<Fixed> positions(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i] = CoordPair{Fixed(rng() % ((h + 4) << 16)) - (2 << 16), Fixed(rng() % ((w + 4) << 16)) - (2 << 16)};
        positions[i] = pairs[i].h;
    }
    // The 1D routines read source row r for output row r.
    std::vector<uint8_t> tall(size_t(rows) * srcRowStride);
    for (auto &b : tall) b = uint8_t(rng());
    for (const MethodCase &m : kMethods) {
        std::vector<uint8_t> out[2][4];
        for (int t = 0; t < 2; ++t) {
            testsupport::ScopedEnv threads("PLUGHOST_THREADS", t == 0 ? "1" : "4");
            for (auto &o : out[t]) o.assign(size_t(rows) * dstRowStride, 0xEE);
            Interpolate2D(nullptr, pairs.data(), src.data() + 1, out[t][0].data() + 1, rows, cols, srcRowStride,
                          planes, dstRowStride, planes, 0, h, 0, w, m.method);
            InterpolatePlanes2D(nullptr, pairs.data(), src.data(), out[t][1].data(), rows, cols, srcRowStride,
                                planes, dstRowStride, planes, planes, 0, h, 0, w, m.method);
            Interpolate1D(nullptr, positions.data(), tall.data() + 2, out[t][2].data() + 2, rows, cols,
                          srcRowStride, planes, dstRowStride, planes, 0, w, m.method);
            InterpolatePlanes1D(nullptr, positions.data(), tall.data(), out[t][3].data(), rows, cols, srcRowStride,
                                planes, dstRowStride, planes, planes, 0, w, m.method);
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[0][k], out[1][k]) << "routine " << k << " method " << m.method;
    }
}

}  // namespace
