// Shear's arithmetic at the module's level: the spline against a natural
// cubic spline solved in double, the row positions of both modes, the band
// sizes and walk, the stored-record checks and the OK path's allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ShearSettings.h"
#include "ShearState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

namespace {

// A natural cubic spline through (x[i], y[i]) in the second-derivative
// form, solved with the tridiagonal algorithm in double.
struct NaturalSpline {
    std::vector<double> x, y, m;  // m: second derivatives
    NaturalSpline(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys))
    {
        const size_t n = x.size();
        m.assign(n, 0.0);
        if (n < 3) return;
        std::vector<double> a(n), b(n), c(n), d(n);
        for (size_t i = 1; i + 1 < n; ++i) {
            const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
            a[i] = h0;
            b[i] = 2 * (h0 + h1);
            c[i] = h1;
            d[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        }
        for (size_t i = 2; i + 1 < n; ++i) {
            const double w = a[i] / b[i - 1];
            b[i] -= w * c[i - 1];
            d[i] -= w * d[i - 1];
        }
        for (size_t i = n - 2; i >= 1; --i) {
            m[i] = (d[i] - c[i] * m[i + 1]) / b[i];
            if (i == 1) break;
        }
    }
    double operator()(double t) const
    {
        size_t i = 1;
        while (i + 1 < x.size() && t > x[i]) ++i;
        const double h = x[i] - x[i - 1], A = (x[i] - t) / h, B = (t - x[i - 1]) / h;
        return A * y[i - 1] + B * y[i] + ((A * A * A - A) * m[i - 1] + (B * B * B - B) * m[i]) * h * h / 6;
    }
};

// A state block with a curve of points (editor rows, editor pixels) and a
// row table for `height` rows.
struct Curve {
    ShearState s{};
    std::vector<Fixed> table;
    Curve(const std::vector<int32_t> &rows, const std::vector<double> &shifts, int32_t height)
    {
        s.pointCount = int16_t(rows.size());
        s.firstPoint = 0;
        s.lastPoint = int16_t(rows.size() - 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            s.pointRow[i] = rows[i];
            s.pointShift[i] = Fixed(std::lround(shifts[i] * 65536));
        }
        FetchFixedRoutines(s);
        s.common.height = height;
        table.assign(size_t(height) + 8, 0);
        s.rowShifts = table.data();
    }
};

std::vector<int32_t> EvenRows(int n)
{
    std::vector<int32_t> rows;
    for (int i = 0; i < n; ++i) rows.push_back(1 + int32_t(std::lround(i * 127.0 / (n - 1))));
    return rows;
}

std::vector<double> WavyShifts(int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(std::round(40 * std::sin(i * 0.9) + 8 * std::cos(i * 2.3)));
    v.front() = std::max(-64.0, std::min(63.0, v.front()));
    return v;
}

// The source offsets the filter should give each row of `height`, in
// pixels: the spline through the points as the filter scales them (from
// 128 rows up), or the editor's curve resampled (below).
std::vector<double> Oracle(const std::vector<int32_t> &rows, const std::vector<double> &shifts, int32_t height)
{
    std::vector<double> out(size_t(height) + 1);
    if (height >= 128) {
        std::vector<double> xs, ys;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int32_t fixedShift = int32_t(std::lround(shifts[i] * 65536));
            xs.push_back(i == 0 ? 1 : i + 1 == rows.size() ? height + 1 : (rows[i] * height) / 128);
            ys.push_back(-double((((fixedShift >> 8) * height) / 128) << 8) / 65536);
        }
        NaturalSpline sp(xs, ys);
        for (int32_t y = 1; y <= height; ++y) out[size_t(y)] = sp(y);
    } else {
        NaturalSpline sp(std::vector<double>(rows.begin(), rows.end()), shifts);
        auto curve = [&](int32_t v) { return v < rows.front() ? 0.0 : sp(v); };
        const int32_t step = 0x800000 / height;
        for (int32_t i = 1; i <= height; ++i) {
            const int32_t p = step * i, k = p >> 16;
            const double f = (p & 0xFFFF) / 65536.0;
            const double v = curve(k) * (1 - f) + (f > 0 ? curve(k + 1) * f : 0);
            out[size_t(i)] = -v * height / 128.0;
        }
    }
    return out;
}

