#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "WaveSettings.h"
#include "WaveState.h"
#include "ridedu/os/FixMath.h"

namespace {

WaveValues Values(int32_t type, int32_t generators, int32_t minA, int32_t maxA, int32_t minL, int32_t maxL,
                  uint32_t seed = 12345, int32_t edge = 1, int32_t hs = 100, int32_t vs = 100)
{
    WaveValues v{};
    v.generators = generators;
    v.waveType = type;
    v.horizontalScale = hs;
    v.verticalScale = vs;
    v.minAmplitude = minA;
    v.maxAmplitude = maxA;
    v.minWavelength = minL;
    v.maxWavelength = maxL;
    v.edgeMode = edge;
    v.carried = 1;
    v.seed = seed;
    return v;
}

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    FilterRecord record{};
    WaveState state{};
    std::vector<uint8_t> src, dst, mask;
    int w, h;

    Fixture(int w_, int h_, const WaveValues &v, bool preview = false, Fixed rate = kFixed1) : w(w_), h(h_)
    {
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcRect = record.dstRect = record.targetRect;
        record.srcSampleRate = rate;
        src.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 % 251);
        dst.assign(src.size(), 0);
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w;
        state.common.record = &record;
        state.common.method = kInterpolateNearest;
        state.common.inDialog = preview ? 1 : 0;
        distort::ComputeTiles(state.common);
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.common.deadline = UINT32_MAX;  // no progress calls
        state.v = v;
        EXPECT_TRUE(AllocateTables(state));
        DoSetup(state);
    }
    ~Fixture() { FreeTables(state); }
    const CoordPair &Pair(int y, int x) const { return state.common.pairs[size_t(y) * size_t(w) + size_t(x)]; }
};

// The displacements recomputed in floating point from the definition, with
// the random draws taken from the same sequence.
void Expected(const WaveValues &v, int w, int h, int rate, std::vector<double> &cols, std::vector<double> &rows)
{
    cols.assign(size_t(w + 1), 0.0);
    rows.assign(size_t(h + 1), 0.0);
    const double hScale = (v.horizontalScale * 512 / rate) / 65536.0, vScale = (v.verticalScale * 512 / rate) / 65536.0;
    const double lambdaMin = (v.minWavelength * 65536 / rate) / 65536.0;
    const double lambdaSpan = double((v.maxWavelength - v.minWavelength) / rate);
    const double aMin = v.minAmplitude, aSpan = v.maxAmplitude - v.minAmplitude;
    uint32_t state = v.seed;
    for (int g = 0; g < v.generators; ++g) {
        uint32_t r1 = WaveRandom(state), r2 = WaveRandom(r1), r3 = WaveRandom(r2), r4 = WaveRandom(r3);
        double u1 = (r1 & 65535) / 65536.0, u2 = (r2 & 65535) / 65536.0, u3 = (r3 & 65535) / 65536.0,
               u4 = (r4 & 65535) / 65536.0;
        double lambda = u2 * lambdaSpan + lambdaMin;
        // The wave number as the filter rounds it: over hundreds of pixels
        // a rounding of 1/65536 in it moves the phase visibly.
        const Fixed lambdaFixed = FixMul(Fixed(r2 & 65535), Fixed(lambdaSpan * 65536)) + Fixed(lambdaMin * 65536);
        const double k = FixDiv(205884, lambdaFixed) / 65536.0;
        auto add = [&](std::vector<double> &out, double scale, double phase) {
            for (size_t x = 0; x < out.size(); ++x) {
                if (v.waveType == kWaveSine) {
                    out[x] += std::cos(double(x) * k + phase) * ((u2 - u3 / 4) * aSpan + aMin) * scale;
                } else {
                    int p = std::max(1, int(lambda));
                    if (v.waveType == kWaveTriangle) {
                        int half = std::max(1, p / 2);
                        double t = std::abs(int(x) % p - half);
                        out[x] += ((u2 - u3 / 4) * aSpan + aMin) * ((half - t) - (half / 2)) / half * scale;
                    } else {
                        double a = u3 * aSpan + aMin;
                        out[x] += (int(x) % p - p / 2 < 0 ? a : -a) * scale;
                    }
                }
            }
        };
        add(cols, vScale, u1 * 4);
        add(rows, hScale, u4 * 4);
        state = r4;
    }
}

