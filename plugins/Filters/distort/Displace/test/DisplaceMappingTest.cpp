// Displace through the host's filter driver, the map chosen by a script:
// hand-computed moves (identity, rolls, channels, tiles and stretching), a
// floating-point model over both map and edge modes, the settings' ranges,
// and the widest target's arithmetic at the module's level.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "../../common/test/DistortModuleTestSupport.h"
#include "DisplaceSettings.h"
#include "DisplaceTestSupport.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"

using namespace displace_test;

namespace {

// Starts from DisplaceSettingsDefaults so that any field not set here keeps its default, then
// overwrites the map mode, both scales and the edge mode.
DisplaceSettings Settings(int16_t mapMode, int32_t h, int32_t v, int16_t edgeMode)
{
    DisplaceSettings s;
    DisplaceSettingsDefaults(s);
    s.mapMode = mapMode;
    s.horizontalScale = h;
    s.verticalScale = v;
    s.edgeMode = edgeMode;
    return s;
}

// Runs Displace on `doc` with a raw native map of `channels` planes.
lghost::FilterRunReport RunDisplace(lghost::Document &doc, const DisplaceSettings &settings, int channels, int rows,
                            int columns, const std::vector<uint8_t> &planes, int32_t method = 2)
{
    // The map file lives in a temporary folder made for this call; the script line "file <path>"
    // names it as the map the filter opens, and `method` goes to RunFilterWith unchanged.
    testsupport::TempDir dir("displace-run");
    const std::string map = dir.file("map.8blg");
    WriteBytes(map, RawNative(channels, rows, columns, planes));
    UseScript("file " + map);
    return distort_test::RunFilterWith("Displace", doc, settings, method);
}

// Each value of f is rounded to the nearest integer before the uint8_t cast, so f must stay within
// 0..255 or the byte wraps.
lghost::Document Grey(int w, int h, const std::function<double(int, int)> &f)
{
    lghost::Document doc = lghost::Document::Make(kModeGrayScale, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) doc.planes[0][size_t(y * w + x)] = uint8_t(std::lround(f(x, y)));
    return doc;
}

// Every pixel of `out` is `in` at (fx(x, y), fy(x, y)), whole pixels.
::testing::AssertionResult Moved(const lghost::Document &in, const lghost::Document &out,
                                 const std::function<int(int, int)> &fx, const std::function<int(int, int)> &fy)
{
    // Only the first three planes are compared, and fx and fy must return coordinates inside the
    // image because they index the planes unchecked.
    const int w = in.width, h = in.height;
    for (size_t p = 0; p < in.planes.size() && p < 3; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = fx(x, y), sy = fy(x, y);
                const uint8_t want = in.planes[p][size_t(sy * w + sx)], got = out.planes[p][size_t(y * w + x)];
                if (want != got)
                    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") plane " << p << ": " << int(got)
                                                         << ", not " << int(want) << " from (" << sx << ", " << sy << ")";
            }
    return ::testing::AssertionSuccess();
}

// With lo = 0 and hi = w - 1 this keeps a move at the edge column, as in the hand-on edge mode.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The second modulo makes negative values wrap too: Wrap(-127, 300) = ((-127) + 300) % 300 = 173.
int Wrap(int v, int m) { return ((v % m) + m) % m; }

// A map value of 128 is no move: (128 - 128) x scale / 100 = 0, even at the extreme scales of 999
// and -999. The map is 2 channels of 5 x 7, so it needs 70 bytes.
TEST(DisplaceTest, UniformMidGreyMapMovesNothing)
{
    const lghost::Document in = distort_test::PatternDocument(150, 140);
    for (int16_t mapMode : {kDisplaceStretch, kDisplaceTile})
        for (int16_t edge : {kDisplaceWrap, kDisplaceHandOn})
            for (int32_t scale : {999, -999}) {
                lghost::Document doc = in;
                auto report = RunDisplace(doc, Settings(mapMode, scale, -scale, edge), 2, 5, 7, std::vector<uint8_t>(70, 128));
                ASSERT_TRUE(report.ok()) << report.message();
                EXPECT_TRUE(doc.planes == in.planes) << mapMode << " " << edge << " " << scale;
            }
}

// A map value of 255 at scale 100 moves by (255 - 128) x 100 / 100 = 127 whole pixels, so methods
// 1, 2 and 3 must all give exact copies. Wrap rolls the row, and hand-on repeats the edge column.
TEST(DisplaceTest, FullValueMovesByItsHundredPercent)
{
    const int w = 300, h = 20;
    const lghost::Document in = distort_test::PatternDocument(w, h);
    struct Case {
        int32_t scale;
        int16_t edge;
        std::function<int(int, int)> fx;
    } cases[] = {
        {100, kDisplaceWrap, [](int x, int) { return Wrap(x + 127, w); }},  // a roll
        {100, kDisplaceHandOn, [](int x, int) { return Clamp(x + 127, 0, w - 1); }},
        {-100, kDisplaceWrap, [](int x, int) { return Wrap(x - 127, w); }},
        {-100, kDisplaceHandOn, [](int x, int) { return Clamp(x - 127, 0, w - 1); }},
    };
    for (const Case &c : cases)
        for (int32_t method : {1, 2, 3}) {
            lghost::Document doc = in;
            auto report = RunDisplace(doc, Settings(kDisplaceStretch, c.scale, 0, c.edge), 1, 3, 3,
                              std::vector<uint8_t>(9, 255), method);
            ASSERT_TRUE(report.ok()) << report.message();
            EXPECT_TRUE(Moved(in, doc, c.fx, [](int, int y) { return y; })) << c.scale << " " << c.edge << " " << method;
        }
}

// In a 1 x 1 map, 200 gives a move of 72 and 100 gives -28. With one channel that plane drives
// both directions, so the move is diagonal; with three channels the third plane changes nothing.
TEST(DisplaceTest, FirstChannelMovesAcrossSecondDownAndAThirdIsIgnored)
{
    const int w = 200, h = 150;
    const lghost::Document in = distort_test::PatternDocument(w, h);
    const auto settings = Settings(kDisplaceTile, 100, 100, kDisplaceHandOn);
    struct Case {
        const char *what;
        int channels;
        std::vector<uint8_t> planes;  // 1 x 1 each
        int dx, dy;
    } cases[] = {
        {"one channel: diagonally", 1, {200}, 72, 72},
        {"two channels", 2, {200, 100}, 72, -28},
        {"three channels", 3, {200, 100, 0}, 72, -28},
    };
    for (const Case &c : cases) {
        lghost::Document doc = in;
        auto report = RunDisplace(doc, settings, c.channels, 1, 1, c.planes);
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_TRUE(Moved(in, doc, [&](int x, int) { return Clamp(x + c.dx, 0, w - 1); },
                          [&](int, int y) { return Clamp(y + c.dy, 0, h - 1); }))
            << c.what;
    }
}

TEST(DisplaceTest, SmallMapRepeatsInTileModeAndIsEnlargedInStretchMode)
{
    const int w = 137, h = 100;
    const lghost::Document in = distort_test::PatternDocument(w, h);
    std::vector<uint8_t> map(100);
    // (i x 3) % 7 lies in 0..6, so values run 125..131; for example i = 5 gives 15 % 7 = 1, a
    // value of 126 and a move of -2.
    for (int i = 0; i < 100; ++i) map[size_t(i)] = uint8_t(128 + (i * 3) % 7 - 3);  // moves of -3 .. 3
    // Cells are row-major, 10 per row, and each is returned as a signed move from 128.
    auto cell = [&](int r, int c) { return int(map[size_t(r * 10 + c)]) - 128; };

    lghost::Document tiled = in;
    auto report = RunDisplace(tiled, Settings(kDisplaceTile, 100, 100, kDisplaceWrap), 1, 10, 10, map);
    ASSERT_TRUE(report.ok()) << report.message();
    // In tile mode the map repeats every 10 pixels, so pixel (x, y) reads cell (y % 10, x % 10),
    // and that one value moves it both across and down.
    EXPECT_TRUE(Moved(in, tiled, [&](int x, int y) { return Wrap(x + cell(y % 10, x % 10), w); },
                      [&](int x, int y) { return Wrap(y + cell(y % 10, x % 10), h); }));

    // Stretched over 137 x 100 and sampled nearest: map cell round(y / 10),
    // round(x x 10 / 137), halves up, within the map.
    lghost::Document stretched = in;
    report = RunDisplace(stretched, Settings(kDisplaceStretch, 100, 100, kDisplaceWrap), 1, 10, 10, map, 1);
    ASSERT_TRUE(report.ok()) << report.message();
    auto near = [&](int x, int y) {
        // For example x = 136 gives floor(9.93 + 0.5) = 10, which is capped to 9; y = 95 gives 10,
        // also capped to 9; x = 7 gives floor(0.51 + 0.5) = 1.
        return cell(std::min(9, int(std::floor(y / 10.0 + 0.5))), std::min(9, int(std::floor(x * 10.0 / w + 0.5))));
    };
    EXPECT_TRUE(Moved(in, stretched, [&](int x, int y) { return Wrap(x + near(x, y), w); },
                      [&](int x, int y) { return Wrap(y + near(x, y), h); }));
}

// ---- The floating-point model ----

double Bilinear(const std::function<double(int, int)> &at, int w, int h, double v, double u)
{
    // Clamping first makes any point outside the image read the nearest edge pixel. `at` takes
    // (column, row), while v is a row and u a column.
    v = std::clamp(v, 0.0, double(h - 1));
    u = std::clamp(u, 0.0, double(w - 1));
    // At the last row or column the second neighbour is the same pixel: v = h - 1 gives v0 = v1 =
    // h - 1 and fv = 0.
    const int v0 = int(v), u0 = int(u), v1 = std::min(v0 + 1, h - 1), u1 = std::min(u0 + 1, w - 1);
    const double fv = v - v0, fu = u - u0;
    return (at(u0, v0) * (1 - fu) + at(u1, v0) * fu) * (1 - fv) + (at(u0, v1) * (1 - fu) + at(u1, v1) * fu) * fv;
}

// Without wrap, q is returned unchanged, and Bilinear's clamp later supplies the edge behaviour.
// With wrap, fmod keeps the sign of q, hence the second fmod: q = -2.5 with n = 10 gives -2.5 + 10
// = 7.5.
double Place(double p, double move, int n, bool wrap)
{
    double q = p + move;
    if (wrap) q = std::fmod(std::fmod(q, n) + n, n);
    return q;
}

TEST(DisplaceTest, AgreesWithAFloatingPointModel)
{
    // The fixed seed makes the map the same on every run. The map has two planes of 23 x 37, and
    // neither size divides 600 or 300, so tiles do not line up with the image.
    const int w = 600, h = 300, mr = 23, mc = 37;
    std::mt19937 rng(5);
    std::vector<uint8_t> map(size_t(2 * mr * mc));
    for (uint8_t &m : map) m = uint8_t(rng());
    // Smooth, and periodic, so that the seam of a wrap is as smooth as the rest.
    auto image = [&](int x, int y) {
        // Each term has period w across and h down, and the values stay within 128 plus or minus
        // 100, so no rounding clips.
        return 128 + 60 * std::sin(2 * M_PI * x / w) * std::cos(2 * M_PI * y / h) + 40 * std::cos(4 * M_PI * x / w);
    };
    const lghost::Document in = Grey(w, h, image);
    auto pixel = [&](int x, int y) { return double(in.planes[0][size_t(y * w + x)]); };
    const int32_t sh = 40, sv = -30;
    for (int16_t mapMode : {kDisplaceStretch, kDisplaceTile})
        for (int16_t edge : {kDisplaceWrap, kDisplaceHandOn}) {
            lghost::Document doc = in;
            auto report = RunDisplace(doc, Settings(mapMode, sh, sv, edge), 2, mr, mc, map);
            ASSERT_TRUE(report.ok()) << report.message();
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double a, b;
                    if (mapMode == kDisplaceTile) {
                        // In tile mode the second plane starts mr x mc bytes after the first.
                        a = map[size_t((y % mr) * mc + x % mc)];
                        b = map[size_t(mr * mc + (y % mr) * mc + x % mc)];
                    } else {
                        // In stretch mode the map is read at y x mr / h and x x mc / w and
                        // interpolated; for example y = 150 gives row 11.5.
                        const double mv = y * double(mr) / h, mu = x * double(mc) / w;
                        auto m0 = [&](int c, int r) { return double(map[size_t(r * mc + c)]); };
                        auto m1 = [&](int c, int r) { return double(map[size_t(mr * mc + r * mc + c)]); };
                        a = Bilinear(m0, mc, mr, mv, mu);
                        b = Bilinear(m1, mc, mr, mv, mu);
                    }
                    const bool wrap = edge == kDisplaceWrap;
                    // For a = 255 the horizontal move is 127 x 40 / 100 = 50.8 pixels; the
                    // negative vertical scale moves the other way.
                    const double u = Place(x, (a - 128) * sh / 100, w, wrap);
                    const double v = Place(y, (b - 128) * sv / 100, h, wrap);
                    const int want = int(std::lround(Bilinear(pixel, w, h, v, u)));
                    worst = std::max(worst, std::abs(want - int(doc.planes[0][size_t(y * w + x)])));
                }
            // Allows a difference of one level between the filter's fixed-point arithmetic and
            // this double model.
            EXPECT_LE(worst, 1) << "map mode " << mapMode << ", edge mode " << edge;
        }
}