TEST(ShearSplineTest, AgreesWithANaturalCubicSplineInDouble)
{
    struct Case {
        const char *name;
        std::vector<int32_t> rows;
        std::vector<double> shifts;
    };
    const Case cases[] = {
        {"3 points", {1, 64, 128}, {0, 30, -20}},
        {"5 points", {1, 30, 60, 90, 128}, {0, -40, 20, 50, 10}},
        {"50 points", EvenRows(50), WavyShifts(50)},
    };
    // Measured worst errors (pixels of the image) were below 0.002 x the
    // height / 128 for every case; the bound leaves a margin of about 5.
    for (const Case &c : cases)
        for (int32_t height : {31, 128, 256, 1000}) {
            Curve k(c.rows, c.shifts, height);
            fillArrays(k.s);
            const std::vector<double> want = Oracle(c.rows, c.shifts, height);
            const double bound = 0.01 * std::max(1.0, height / 128.0);
            double worst = 0;
            for (int32_t y = 1; y <= height; ++y)
                worst = std::max(worst, std::fabs(k.table[size_t(y)] / 65536.0 - want[size_t(y)]));
            EXPECT_LT(worst, bound) << c.name << ", height " << height;
        }
}

TEST(ShearSplineTest, TwoPointsMakeAStraightLine)
{
    // Shifts 0 and 32 on 256 rows: row y moves right by 64 y / 256.
    Curve k({1, 128}, {0, 32}, 256);
    fillArrays(k.s);
    for (int32_t y = 0; y < 256; ++y)
        EXPECT_NEAR(k.table[size_t(y + 1)], -(64 * 65536 / 256) * y, 256) << "row " << y;
}

TEST(ShearSplineTest, ShortTargetsResampleTheEditorCurveWithinItsEnd)
{
    // Heights dividing 128 put the last sample exactly on editor row 128.
    for (int32_t height : {1, 2, 4, 64, 100, 127}) {
        Curve k({1, 128}, {32, 32}, height);
        fillArrays(k.s);
        for (int32_t y = 1; y <= height; ++y)
            EXPECT_NEAR(k.table[size_t(y)], -32 * 65536 * int64_t(height) / 128, 256) << height << " rows, row " << y;
    }
}

TEST(ShearSplineTest, AnInteriorPointBesideTheFirstStaysApartWhenScaled)
{
    // Rows 0, 1 and 128: scaled to 200 rows the second point would share
    // the first one's row 1, and the spline would divide by zero rows.
    Curve k({0, 1, 128}, {10, 20, -10}, 200);
    fillArrays(k.s);
    EXPECT_EQ(k.s.pointRow[1], 2);
    auto scaled = [](double px) { return -double(((int32_t(px * 65536) >> 8) * 200 / 128) << 8) / 65536; };
    NaturalSpline sp({1, 2, 201}, {scaled(10), scaled(20), scaled(-10)});
    for (int32_t y = 1; y <= 200; ++y) EXPECT_NEAR(k.table[size_t(y)] / 65536.0, sp(y), 0.05) << "row " << y;
}

TEST(ShearPositionsTest, WrapAndEdgeRows)
{
    struct Case {
        int16_t mode;
        int32_t width;
        Fixed e;
        int32_t x;
        int64_t want;
    };
    const Case cases[] = {
        {0, 10, 3 * 65536, 0, 3 * 65536},
        {0, 10, 3 * 65536, 7, 0},
        {0, 10, -65536, 0, 9 * 65536},
        {0, 10, -65536, 1, 0},
        {0, 10, 25 * 65536 + 5, 4, 9 * 65536 + 5},
        {0, 10, -25 * 65536, 5, 0},
        // Past the last column, nearer the first: wrapped to it.
        {0, 10, 10 * 65536 - 3, 0, 0},
        {0, 10, 10 * 65536 - 3, 1, 65536 - 3},
        {0, 10, 9 * 65536 + 0x8001, 0, 0},
        {0, 10, 9 * 65536 + 0x7FFF, 0, 9 * 65536 + 0x7FFF},
        // Positions past 2^31 if e were only reduced when negative.
        {0, 20000, -65536, 0, 19999 * 65536},
        {0, 20000, -65536, 12769, 12768 * 65536},
        {0, 20000, 19999 * 65536, 19999, 19998 * 65536},
        {0, 32767, 32766 * 65536, 32766, 32765 * 65536},
        {1, 10, 3 * 65536, 2, 5 * 65536},
        {1, 10, -30 * 65536, 0, -65536},
        {1, 10, 30 * 65536, 9, 10 * 65536},
    };
    for (const Case &c : cases) {
        std::vector<Fixed> row(size_t(c.width));
        ShearRowPositions(c.e, c.width, c.mode, row.data());
        EXPECT_EQ(row[size_t(c.x)], c.want) << "mode " << c.mode << " width " << c.width << " e " << c.e
                                             << " column " << c.x;
    }
}