TEST(WaveMappingTest, ShiftsAgreeWithAFloatingPointRecomputation)
{
    struct Case {
        const char *name;
        WaveValues v;
        int w, h;
    } cases[] = {
        {"sine defaults", Values(kWaveSine, 5, 5, 35, 10, 120), 300, 200},
        {"sine, one short wave", Values(kWaveSine, 1, 1, 1, 2, 3, 77), 64, 64},
        {"sine, many long waves", Values(kWaveSine, 40, 100, 999, 500, 999, 99), 120, 400},
        {"triangle", Values(kWaveTriangle, 7, 5, 35, 10, 120, 4242), 300, 200},
        {"square", Values(kWaveSquare, 7, 5, 35, 10, 120, 4242), 300, 200},
        {"square, scales 30 and 70", Values(kWaveSquare, 3, 1, 50, 1, 999, 5, 1, 30, 70), 90, 90},
    };
    for (const auto &c : cases) {
        Fixture f(c.w, c.h, c.v);
        std::vector<double> cols, rows;
        Expected(c.v, c.w, c.h, 1, cols, rows);
        // Each generator's terms are rounded a few times in 16.16, the
        // cosine to 1/65536 of the amplitude.
        const double tolerance = c.v.generators * (0.002 + 2.0 * c.v.maxAmplitude / 65536) + 0.001;
        for (int x = 0; x <= c.w; ++x)
            ASSERT_NEAR(f.state.columnShift[x] / 65536.0, cols[size_t(x)], tolerance) << c.name << " column " << x;
        for (int y = 0; y <= c.h; ++y)
            ASSERT_NEAR(f.state.rowShift[y] / 65536.0, rows[size_t(y)], tolerance) << c.name << " row " << y;
    }
}

TEST(WaveMappingTest, TheSameSeedRepeatsAndAnotherDiffers)
{
    const WaveValues a = Values(kWaveSine, 5, 5, 35, 10, 120, 1000);
    WaveValues b = a;
    b.seed = 1001;
    Fixture f1(80, 60, a), f2(80, 60, a), f3(80, 60, b);
    doFilterRect(f1.state);
    doFilterRect(f2.state);
    doFilterRect(f3.state);
    EXPECT_EQ(f1.dst, f2.dst);
    EXPECT_NE(f1.dst, f3.dst);
}

TEST(WaveMappingTest, EdgeModesWrapOrRepeat)
{
    // One square generator of amplitude 40 moves every column 31.25 pixels
    // one way or the other, vertically and (scaled 0) not horizontally.
    for (int32_t edge : {0, 1}) {
        WaveValues v = Values(kWaveSquare, 1, 40, 40, 999, 999, 3, edge, 0, 100);
        Fixture f(16, 50, v);
        doFilterRect(f.state);
        const int64_t H = int64_t(50) * 65536;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 16; ++x) {
                const int64_t cs = f.state.columnShift[x];
                ASSERT_EQ(std::llabs(cs), 2048000);  // 40 x 0.78125 x 65536
                const CoordPair &p = f.Pair(y, x);
                ASSERT_EQ(p.h, x << 16);  // scale 0: no horizontal movement
                if (edge)
                    ASSERT_EQ(p.v, cs + (int64_t(y) << 16));
                else {
                    ASSERT_EQ(p.v, ((cs % H) + (int64_t(y) << 16) + H) % H);
                    ASSERT_GE(p.v, 0);
                    ASSERT_LT(p.v, H);
                }
            }
        // The square's first half-period is positive: columns take their
        // colour from 31.25 rows further down. Past the bottom, wrapping
        // reaches the top rows; repeating takes the bottom row.
        const int row = 40, col = 0;
        const uint8_t got = f.dst[size_t(row * 16 + col)];
        const int from = edge ? 49 : (row + 31) % 50;
        EXPECT_EQ(got, f.src[size_t(from * 16 + col)]) << "edge mode " << edge;
    }
}

