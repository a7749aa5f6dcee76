/*
 * Tests Ripple's mapping against the module's own resource file. A fixture opens Ripple.rsrc,
 * builds a one-plane record whose whole target is a single tile, allocates the tables and runs
 * DoSetup for a given amount, size and sample rate. The tests decode the stored maps on their own
 * and check the CoordPairs doFilterRect produces against them. They also check how the three maps
 * are shaped, mask weighting, a missing map, the vector rows against the scalar ones, and the
 * settings defaults, clamping and slider curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DistortVector.h"
#include "RippleSettings.h"
#include "RippleState.h"
#include "protocol/Results.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"

namespace {

// The module's resource file at the top of the chain, as while it runs.
struct Resources {
    int16_t file;
    std::unique_ptr<ridedu::rsrc::ModuleResourceScope> scope;
    // The fork file's refnum must be positive; the scope then puts the module's resources at the
    // top of the chain for as long as this object lives.
    Resources()
    {
        std::string error;
        file = ridedu::rsrc::OpenForkFile(std::string(LG_PLUGIN_DIR) + "/Ripple.rsrc", &error);
        EXPECT_GT(file, 0) << error;
        scope = std::make_unique<ridedu::rsrc::ModuleResourceScope>(file);
    }
};

// A map as stored: 10000 big-endian Fixed values.
std::vector<Fixed> StoredMap(int16_t size)
{
    // Reads the raw resource and decodes each four bytes big-endian into a Fixed, expecting 100 x
    // 100 x 4 = 40000 bytes. A missing map gives an empty vector, which fails the callers' size
    // checks.
    Handle h = GetResource(kRippleMapType, size);
    EXPECT_NE(h, nullptr) << size;
    std::vector<Fixed> out;
    if (!h) return out;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(*h);
    EXPECT_EQ(GetHandleSize(h), 40000);
    for (int i = 0; i < 10000; ++i)
        out.push_back(Fixed(uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 |
                            b[4 * i + 3]));
    ReleaseResource(h);
    return out;
}

// A whole target as one tile: input and output buffers of one plane.
struct Fixture {
    // Declared first, so the resource scope exists before the constructor body's DoSetup and
    // outlives the destructor body.
    Resources resources;
    FilterRecord record{};
    RippleState state{};
    std::vector<uint8_t> src, dst, mask;
    int w, h;

    // preview sets inDialog. The rate is srcSampleRate, which sets the sampling step only in the
    // preview; at full size the step is always 1.
    Fixture(int w_, int h_, int16_t amount, int16_t size, bool preview = false, Fixed rate = kFixed1) : w(w_), h(h_)
    {
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcRect = record.dstRect = record.targetRect;
        record.srcSampleRate = rate;
        src.resize(size_t(w) * size_t(h));
        // The source pattern i * 37 mod 251 makes neighbouring pixels differ.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 % 251);
        dst.assign(src.size(), 0);
        record.srcPixels = src.data();
        record.dstPixels = dst.data();
        record.srcRowStride = record.dstRowStride = w;
        state.common.record = &record;
        state.common.method = kInterpolateNearest;
        state.common.inDialog = preview ? 1 : 0;
        state.common.deadline = UINT32_MAX;  // no progress calls
        distort::ComputeTiles(state.common);
        // The tile size is forced to the whole image after ComputeTiles, so the pairs buffer holds
        // w x h pairs in row-major order for Pair.
        state.common.tileWidth = w;
        state.common.tileHeight = h;
        state.amount = amount;
        state.size = size;
        EXPECT_TRUE(AllocateTables(state));
        DoSetup(state);
    }
    ~Fixture()
    {
        freeDSMPresource(state);
        FreeTables(state);
    }
    // Valid only after doFilterRect has filled the buffer for the current settings.
    const CoordPair &Pair(int y, int x) const { return state.common.pairs[size_t(y) * size_t(w) + size_t(x)]; }
};

// Amount 0 makes the scale 0 x 512 = 0, so every shift is zero, each pair is exactly (y, x), and
// nearest sampling copies the source.
TEST(RippleMappingTest, AmountZeroLeavesTheImageUnchanged)
{
    for (int16_t size : {kRippleSmall, kRippleMedium, kRippleLarge}) {
        Fixture f(120, 70, 0, size);
        ASSERT_EQ(f.state.common.resultCode, 0);
        doFilterRect(f.state);
        EXPECT_EQ(f.dst, f.src) << size;
    }
}

TEST(RippleMappingTest, DisplacementsComeFromTheMapTransposedAndRepeat)
{
    // At amount 128 the scale is exactly 1.0: displacements are the stored
    // values. At a preview step of 2 they are halved and the map is walked
    // two entries a pixel.
    struct Case {
        int16_t size, amount;
        Fixed rate;
        int step;
        double scale;
    } cases[] = {
        {kRippleSmall, 128, kFixed1, 1, 1.0},
        {kRippleLarge, 128, kFixed1, 1, 1.0},
        {kRippleMedium, -256, kFixed1, 1, -2.0},
        {kRippleMedium, 128, 2 << 16, 2, 0.5},
        {kRippleSmall, 128, 0x8000, 1, 1.0},  // a preview step under 1.0 counts as 1
    };
    for (const auto &c : cases) {
        // The preview is on whenever the rate is not 1.0. Rate 0x8000 shifts down to step 0, which
        // is raised to 1, so its expected values match full size.
        Fixture f(230, 210, c.amount, c.size, c.rate != kFixed1, c.rate);
        const std::vector<Fixed> stored = StoredMap(c.size);
        ASSERT_EQ(stored.size(), 10000u);
        doFilterRect(f.state);
        for (int y = 0; y < 210; ++y)
            for (int x = 0; x < 230; ++x) {
                // For step 1, y 0, x 0: k = 0 and col = 37, so the vertical shift is stored[3700],
                // from the transposed map, and the horizontal shift is stored[37]. The scale
                // follows amount x 512 / step: -256 gives -2.0, and 128 at step 2 gives 0.5. The
                // 1.0 tolerance covers FixMul rounding.
                const int k = c.step * y % 99, col = (c.step * x + 37) % 99;
                const double dv = stored[size_t(col * 100 + k)] * c.scale, dh = stored[size_t(k * 100 + col)] * c.scale;
                ASSERT_NEAR(f.Pair(y, x).v, y * 65536.0 + dv, 1.0) << c.size << " " << y << "," << x;
                ASSERT_NEAR(f.Pair(y, x).h, x * 65536.0 + dh, 1.0) << c.size << " " << y << "," << x;
            }
        // Every 99 pixels the pattern repeats.
        if (c.step == 1)
            for (int y = 0; y + 99 < 210; y += 13)
                for (int x = 0; x + 99 < 230; x += 11) {
                    // At step 1, (y + 99, x + 99) gives the same k and col, so the pairs differ by
                    // exactly 99 pixels in both coordinates.
                    ASSERT_EQ(f.Pair(y + 99, x + 99).v - f.Pair(y, x).v, 99 << 16);
                    ASSERT_EQ(f.Pair(y + 99, x + 99).h - f.Pair(y, x).h, 99 << 16);
                }
    }
}

// Checks the stored maps directly, with no fixture. The jump across the 99-entry wrap is at most 1
// % above the largest jump inside. From small to large, the peak grows while the largest jump
// relative to the peak shrinks.
TEST(RippleMappingTest, ThreeSizesGrowAndTileWithoutASeam)
{
    Resources resources;
    double lastPeak = 0, lastRoughness = 1e9;
    for (int16_t size : {kRippleSmall, kRippleMedium, kRippleLarge}) {
        const std::vector<Fixed> m = StoredMap(size);
        ASSERT_EQ(m.size(), 10000u);
        double peak = 0, step = 0, seam = 0;
        for (int r = 0; r < 99; ++r)
            for (int c = 0; c < 99; ++c) {
                const double v = m[size_t(r * 100 + c)] / 65536.0;
                peak = std::max(peak, std::fabs(v));
                // Neighbours inside the used 99 x 99 and across the wrap.
                const int c2 = (c + 1) % 99, r2 = (r + 1) % 99;
                const double dc = std::fabs(m[size_t(r * 100 + c2)] / 65536.0 - v);
                const double dr = std::fabs(m[size_t(r2 * 100 + c)] / 65536.0 - v);
                // Row 98 and column 98 have neighbours at 0 across the wrap, so their differences
                // are counted as the seam, apart from the inner step.
                if (c == 98 || r == 98)
                    seam = std::max({seam, c == 98 ? dc : 0.0, r == 98 ? dr : 0.0});
                else
                    step = std::max({step, dc, dr});
            }
        EXPECT_LE(seam, step * 1.01) << size;
        // Larger ripples are higher and smoother (longer waves).
        EXPECT_GT(peak, lastPeak) << size;
        EXPECT_LT(step / peak, lastRoughness) << size;
        lastPeak = peak;
        lastRoughness = step / peak;
    }
}

TEST(RippleMappingTest, MissingMapAndMask)
{
    {
        // Size 1234 has no resource: DoSetup reports resNotFound and leaves the map null.
        Fixture f(20, 20, 100, 1234);
        EXPECT_EQ(f.state.common.resultCode, resNotFound);
        EXPECT_EQ(f.state.map, nullptr);
    }
    // The mask is 0 on the left half and 255 on the right. MaskByte << 8 scales the shifts by 0
    // and by 65280 / 65536 = 255/256. The second pass, with maskPixels cleared, is the one
    // compared as unweighted.
    Fixture f(32, 32, 500, kRippleLarge);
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
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const CoordPair &w = weighted[size_t(y * 32 + x)];
            if (x < 16) {
                ASSERT_EQ(w.v, y << 16);
                ASSERT_EQ(w.h, x << 16);
            } else {
                // 255/256 of displacements of up to 15 pixels.
                ASSERT_NEAR(w.v, f.Pair(y, x).v, 65536 / 12);
                ASSERT_NEAR(w.h, f.Pair(y, x).h, 65536 / 12);
            }
        }
}

// The four-pair rows against the scalar rows, bit for bit: every size,
// both signs and the ends of the amount, widths that end inside a period
// and beyond several, rows across the map's period, and runs that start
// part way along a row.
TEST(RippleMappingTest, VectorRowsEqualScalarRows)
{
    struct Case {
        int w, h;
        int16_t amount, size;
    } cases[] = {{64, 64, 100, kRippleMedium},  {37, 23, -999, kRippleSmall}, {23, 300, 999, kRippleLarge},
                 {301, 100, 5, kRippleMedium},  {1, 200, 100, kRippleSmall},  {2000, 3, -300, kRippleLarge},
                 {198, 199, 0, kRippleMedium},  {99, 5, 999, kRippleSmall}};
    // With AVX2, every case must fit the vector bounds, and RippleMapRow with allowVector true
    // takes the four-pair path. Without AVX2 both calls run the scalar code.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " amount " << c.amount << " size " << c.size);
        Fixture f(c.w, c.h, c.amount, c.size);
        ASSERT_EQ(f.state.common.resultCode, 0);
        if (distort::HasAVX2()) {
            EXPECT_TRUE(RippleVectorFits(f.state));
        }
        std::vector<CoordPair> scalar(size_t(c.w)), vector(size_t(c.w));
        for (int y : {0, 1, c.h / 3, c.h / 2, c.h - 1}) {
            // Starts at 3 and 62 begin part way into the period. A start at or beyond the width is
            // skipped, so the 1-wide case tests only 0, and 37 and 23 wide test 0 and 3.
            for (int left : {0, 3, 62}) {
                if (left >= c.w) continue;
                const int cols = c.w - left;
                RippleMapRow(f.state, y, left, cols, scalar.data(), false);
                RippleMapRow(f.state, y, left, cols, vector.data(), true);
                for (int x = 0; x < cols; ++x) {
                    ASSERT_EQ(vector[size_t(x)].v, scalar[size_t(x)].v) << "y " << y << " x " << left + x;
                    ASSERT_EQ(vector[size_t(x)].h, scalar[size_t(x)].h) << "y " << y << " x " << left + x;
                }
            }
        }
    }
}

TEST(RippleMappingTest, SettingsAndSlider)
{
    RippleSettings s;
    RippleSettingsDefaults(s);
    // The defaults are big-endian amount 100 (0x0064), size 1001 (0x03E9) and eight zero bytes.
    const uint8_t want[12] = {0, 100, 0x03, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&s, want, 12), 0);
    s.amount = int16_t(-2000);
    s.size = int16_t(5);
    // -2000 clamps to -999, and size 5 reads as the nearest choice, kRippleSmall.
    EXPECT_EQ(RippleSettingsAmount(s), -999);
    EXPECT_EQ(RippleSettingsSize(s), kRippleSmall);
    // The slider is Twirl's quadratic one.
    struct Case {
        int32_t d;
        int16_t amount;
    } cases[] = {{0, 0}, {20, 100}, {-63, -992}, {64, 999}, {-500, -999}, {100000, 999}};
    // Offsets map to amounts with saturation at ±999; 20 gives 100, and the offset of amount 100
    // is 20 in turn.
    for (const auto &c : cases) EXPECT_EQ(distort::QuadraticSliderValue(c.d), c.amount) << c.d;
    EXPECT_EQ(distort::QuadraticSliderOffset(100), 20);
}

}  // namespace
