// spinblur's arithmetic held to hand-computed values and to independent
// formulas: the generator, the jitter, the sample counts, the samplers and
// the sample positions far from the centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <random>
#include <vector>

#include "spinblurSampling.h"
#include "spinblurSettings.h"
#include "spinblurState.h"

namespace {

// A state with its tables made for a target of w x h pixels of `planes`.
struct Prepared {
    // Sets the target rectangle (top, left, bottom, right), the plane count, and a 63, 63 box
    // centre, then builds the tables with SetUpBlur. `ok` keeps its result, and FreeBlur runs in
    // the destructor whatever `ok` is.
    Prepared(int32_t w, int32_t h, int16_t planes, int16_t method, int16_t quality, int16_t amount)
    {
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.planeCount = planes;
        s.common.record = &record;
        s.method = method;
        s.quality = quality;
        s.amount = amount;
        s.boxH = s.boxV = 63;
        ok = SetUpBlur(s, &record);
    }
    ~Prepared() { FreeBlur(s); }
    FilterRecord record{};
    SpinBlurState s{};
    bool ok = false;
};

TEST(SpinBlurTest, TheGeneratorGivesTheKnownTenThousandthValueFromSeedOne)
{
    // Ten thousand steps of MyRandom from seed 1 must land on this value. That pins the
    // generator's multiplier, its modulus and its handling of the intermediate product.
    int32_t x = 1;
    for (int i = 0; i < 10000; ++i) x = MyRandom(x);
    EXPECT_EQ(x, 1043618065);
}

TEST(SpinBlurTest, TheJitterIsTheLast32Of132DrawsFrom666)
{
    // The generator again, as a plain 64-bit product modulo 2^31 - 1.
    int64_t x = 666;
    std::vector<int64_t> draws;
    // The same generator, written as a 64-bit multiply by 16807 modulo 2147483647 so it does not
    // depend on MyRandom's own arithmetic. Draw k is kept at index k.
    for (int i = 0; i < 132; ++i) draws.push_back(x = x * 16807 % 2147483647);
    int16_t jitter[kJitterEntries];
    // MakeJitter must return the generator's state after its 132nd draw, which is the seed for
    // what follows.
    EXPECT_EQ(MakeJitter(jitter), draws.back());
    for (int k = 0; k < 32; ++k) {
        // Entry k comes from draw 100 + k: its low 16 bits read as signed, divided by 2048
        // rounding down, then made positive. For example, 0xFFFF is −1 and gives 1, 32767 gives
        // 15, and −32768 gives 16, which is why 16 is the upper bound.
        int32_t low = int32_t(draws[size_t(100 + k)] & 0xFFFF);
        if (low >= 32768) low -= 65536;
        const int32_t expected = std::abs(int32_t(std::floor(low / 2048.0)));
        EXPECT_EQ(jitter[k], expected) << "entry " << k;
        EXPECT_LE(jitter[k], 16);
    }
}

TEST(SpinBlurTest, SampleCountsFollowRadiusAmountAndQuality)
{
    // Each case names a method, quality and amount, and the sample count expected at one radius of
    // a 300 × 300 target.
    struct Case {
        int16_t method, quality, amount;
        int32_t radius, count;
    } cases[] = {
        {kSpinMethod, kQualityGood, 1, 0, 4},      // amount 1: at least 4 near the centre
        {kSpinMethod, kQualityGood, 1, 500, 4},    // 500 x 1 / 256 = 1
        {kSpinMethod, kQualityDraft, 100, 100, 4}, // 100 x 100 / 256 = 39, capped by quality
        {kSpinMethod, kQualityGood, 100, 100, 16},
        {kSpinMethod, kQualityBest, 100, 100, 39},
        {kSpinMethod, kQualityBest, 10, 600, 23},  // 6000 / 256
        // Zoom at amount 100 spreads 0.75 .. 1.25: j x 0.5 >> 3 (good), >> 2 (best).
        {kZoomMethod, kQualityGood, 100, 160, 10},
        {kZoomMethod, kQualityBest, 100, 160, 20},
        {kZoomMethod, kQualityBest, 100, 40, 5},
        {kZoomMethod, kQualityGood, 100, 40, 4},
        {kZoomMethod, kQualityBest, 100, 800, 100},
        {kZoomMethod, kQualityGood, 100, 800, 16},
    };
    for (const Case &c : cases) {
        Prepared p(300, 300, 3, c.method, c.quality, c.amount);
        ASSERT_TRUE(p.ok);
        // The radius must index inside the table, whose length SetUpBlur derives from the target.
        ASSERT_LT(c.radius, p.s.maxRadius);
        EXPECT_EQ(p.s.sampleCount[c.radius], c.count)
            << "method " << c.method << " quality " << c.quality << " amount " << c.amount << " radius " << c.radius;
        // The angular step always splits 1024 into `count` parts, rounding down: 16 samples give
        // 64, and 39 give 26.
        EXPECT_EQ(p.s.sampleStep[c.radius], 1024 / c.count);
    }
}

TEST(SpinBlurTest, WeightTablesAddUpToTheValue)
{
    // Each row i of the tables splits every byte value v into a low and a high share.
    std::vector<uint8_t> low(kWeightRows * 256), high(kWeightRows * 256);
    BuildMaps(low.data(), high.data());
    for (int i = 0; i < kWeightRows; ++i)
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(low[size_t(i * 256 + v)] + high[size_t(i * 256 + v)], v);
            // The low share is v × (32 − i) / 32 rounded half up. For i = 8 and v = 100 that is
            // 75, leaving 25 for high, and the two always add back to v.
            ASSERT_EQ(low[size_t(i * 256 + v)], int(std::floor((32 - i) * v / 32.0 + 0.5)));
        }
}