TEST(ShearPositionsTest, EdgeModeAtFifteenThousandPixelsInWidthTwentyThousand)
{
    std::vector<Fixed> row(20000);
    ShearRowPositions(15000 * 65536, 20000, 1, row.data());
    for (int32_t x = 0; x < 20000; ++x)
        ASSERT_EQ(row[size_t(x)], std::min<int64_t>(15000 + x, 20000) * 65536) << "column " << x;
}

TEST(ShearBandsTest, BandHeights)
{
    struct Case {
        int32_t width, height, band;
    };
    const Case cases[] = {{100, 5000, 1280}, {256, 5000, 384}, {512, 5000, 128}, {100, 300, 300},
                          {4000, 50, 50},    {4, 32767, 32640}, {0, 10, 10},     {1, 30000, 30000}};
    for (const Case &c : cases)
        EXPECT_EQ(ShearBandHeight(c.width, c.height), c.band) << c.width << " x " << c.height;
}

// A target filtered band by band as the host would: every band's input
// and output at its rows of whole-target buffers.
struct Target {
    int32_t w, h;
    std::vector<uint8_t> src, dst;
    FilterRecord record{};
    Target(int32_t width, int32_t height) : w(width), h(height), src(size_t(w) * h * 3), dst(src.size(), 0)
    {
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 7) ^ (i / size_t(w * 3) * 13));
        record.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        record.srcSampleRate = kFixed1;
        record.srcLastPlane = record.dstLastPlane = 2;
        record.srcRowStride = record.dstRowStride = w * 3;
    }
    // Runs the walk with bands of `band` rows; the number of bands.
    int Walk(ShearState &s, int32_t band)
    {
        s.common.record = &record;
        s.common.inDialog = 0;
        s.bandHeight = band;
        FirstBand(s);
        doSetup(s);
        EXPECT_TRUE(doAllocate(s));
        int bands = 0;
        while (!RectIsEmpty(record.dstRect) && bands < 100000) {
            record.srcPixels = src.data() + size_t(record.srcRect.top) * size_t(w) * 3;
            record.dstPixels = dst.data() + size_t(record.dstRect.top) * size_t(w) * 3;
            doFilterRect(s);
            ++bands;
        }
        doCleanup(s);
        return bands;
    }
};

void LinearCurve(ShearState &s, Fixed bottomShift)
{
    FetchFixedRoutines(s);
    s.pointCount = 2;
    s.firstPoint = 0;
    s.lastPoint = 1;
    s.pointRow[0] = 1;
    s.pointRow[1] = 128;
    s.pointShift[0] = 0;
    s.pointShift[1] = bottomShift;
}

TEST(ShearBandsTest, ForcedShortBandsGiveTheSameOutput)
{
    for (int32_t width : {100, 256, 512}) {
        Target whole(width, 1500), banded(width, 1500);
        ShearState a{}, b{};
        LinearCurve(a, 20 * 65536);
        LinearCurve(b, 20 * 65536);
        EXPECT_EQ(whole.Walk(a, ShearBandHeight(width, 1500)), (1500 + ShearBandHeight(width, 1500) - 1) /
                                                                     ShearBandHeight(width, 1500));
        EXPECT_EQ(banded.Walk(b, 128), 12);
        EXPECT_EQ(whole.dst, banded.dst) << "width " << width;
        EXPECT_NE(whole.dst, whole.src);
    }
}