TEST(WaveMappingTest, LargeSumsAndTallTargetsDoNotOverflow)
{
    // 42 square generators at amplitude 999 add up to 32,780 pixels, more
    // than a Fixed holds; a height of 11,000 makes the wrap-around sum pass
    // 2^31.
    WaveValues v = Values(kWaveSquare, 42, 999, 999, 999, 999, 8, 0, 100, 100);
    Fixture f(2, 11000, v);
    std::vector<double> cols, rows;
    Expected(v, 2, 11000, 1, cols, rows);
    EXPECT_NEAR(f.state.columnShift[0] / 65536.0, cols[0], 0.01);
    EXPECT_GT(std::fabs(cols[0]), 32768.0);
    doFilterRect(f.state);
    const int64_t H = int64_t(11000) * 65536;
    for (int y = 0; y < 11000; y += 7) {
        const int64_t want = ((f.state.columnShift[1] % H) + (int64_t(y) << 16) + H) % H;
        ASSERT_EQ(f.Pair(y, 1).v, want) << y;
    }
    // Repeating the edge: the position saturates, it never wraps round.
    f.state.v.edgeMode = 1;
    doFilterRect(f.state);
    for (int y = 0; y < 11000; y += 7) {
        const int64_t want = f.state.columnShift[0] + (int64_t(y) << 16);
        ASSERT_EQ(f.Pair(y, 0).v, std::clamp<int64_t>(want, INT32_MIN, INT32_MAX)) << y;
    }
}

TEST(WaveMappingTest, PreviewStepsBelowOneAndPeriodsBelowOne)
{
    // A host step under 1.0 counts as 1; the preview then equals full size.
    const WaveValues v = Values(kWaveSine, 5, 5, 35, 10, 120);
    Fixture full(60, 40, v), preview(60, 40, v, true, 0x8000);
    for (int x = 0; x <= 60; ++x) ASSERT_EQ(full.state.columnShift[x], preview.state.columnShift[x]);
    // A wavelength range below the step gives periods of one pixel: a square
    // wave then moves every column the same way.
    for (int32_t type : {kWaveTriangle, kWaveSquare}) {
        Fixture f(30, 30, Values(type, 1, 10, 10, 1, 2), true, 8 << 16);
        for (int x = 1; x <= 30; ++x) ASSERT_EQ(f.state.columnShift[x], f.state.columnShift[0]) << type;
    }
}

TEST(WaveMappingTest, MaskBytesWeightTheDisplacement)
{
    for (int32_t edge : {0, 1}) {
        Fixture f(32, 32, Values(kWaveSine, 3, 10, 20, 20, 40, 5, edge));
        f.mask.assign(32 * 32, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x) f.mask[size_t(y * 32 + x)] = 255;
        f.record.hasMask = 1;
        f.record.maskArea = f.record.targetRect;
        f.record.maskPixels = f.mask.data();
        f.record.maskRowStride = 32;
        doFilterRect(f.state);
        std::vector<CoordPair> weighted(f.state.common.pairs, f.state.common.pairs + 32 * 32);
        f.record.maskPixels = nullptr;
        doFilterRect(f.state);
        for (int y = 1; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const CoordPair &w = weighted[size_t(y * 32 + x)];
                if (x < 16) {
                    ASSERT_EQ(w.v, y << 16);
                    ASSERT_EQ(w.h, x << 16);
                } else if (x > 0) {
                    // 255/256 of the full displacement (up to 47 pixels).
                    ASSERT_NEAR(w.v, f.Pair(y, x).v, 65536 / 4) << y << "," << x;
                    ASSERT_NEAR(w.h, f.Pair(y, x).h, 65536 / 4) << y << "," << x;
                }
            }
    }
}