// The bilinear sample computed from the weight formula directly.
int32_t Bilinear(const uint8_t *src, int32_t stride, int32_t planes, Fixed sx, Fixed sy, int32_t p)
{
    // The same rounding in integers: +16 then >> 5. mix gives a's low share plus b's high share,
    // so at i = 0 it returns a exactly.
    auto low = [](int32_t i, int32_t v) { return ((32 - i) * v + 16) >> 5; };
    auto mix = [&](int32_t i, int32_t a, int32_t b) { return low(i, a) + (b - low(i, b)); };
    // q is the cell's top-left byte: the integer parts of sx and sy pick the column and row. fx
    // and fy are the top five bits of each fraction, 0..31, and select a weight row.
    const uint8_t *q = src + (sy >> 16) * stride + (sx >> 16) * planes;
    const int32_t fx = (sx >> 11) & 31, fy = (sy >> 11) & 31;
    // Both rows are mixed horizontally first, then the two results vertically. The samplers must
    // match that order, because rounding makes the order matter.
    return mix(fy, mix(fx, q[p], q[planes + p]), mix(fx, q[stride + p], q[stride + planes + p]));
}

TEST(SpinBlurTest, EverySamplerGivesTheBilinearSampleOfTheFormula)
{
    // A fixed seed makes every run draw the same positions and bytes.
    std::mt19937 rng(5);
    for (int16_t planes : {1, 2, 3, 4, 5}) {
        // Each row is padded by 3 bytes, so a sampler that assumes rows of exactly w × planes
        // bytes fails.
        const int32_t w = 9, h = 7, stride = w * planes + 3;
        Prepared p(w, h, planes, kSpinMethod, kQualityGood, 10);
        ASSERT_TRUE(p.ok);
        std::vector<uint8_t> src(size_t(stride * h));
        for (uint8_t &b : src) b = uint8_t(rng());
        for (int t = 0; t < 2000; ++t) {
            // Positions range over the whole table domain, 0..maxH and 0..maxV, as Fixed values.
            const Fixed sx = Fixed(rng() % uint32_t(p.s.maxH + 1)), sy = Fixed(rng() % uint32_t(p.s.maxV + 1));
            uint32_t any[5] = {}, fixed[5] = {};
            // The generic Interp is checked against the formula for every plane count. The 1-, 3-
            // and 4-plane versions must also give the same words.
            spinblur::Interp(p.s, src.data(), stride, stride, sx, sy, any);
            if (planes == 1) spinblur::Interp1(p.s, src.data(), stride, stride, sx, sy, fixed);
            if (planes == 3) spinblur::Interp3(p.s, src.data(), stride, stride, sx, sy, fixed);
            if (planes == 4) spinblur::Interp4(p.s, src.data(), stride, stride, sx, sy, fixed);
            for (int32_t k = 0; k < planes; ++k) {
                ASSERT_EQ(int32_t(any[k]), Bilinear(src.data(), stride, planes, sx, sy, k))
                    << planes << " planes, plane " << k << " at " << sx << "," << sy;
                if (planes == 1 || planes == 3 || planes == 4) {
                    ASSERT_EQ(fixed[k], any[k]);
                }
            }
        }
    }
}