TEST(ShearBandsTest, TheLastBandNearTheSixteenBitLimitIsSheared)
{
    // 4 x 32767: bands of 32640 rows; the second one would end at 65280.
    Target banded(4, 32767), whole(4, 32767);
    ShearState a{}, b{};
    LinearCurve(a, 32 * 65536);
    LinearCurve(b, 32 * 65536);
    EXPECT_EQ(banded.Walk(a, ShearBandHeight(4, 32767)), 2);
    EXPECT_EQ(whole.Walk(b, 32767), 1);
    EXPECT_EQ(banded.dst, whole.dst);
    // The last 127 rows hold pixels, and sheared ones.
    const size_t tail = size_t(32640) * 4 * 3;
    EXPECT_TRUE(std::equal(banded.dst.begin() + tail, banded.dst.end(), whole.dst.begin() + tail));
    EXPECT_FALSE(std::equal(banded.dst.begin() + tail, banded.dst.end(), banded.src.begin() + tail));
    EXPECT_NE(std::count(banded.dst.begin() + tail, banded.dst.end(), 0), banded.dst.end() - (banded.dst.begin() + tail));
}

TEST(ShearSettingsTest, UnsoundRecordsLoadAsTheDefaults)
{
    ShearSettings defaults;
    ShearSettingsDefaults(defaults);
    EXPECT_EQ(int(defaults.pointCount), 2);
    EXPECT_EQ(int32_t(defaults.row[0]), 1);
    EXPECT_EQ(int32_t(defaults.row[1]), 128);
    struct Case {
        const char *name;
        void (*spoil)(ShearSettings &);
        bool sound;
    };
    const Case cases[] = {
        {"defaults", [](ShearSettings &) {}, true},
        {"three points", [](ShearSettings &r) { r.pointCount = 3, r.lastPoint = 2, r.row[1] = 64, r.row[2] = 128, r.shift[1] = -64 * 65536; }, true},
        {"edge mode 1", [](ShearSettings &r) { r.edgeMode = 1; }, true},
        {"edge mode 2", [](ShearSettings &r) { r.edgeMode = 2; }, false},
        {"51 points", [](ShearSettings &r) { r.pointCount = 51, r.lastPoint = 50; }, false},
        {"one point", [](ShearSettings &r) { r.pointCount = 1, r.lastPoint = 0; }, false},
        {"first point 1", [](ShearSettings &r) { r.firstPoint = 1; }, false},
        {"last point wrong", [](ShearSettings &r) { r.lastPoint = 0; }, false},
        {"a row of 200", [](ShearSettings &r) { r.row[1] = 200; }, false},
        {"a negative row", [](ShearSettings &r) { r.row[0] = -1; }, false},
        {"rows not increasing", [](ShearSettings &r) { r.row[0] = 128; }, false},
        {"a shift of 65 pixels", [](ShearSettings &r) { r.shift[0] = 65 * 65536; }, false},
        {"a huge shift", [](ShearSettings &r) { r.shift[1] = INT32_MIN; }, false},
    };
    for (const Case &c : cases) {
        ShearSettings r = defaults;
        r.edgeMode = 0;
        c.spoil(r);
        const ShearCurve got = ShearSettingsCurve(r);
        const ShearCurve raw = ShearCurveFromRecord(r);
        const ShearCurve want = c.sound ? raw : ShearCurveFromRecord(defaults);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.name;
        EXPECT_EQ(ShearCurveValid(raw), c.sound) << c.name;
    }
}

TEST(ShearOkTest, AnAllocationFailureLeavesNothingToFreeTwice)
{
    // The preview's tables exist; OK frees them and makes those of the
    // whole target. The first (rowShifts) or second (positions) allocation
    // fails.
    for (int64_t failing : {1, 2}) {
        Target t(300, 200);
        ShearState s{};
        LinearCurve(s, 10 * 65536);
        s.common.record = &t.record;
        s.common.inDialog = 1;
        s.bandHeight = ShearBandHeight(300, 200);
        t.record.dstRect = t.record.srcRect = Rect{0, 0, 100, 150};
        doSetup(s);
        ASSERT_TRUE(doAllocate(s));
        ridedu::memory::FailAllocationAfter(failing);
        ShearAccepted(s);
        ridedu::memory::FailAllocationAfter(0);
        EXPECT_EQ(s.common.resultCode, resultNoMemory) << failing;
        EXPECT_EQ(s.rowShifts, nullptr) << failing;
        EXPECT_EQ(s.positions, nullptr) << failing;
        EXPECT_EQ(t.record.srcSampleRate, kFixed1);
        EXPECT_EQ(t.record.maskSampleRate, kFixed1);
        doCleanup(s);  // finish
        // A later start runs normally.
        s.common.resultCode = 0;
        EXPECT_TRUE(doAllocate(s));
        doCleanup(s);
    }
}

}  // namespace