// The 32-bit rows against the general rows, bit for bit: every wave shape,
// both edge modes, square, wide and tall areas, a preview with its step,
// and sums too large for 32 bits (where the general rows serve).
TEST(WaveMappingTest, FastRowsEqualGeneralRows)
{
    struct Case {
        int w, h;
        WaveValues v;
        bool preview;
        Fixed rate;
        bool fits;
    } cases[] = {
        {64, 64, Values(kWaveSine, 5, 5, 35, 10, 120), false, kFixed1, true},
        {301, 37, Values(kWaveTriangle, 17, 1, 999, 1, 999, 77), false, kFixed1, true},
        {23, 300, Values(kWaveSquare, 3, 100, 400, 5, 50, 9), false, kFixed1, true},
        {120, 90, Values(kWaveSine, 60, 1, 999, 1, 999, 4, 1, 0, 100), true, 3 * kFixed1, true},
        {5000, 3, Values(kWaveSine, 40, 900, 999, 2, 3, 6, 1, 100, 7), false, kFixed1, true},
        {2, 11000, Values(kWaveSquare, 42, 999, 999, 999, 999, 8), false, kFixed1, false},
    };
    for (const Case &c : cases)
        for (int32_t edge : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " type " << c.v.waveType << " edge " << edge);
            WaveValues v = c.v;
            v.edgeMode = edge;
            Fixture f(c.w, c.h, v, c.preview, c.rate);
            EXPECT_EQ(WaveShiftsFit(f.state), c.fits);
            std::vector<CoordPair> general(size_t(c.w)), fast(size_t(c.w));
            for (int y : {0, 1, c.h / 3, c.h / 2, c.h - 1}) {
                for (int left : {0, 1}) {
                    const int cols = c.w - left;
                    WaveMapRow(f.state, y, left, cols, general.data(), false);
                    WaveMapRow(f.state, y, left, cols, fast.data(), true);
                    for (int x = 0; x < cols; ++x) {
                        ASSERT_EQ(fast[size_t(x)].v, general[size_t(x)].v) << "y " << y << " x " << left + x;
                        ASSERT_EQ(fast[size_t(x)].h, general[size_t(x)].h) << "y " << y << " x " << left + x;
                    }
                }
            }
        }
}

TEST(WaveMappingTest, SlidersAndThumbs)
{
    struct Case {
        int32_t mouse, quadratic, linear;
    } cases[] = {
        {-50, 1, 0}, {4, 1, 0}, {10, 1, 0}, {108, 249, 100}, {212, 999, 100}, {300, 999, 100}, {33, 19, 50},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QuadraticValue(c.mouse), c.quadratic) << c.mouse;
        EXPECT_EQ(LinearValue(c.mouse), c.linear) << c.mouse;
    }
    // The thumb drawn at position + 5 gives back its value (within the
    // slider's resolution).
    for (int32_t v : {1, 10, 120, 500, 999}) EXPECT_NEAR(QuadraticValue(QuadraticThumb(v) + 5), v, v / 50 + 6) << v;
    for (int32_t v : {0, 13, 50, 100}) EXPECT_NEAR(LinearValue(LinearThumb(v) + 5), v, 2) << v;
    // Two thumbs: the maximum moves unless the press is left of the minimum
    // or strictly nearer to it.
    const int32_t lo = QuadraticThumb(10), hi = QuadraticThumb(120);
    EXPECT_TRUE(MovesMinimumThumb(lo + 5 - 3, 10, 120));
    EXPECT_TRUE(MovesMinimumThumb(lo + 5 + 2, 10, 120));
    EXPECT_FALSE(MovesMinimumThumb(hi + 5 - 2, 10, 120));
    EXPECT_FALSE(MovesMinimumThumb(hi + 5 + 40, 10, 120));
    EXPECT_FALSE(MovesMinimumThumb((lo + hi) / 2 + 5, 10, 120));  // halfway: the maximum
}

TEST(WaveMappingTest, SettingsRecordDefaultsAndClamping)
{
    WaveSettings s;
    WaveSettingsDefaults(s, 0x01020304);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&s);
    const uint8_t head[16] = {0, 5, 0x03, 0xE8, 0, 100, 0, 100, 0, 5, 0, 35, 0, 10, 0, 120};
    EXPECT_EQ(std::memcmp(b, head, 16), 0);
    const uint8_t tail[8] = {0, 1, 0, 1, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(b + 48, tail, 8), 0);
    s.generators = int16_t(0);
    s.waveType = int16_t(7);
    s.minAmplitude = int16_t(500);
    s.maxAmplitude = int16_t(2000);
    s.minWavelength = int16_t(50);
    s.maxWavelength = int16_t(20);
    s.verticalScale = int16_t(-3);
    WaveValues v = WaveSettingsValues(s);
    EXPECT_EQ(v.generators, 1);
    EXPECT_EQ(v.waveType, kWaveSine);
    EXPECT_EQ(v.maxAmplitude, 999);
    EXPECT_EQ(v.minAmplitude, 500);
    EXPECT_EQ(v.maxWavelength, 20);
    EXPECT_EQ(v.minWavelength, 20);
    EXPECT_EQ(v.verticalScale, 0);
}

}  // namespace