TEST(SpinBlurTest, SamplePositionsClampInsteadOfWrapping)
{
    const Fixed limit = 26998 * 65536;
    // SamplePosition returns centre − product, held to 0..limit. −1000.75 px from 0 gives 1000.75
    // px, that is 1000 × 65536 + 49152. 5 − 3.5 gives 1.5 px. Results below 0 and NaN give 0. 0 −
    // (−2.2e9) exceeds the int32 range and gives limit.
    struct Case {
        Fixed centre;
        float product;
        Fixed expected;
    } cases[] = {
        {0, -1000.75f * 65536, 1000 * 65536 + 49152},  // in range: the integer arithmetic
        {5 * 65536, 3.5f * 65536, 65536 + 32768},
        {0, 2.0e9f, 0},                    // left of the target
        {0, -2.2e9f, limit},               // 33570 px to the right: past the int32 range
        {0, -1.0e12f, limit},
        {limit, 3.0e9f, 0},
        {0, std::nanf(""), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(spinblur::SamplePosition(c.centre, c.product, limit), c.expected) << c.product;
}

// A row of a zoom at amount 100 centred on the left edge, 27000 pixels wide:
// the right-hand samples lie near their own column, never at column 0.
TEST(SpinBlurTest, AWideZoomSamplesNearItsOwnColumn)
{
    Prepared p(27000, 2, 1, kZoomMethod, kQualityBest, 100);
    // With boxH reset to 0, SetUpBlur is run again so the centre moves to the left edge.
    p.s.boxH = 0;
    ASSERT_TRUE(SetUpBlur(p.s, &p.record));
    EXPECT_EQ(p.s.centreH, 0);
    // The offset from the centre to the last column, 26999 px, as Fixed. It is formed in int64
    // (about 1.77e9 in magnitude) before becoming a float.
    const float dxF = float(int64_t(p.s.centreH) - int64_t(26999) * 65536);
    for (int32_t idx = 0; idx < kTableEntries; idx += 8) {
        // The position is 26999 × z px. With z from about 0.75 to 1.25, the lowest is about 20249
        // px, above 20000. The highest is clamped to maxH instead of wrapping towards column 0.
        const Fixed sx = spinblur::SamplePosition(p.s.centreH, dxF * p.s.zoomTable[idx], p.s.maxH);
        EXPECT_GE(sx >> 16, 20000) << idx;
        EXPECT_LE(sx, p.s.maxH);
    }
}

TEST(SpinBlurTest, OnePixelSidesUseThePixelItself)
{
    for (auto [w, h] : {std::pair{1, 50}, std::pair{50, 1}, std::pair{1, 1}}) {
        Prepared p(w, h, 3, kSpinMethod, kQualityGood, 10);
        ASSERT_TRUE(p.ok);
        EXPECT_GE(p.s.maxH, 0);
        EXPECT_GE(p.s.maxV, 0);
        // The byte step to the right-hand neighbour is 3 (one RGB pixel) only when there is a
        // second column. With one column it is 0, so the sampler reads the pixel itself.
        EXPECT_EQ(p.s.neighbourH, w > 1 ? 3 : 0);
    }
}

TEST(SpinBlurTest, StoredRecordsOutsideTheRangesLoadAsTheDefaults)
{
    SpinBlurSettings defaults;
    SpinBlurSettingsDefaults(defaults);
    // The defaults the other tests rely on: amount 10, quality 1, centre 63.
    EXPECT_EQ(int(defaults.amount), 10);
    EXPECT_EQ(int(defaults.quality), 1);
    EXPECT_EQ(int(defaults.centreH), 63);
    // The kept cases lie within amount 1..100, method 0..1, quality 0..2 and centre 0..127. One
    // field outside its range makes SpinBlurSettingsInUse return the whole default record.
    struct Case {
        int16_t amount, method, quality, h, v;
        bool kept;
    } cases[] = {
        {100, 1, 2, 0, 127, true}, {1, 0, 0, 127, 0, true}, {0, 0, 1, 63, 63, false},
        {30000, 0, 1, 63, 63, false}, {10, 2, 1, 63, 63, false}, {10, 0, 3, 63, 63, false},
        {10, 0, -1, 63, 63, false}, {10, 0, 1, 128, 63, false}, {10, 0, 1, 63, -1, false},
    };
    for (const Case &c : cases) {
        SpinBlurSettings in;
        SpinBlurSettingsDefaults(in);
        in.amount = c.amount;
        in.method = c.method;
        in.quality = c.quality;
        in.centreH = c.h;
        in.centreV = c.v;
        const SpinBlurSettings out = SpinBlurSettingsInUse(in);
        const SpinBlurSettings &want = c.kept ? in : defaults;
        // The records are compared as bytes, so every field, not just the bad one, must come back
        // as defaults.
        EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0) << c.amount << " " << c.method << " " << c.quality;
    }
}

TEST(SpinBlurTest, TheSliderMapsTheMouseToOneToAHundred)
{
    // The slider's left edge. Offsets below 13 give 1, offset 13 gives 2, 74 gives 50, and from
    // 138 up the amount stays at 100.
    const int32_t left = 16;
    struct Case {
        int32_t h, amount;
    } cases[] = {{left + 74, 50}, {left + 10, 1}, {left - 30, 1}, {left + 11, 1}, {left + 12, 1}, {left + 13, 2},
                 {left + 138, 100}, {left + 139, 100}, {left + 500, 100}};
    for (const Case &c : cases) EXPECT_EQ(SliderAmount(c.h, left), c.amount) << c.h - left;
}

}  // namespace