TEST(DisplaceTest, StoredSettingsOutsideTheirRanges)
{
    DisplaceSettings s;
    DisplaceSettingsDefaults(s);
    EXPECT_EQ(int(s.mapMode), kDisplaceStretch);
    EXPECT_EQ(int(s.horizontalScale), 10);
    EXPECT_EQ(int(s.verticalScale), 10);
    EXPECT_EQ(int(s.edgeMode), kDisplaceHandOn);
    // Each value lies outside its range: mapMode 7 and edgeMode -1 fall back to stretch and
    // hand-on, and the scales are limited to plus or minus 999.
    s.mapMode = 7;
    s.horizontalScale = 5000;
    s.verticalScale = -1000;
    s.edgeMode = -1;
    const DisplaceValues v = DisplaceSettingsValues(s);
    EXPECT_EQ(v.mapMode, kDisplaceStretch);
    EXPECT_EQ(v.horizontalScale, 999);
    EXPECT_EQ(v.verticalScale, -999);
    EXPECT_EQ(v.edgeMode, kDisplaceHandOn);
}

// ---- The widest target, at the module's level ----

// A 32767 x 2 grey ramp displaced by a map of 255 at scale 999 (1267.9
// pixels): walked in 128 x 128 tiles as the host would, against the model.
TEST(DisplaceTest, WidestTargetAtLargestScaleAgreesWithTheModel)
{
    // 32767 is the largest int16_t, the type used for the Rect's sides below.
    const int w = 32767, h = 2;
    std::vector<uint8_t> src(size_t(w) * h), dst(src.size());
    auto ramp = [&](int x, int) { return x * 255.0 / (w - 1); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[size_t(y * w + x)] = uint8_t(std::lround(ramp(x, y)));
    for (int16_t mapMode : {kDisplaceStretch, kDisplaceTile})
        for (int16_t edge : {kDisplaceWrap, kDisplaceHandOn}) {
            FilterRecord r{};
            r.targetRect = r.srcRect = Rect{0, 0, int16_t(h), int16_t(w)};
            r.srcPixels = src.data();
            r.srcRowStride = r.dstRowStride = w;
            DisplaceState s{};
            s.common.record = &r;
            s.common.method = kInterpolateBilinear;
            s.common.deadline = UINT32_MAX;
            // The tile height is 2 because the image has only 2 rows.
            distort::ComputeTiles(s.common, kDisplaceTileSize);
            ASSERT_EQ(s.common.tileWidth, 128);
            ASSERT_EQ(s.common.tileHeight, 2);
            ASSERT_TRUE(distort::AllocatePairs(s.common));
            // `scaled` holds two bytes for each pixel of a tile.
            std::vector<uint8_t> map(1, 255), scaled(size_t(s.common.tileWidth) * s.common.tileHeight * 2);
            s.mapPlane0 = s.mapPlane1 = map.data();
            s.mapRows = s.mapColumns = 1;
            s.mapChannels = s.planesUsed = 1;
            // A single map cell covers the whole width and height.
            s.mapScaleH = FixDiv(1, w);
            s.mapScaleV = FixDiv(1, h);
            s.mapMode = mapMode;
            s.edgeMode = edge;
            // The same Fixed value of 9.99 is used again at the end, so the model repeats the
            // filter's rounding of the scale.
            s.scaleH = s.scaleV = FixDiv(999, 100);
            s.heightFixed = h * 65536;
            s.widthFixed = w * 65536;
            s.scaledMap = scaled.data();
            // PrepareMoves runs after every field above is set and before the first tile.
            PrepareMoves(s);
            distort::FirstTile(&r, s.common.tileWidth, s.common.tileHeight);
            int tiles = 0;
            // The cap of 1000 ends a walk that never stops. The expected 256 tiles are 255 of
            // width 128 plus a last one of 127, since 255 x 128 = 32640.
            while (!RectIsEmpty(r.dstRect) && tiles <= 1000) {
                // The destination pointer is moved to each tile's top-left corner, with a row
                // stride of w.
                r.dstPixels = dst.data() + int64_t(r.dstRect.top) * w + r.dstRect.left;
                doFilterRect(s);
                ASSERT_EQ(s.common.resultCode, 0);
                distort::AdvanceTile(s.common);
                ++tiles;
            }
            EXPECT_EQ(tiles, 256) << "the walk";
            distort::FreePairs(s.common);
            // The model's move uses the same FixMul of the Fixed scale by 127 that the filter
            // works with.
            const double move = FixMul(FixDiv(999, 100), 127 * 65536) / 65536.0;
            int worst = 0, at = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool wrap = edge == kDisplaceWrap;
                    // Both map planes point at the same 255 and the two scales are equal, so the
                    // move is the same on both axes. Across only 2 rows, wrap reduces it modulo 2,
                    // while hand-on clamps it to row 1.
                    const double u = Place(x, move, w, wrap), v = Place(y, move, h, wrap);
                    const int want = int(std::lround(Bilinear(ramp, w, h, v, u)));
                    const int d = std::abs(want - int(dst[size_t(y * w + x)]));
                    // Keeps the column of the largest difference for the failure message.
                    if (d > worst) worst = d, at = x;
                }
            EXPECT_LE(worst, 1) << "map mode " << mapMode << ", edge mode " << edge << ", column " << at;
        }
}

}  // namespace