namespace {

// The band's output of DoSpinBlur over a whole w x h target of `planes`,
// from a fresh start (generator and jitter position as after start).
// With a mask (one byte a pixel), spin skips its zero pixels.
std::vector<uint8_t> Blur(Prepared &p, const std::vector<uint8_t> &src, bool vector,
                          const std::vector<uint8_t> *mask = nullptr)
{
    // w and planes set the strides; the target is always taken whole.
    const int32_t w = p.s.width, h = p.s.height, planes = p.s.planes;
    std::vector<uint8_t> out(src.size());
    // A mask is one byte a pixel, w bytes a row. Without a mask, hasMask is false and maskPixels
    // is null.
    p.record.hasMask = mask != nullptr;
    p.record.maskPixels = mask ? const_cast<uint8_t *>(mask->data()) : nullptr;
    p.record.maskRowStride = w;
    p.record.srcPixels = const_cast<uint8_t *>(src.data());
    p.record.srcRowStride = w * planes;
    p.record.dstPixels = out.data();
    p.record.dstRowStride = w * planes;
    // dstRect covers the whole target, so one DoSpinBlur call writes every pixel.
    p.record.dstRect = p.record.targetRect;
    // Resetting pixelCounter and rerunning SetUpBlur puts the generator and jitter back where
    // start leaves them. That lets two calls on the same Prepared be compared byte for byte.
    p.s.pixelCounter = 0;
    EXPECT_TRUE(SetUpBlur(p.s, &p.record));
    SetSpinBlurVector(vector);
    DoSpinBlur(p.s);
    // The vector form is switched back on afterwards, so later tests start from the same choice.
    SetSpinBlurVector(true);
    (void)h;
    return out;
}

TEST(SpinBlurTest, TheVectorFormGivesTheScalarBytes)
{
    if (!SpinBlurVectorAvailable()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(11);
    struct Size {
        int32_t w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {37, 23}, {64, 40}, {150, 21}, {129, 4}};  // wider than 64: in columns
    for (const Size &z : sizes)
        for (int16_t planes : {1, 2, 3, 4})
            for (int16_t method : {kSpinMethod, kZoomMethod})
                for (int16_t amount : {3, 100})
                    for (auto [h, v] : {std::pair<int16_t, int16_t>{0, 0}, {127, 127}, {63, 20}}) {
                        // The quality is drawn at random (0..2), keeping the case count down while
                        // covering all three.
                        const int16_t quality = int16_t(rng() % 3);
                        // Exactly the pixels: a read past the last byte is caught.
                        std::vector<uint8_t> src(size_t(z.w * z.h * planes));
                        for (uint8_t &b : src) b = uint8_t(rng());
                        Prepared p(z.w, z.h, planes, method, quality, amount);
                        p.s.boxH = h;
                        p.s.boxV = v;
                        // Half the cases with a selection of random holes.
                        std::vector<uint8_t> mask(size_t(z.w * z.h));
                        // About three pixels in four are selected (255) and the rest are holes
                        // (0).
                        for (uint8_t &m : mask) m = rng() % 4 ? 255 : 0;
                        const std::vector<uint8_t> *selection = rng() % 2 ? &mask : nullptr;
                        // Both forms run on the same Prepared and the same source. Blur resets the
                        // state between them, so any difference comes from the form alone.
                        const std::vector<uint8_t> scalar = Blur(p, src, false, selection);
                        const std::vector<uint8_t> vector = Blur(p, src, true, selection);
                        ASSERT_EQ(scalar, vector) << z.w << " x " << z.h << " x " << planes << ", method " << method
                                                  << ", quality " << quality << ", amount " << amount << ", centre "
                                                  << h << "," << v << (selection ? ", masked" : "");
                    }
}

TEST(SpinBlurTest, TheVectorFormClampsFarSamplesAsTheScalarCodeDoes)
{
    if (!SpinBlurVectorAvailable()) GTEST_SKIP() << "no AVX2";
    for (int16_t method : {kSpinMethod, kZoomMethod}) {
        const int32_t w = 27000, h = 2;
        std::vector<uint8_t> src(size_t(w * h));
        // A 0..255 ramp along each row. Far samples that wrapped would read the dark left end.
        for (int32_t i = 0; i < w * h; ++i) src[size_t(i)] = uint8_t((i % w) * 255 / (w - 1));
        Prepared p(w, h, 1, method, kQualityGood, 100);
        // The centre is on the left edge, so right-hand samples reach far past the picture and
        // must be clamped the same way in both forms.
        p.s.boxH = 0;
        EXPECT_EQ(Blur(p, src, false), Blur(p, src, true)) << method;
    }
}

}  // namespace
