// The halftone screen's arithmetic: square roots, dot images against the
// area of their circles, lattices against a plain floating-point walk over
// every lattice point, the sort, and the averaging and drawing of a dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ClassicDialogFilter.h"
#include "HalftoneCore.h"
#include "ridedu/events/Events.h"

using namespace halftone;

namespace {

// The 256 radius fractions, read from the resource source.
std::vector<Fixed> CircValues()
{
    std::ifstream in(HALFTONE_CIRC_SOURCE);
    std::vector<Fixed> v;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != "fixed") continue;
        double d;
        while (words >> d) v.push_back(Fixed(std::lround(d * 65536)));
    }
    return v;
}

TEST(HalftoneCore, FixSqrt)
{
    struct Case {
        double in;
        double want;
    };
    const Case cases[] = {{0, 0}, {-5, 0}, {-0.0001, 0}, {1, 1}, {4, 2}, {2, std::sqrt(2.0)},
                          {0.25, 0.5}, {16129, 127}, {30000.5, std::sqrt(30000.5)}, {1.0 / 65536, 1.0 / 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const Fixed got = FixSqrt(Fixed(std::lround(c.in * 65536)));
        EXPECT_NEAR(got / 65536.0, c.want, 3.0 / 65536);
    }
}

TEST(HalftoneCore, CircRunsFromBlackToWhite)
{
    const std::vector<Fixed> circ = CircValues();
    ASSERT_EQ(circ.size(), 256u);
    EXPECT_EQ(circ[0], 0x10000);
    EXPECT_EQ(circ[255], 0);
    for (int i = 1; i < 256; ++i) EXPECT_LE(circ[size_t(i)], circ[size_t(i - 1)]) << i;
}

// Each dot image darkens as much as its circle's area, pi R^2 (the
// circle never leaves the square: R <= maxrad).
TEST(HalftoneCore, DotImagesCoverTheirCircles)
{
    const std::vector<Fixed> circ = CircValues();
    ASSERT_EQ(circ.size(), 256u);
    for (int32_t maxrad : {4, 8, 13, 40, 127}) {
        const int32_t maxdiam = 2 * maxrad;
        std::vector<uint8_t> dot(size_t(maxdiam * maxdiam));
        for (int level = 0; level < 256; level += (maxrad > 40 ? 15 : 1)) {
            SCOPED_TRACE(::testing::Message() << "maxrad " << maxrad << " level " << level);
            const Fixed R = Fixed((int64_t(maxrad) << 16) * circ[size_t(level)] >> 16);
            calccirc(dot.data(), maxrad, R);
            double ink = 0;
            for (uint8_t d : dot) ink += (255 - d) / 255.0;
            const double r = R / 65536.0, area = M_PI * r * r;
            // Rounding each edge pixel to a level, and the integration.
            EXPECT_NEAR(ink, area, 0.004 * area + 0.01 * (2 * M_PI * r) + 0.05);
            // Nothing beyond the reach that drawing uses.
            const int32_t reachOf = DotReach(maxrad, circ[size_t(level)]);
            for (int32_t y = 0; y < maxdiam; ++y)
                for (int32_t x = 0; x < maxdiam; ++x)
                    if (y < maxrad - reachOf || y >= maxrad + reachOf || x < maxrad - reachOf ||
                        x >= maxrad + reachOf) {
                        ASSERT_EQ(dot[size_t(y * maxdiam + x)], 255) << x << "," << y;
                    }
        }
    }
    // The white dot draws nothing; the black one fills the middle.
    std::vector<uint8_t> dot(16 * 16);
    calccirc(dot.data(), 8, 0);
    EXPECT_TRUE(std::all_of(dot.begin(), dot.end(), [](uint8_t d) { return d == 255; }));
    calccirc(dot.data(), 8, 8 << 16);
    EXPECT_EQ(dot[7 * 16 + 7], 0);
    EXPECT_GT(dot[0], 200);  // the corner cell lies almost wholly outside
}

// The plain model: every lattice point, in doubles.
struct ModelCentre {
    int32_t col, row;
    bool operator==(const ModelCentre &o) const { return col == o.col && row == o.row; }
};
std::vector<ModelCentre> ModelWalk(int32_t w, int32_t h, int32_t maxrad, int16_t degrees)
{
    const double a = std::sqrt(double(w) * w / 4 + double(h) * h / 4);
    const double step = std::lround(maxrad * 65536.0 * 92682 / 65536) / 65536.0;
    const Rotation rot = RotationFor(degrees);
    std::vector<ModelCentre> out;
    for (int64_t i = 0; double(i) * step <= 2 * a; ++i)
        for (int64_t j = 0; double(j) * step <= 2 * a; ++j) {
            const double u = double(i) * step - a, v = double(j) * step - a;
            const double x = w / 2.0 + u * rot.c - v * rot.s, y = h / 2.0 + u * rot.s + v * rot.c;
            const int32_t col = int32_t(std::floor(x + 0.5)), row = int32_t(std::floor(y + 0.5));
            if (col > -maxrad && col < w + maxrad && row > -maxrad && row < h + maxrad) out.push_back({col, row});
        }
    return out;
}

TEST(HalftoneCore, LatticeKeepsWhatTheModelKeeps)
{
    struct Case {
        int32_t w, h, maxrad;
    };
    const Case cases[] = {{3000, 40, 10}, {256, 256, 26}, {1, 1, 4}, {97, 300, 4}, {640, 480, 8}, {50, 2000, 127}};
    for (const Case &c : cases)
        for (int16_t angle : {0, 45, 90, 108, 162, -30, 400, 32767}) {
            SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " r" << c.maxrad << " angle " << angle);
            const Lattice l = MakeLattice(c.w, c.h, c.maxrad);
            std::vector<ModelCentre> got;
            WalkPlane(l, RotationFor(angle), [&](int32_t col, int32_t row) { got.push_back({col, row}); }, nullptr);
            EXPECT_EQ(got, ModelWalk(c.w, c.h, c.maxrad, angle));
            EXPECT_EQ(CountCenters(l, &angle, 1), int64_t(got.size()));
        }
}

// Half the diagonal past 16383 pixels: lattice positions past the range of
// Fixed. The walk ends, with the model's count.
TEST(HalftoneCore, LargeTargetLattice)
{
    for (int16_t angle : {0, 45, 108}) {
        SCOPED_TRACE(angle);
        const Lattice l = MakeLattice(23171, 23171, 127);
        EXPECT_GT(l.count, 180);
        EXPECT_EQ(CountCenters(l, &angle, 1), int64_t(ModelWalk(23171, 23171, 127, angle).size()));
    }
    // Centres past 16 bits on the widest target the 32-bit walk takes.
    const Lattice wide = MakeLattice(40000, 10, 4);
    int32_t furthest = 0;
    WalkPlane(wide, RotationFor(0), [&](int32_t col, int32_t) { furthest = std::max(furthest, col); }, nullptr);
    EXPECT_GT(furthest, 39990);
    EXPECT_LT(furthest, 40004);
}

TEST(HalftoneCore, SortOrdersByRowKeepingEveryCentre)
{
    std::mt19937 rng(5);
    for (int64_t n : {0, 1, 2, 6, 7, 8, 9, 100, 5000, 200000}) {
        for (int32_t rows : {1, 3, 1000}) {
            SCOPED_TRACE(::testing::Message() << n << " centres on " << rows << " rows");
            std::vector<Center> c(static_cast<size_t>(n));
            for (int64_t k = 0; k < n; ++k)
                c[size_t(k)] = Center{int32_t(k), int32_t(rng() % uint32_t(rows)) - 5, int16_t(k % 4), 0};
            std::vector<Center> sorted = c;
            ASSERT_TRUE(qcksrt(sorted.data(), n, nullptr));
            for (int64_t k = 1; k < n; ++k) ASSERT_LE(sorted[size_t(k - 1)].row, sorted[size_t(k)].row);
            // The same centres (col is unique).
            std::vector<int32_t> seen(size_t(n), 0);
            for (const Center &x : sorted) {
                ASSERT_EQ(x.row, c[size_t(x.col)].row);
                ASSERT_EQ(seen[size_t(x.col)]++, 0);
            }
        }
    }
    // Asked every 32 partitions; a refusal stops the sort.
    std::vector<Center> c(100000);
    for (size_t k = 0; k < c.size(); ++k) c[k] = Center{0, int32_t(rng() % 5000), 0, 0};
    int polls = 0;
    EXPECT_FALSE(qcksrt(c.data(), int64_t(c.size()), [&] { return ++polls < 3; }));
    EXPECT_EQ(polls, 3);
}

TEST(HalftoneCore, MeanAndDrawOverTheBandOnly)
{
    // Two interleaved planes, 6 columns, band rows 10..14.
    const int32_t cols = 6, rows = 4, stride = 2;
    std::vector<uint8_t> in(size_t(cols * rows * stride)), out(in.size(), 200);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            in[size_t((y * cols + x) * stride)] = uint8_t(10 * x + y);  // plane 0
            in[size_t((y * cols + x) * stride + 1)] = 99;              // plane 1
        }
    const BandGeometry band{cols, 10, 14};
    const PlaneView p0{in.data(), cols * stride, stride}, p1{in.data() + 1, cols * stride, stride};
    // Square of maxrad 2 about (col 0, row 10): columns -2..1, rows 8..11;
    // inside: columns 0..1, rows 10..11: 0, 10, 1, 11 -> 22 / 4, rounded 6.
    EXPECT_EQ(MeanUnder(p0, band, 2, 0, 10), 6);
    EXPECT_EQ(MeanUnder(p1, band, 2, 0, 10), 99);
    // Wholly outside the band, or the target's columns: white.
    EXPECT_EQ(MeanUnder(p0, band, 2, 3, 6), 255);
    EXPECT_EQ(MeanUnder(p0, band, 2, -2, 12), 255);
    EXPECT_EQ(MeanUnder(p0, band, 2, 8, 12), 255);

    // The drawing rule on every kind of dot value, through a 4 x 4 dot.
    const uint8_t dot[16] = {255, 255, 255, 255, 255, 0, 1, 255, 255, 128, 254, 255, 255, 255, 255, 255};
    const PlaneView o1{out.data() + 1, cols * stride, stride};
    DrawDot(o1, band, 2, 2, dot, 2, 12);  // columns 0..3, rows 10..13
    auto at = [&](int32_t x, int32_t y) { return int(out[size_t(((y - band.top) * cols + x) * stride + 1)]); };
    EXPECT_EQ(at(1, 11), 0);
    EXPECT_EQ(at(2, 11), 200 * 1 >> 8);
    EXPECT_EQ(at(1, 12), 200 * 128 >> 8);
    EXPECT_EQ(at(2, 12), 200 * 254 >> 8);
    EXPECT_EQ(at(0, 10), 200);
    EXPECT_EQ(at(3, 13), 200);
    for (size_t k = 0; k < out.size(); k += 2) EXPECT_EQ(out[k], 200);  // the other plane untouched
    // A dot half above the band draws only its rows inside.
    std::fill(out.begin(), out.end(), 200);
    DrawDot(o1, band, 2, 2, dot, 2, 9);  // rows 7..10: only dot row 3 (all 255) lands
    DrawDot(o1, band, 2, 2, dot, 2, 8);  // rows 6..9: nothing lands
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 200; }));
    DrawDot(o1, band, 2, 2, dot, 5, 11);  // columns 3..6: dot columns 0..2 land
    EXPECT_EQ(at(4, 10), 0);
    EXPECT_EQ(at(5, 10), 200 * 1 >> 8);
}

// Side by side samples take the eight-at-a-time path; the same samples two
// bytes apart the plain loop. Both must agree on every sum and every
// drawn sample, at every clip of every dot size.
TEST(HalftoneCore, SideBySideSamplesAgreeWithThePlainLoop)
{
    std::mt19937 rng(9);
    for (int32_t maxrad : {4, 5, 8, 13}) {
        const int32_t maxdiam = 2 * maxrad, cols = 3 * maxdiam + 3, rows = 2 * maxdiam;
        std::vector<uint8_t> dot(size_t(maxdiam * maxdiam));
        for (uint8_t &d : dot) {
            const uint32_t pick = rng() % 4;
            d = pick == 0 ? 255 : pick == 1 ? 0 : uint8_t(rng());
        }
        std::vector<uint8_t> flat(size_t(cols * rows)), spread(flat.size() * 2);
        for (size_t k = 0; k < flat.size(); ++k) spread[2 * k] = flat[k] = uint8_t(rng());
        const BandGeometry band{cols, 100, 100 + rows};
        for (int32_t row = 100 - maxrad; row < 100 + rows + maxrad; row += 3)
            for (int32_t col = -maxrad; col < cols + maxrad; ++col)
                for (int32_t reachOf : {1, maxrad / 2, maxrad}) {
                    SCOPED_TRACE(::testing::Message() << maxrad << " at " << col << "," << row << " reach " << reachOf);
                    std::vector<uint8_t> a = flat, b = spread;
                    const PlaneView pa{a.data(), cols, 1}, pb{b.data(), cols * 2, 2};
                    ASSERT_EQ(MeanUnder(pa, band, maxrad, col, row), MeanUnder(pb, band, maxrad, col, row));
                    DrawDot(pa, band, maxrad, reachOf, dot.data(), col, row);
                    DrawDot(pb, band, maxrad, reachOf, dot.data(), col, row);
                    for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[2 * k]) << k;
                }
    }
}

// The classic dialog filter hands other windows' update and activate
// events to the event procedure (and takes them), leaves the dialog's own
// to ModalDialog, and lets other events and keys through.
std::vector<EventRecord> gSeen;
void Record(EventRecord *e) { gSeen.push_back(*e); }

TEST(ClassicDialogFilter, OtherWindowsEventsGoToTheEventProc)
{
    int dialogStorage = 0, otherStorage = 0;
    const DialogPtr dialog = reinterpret_cast<DialogPtr>(&dialogStorage);
    const intptr_t other = reinterpret_cast<intptr_t>(&otherStorage);
    filters::SetClassicDialogEventProc(&Record);
    struct Case {
        int16_t what;
        intptr_t message;
        bool routed;
    };
    const Case cases[] = {
        {updateEvt, other, true},
        {activateEvt, other, true},
        {updateEvt, reinterpret_cast<intptr_t>(dialog), false},
        {activateEvt, reinterpret_cast<intptr_t>(dialog), false},
        {nullEvent, 0, false},
        {keyDown, 'a', false},
        {keyDown, '.', false},  // a period without Command is typed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " " << c.message);
        gSeen.clear();
        EventRecord e{};
        e.what = c.what;
        e.message = decltype(e.message)(c.message);
        int16_t item = -1;
        EXPECT_FALSE(filters::ClassicDialogFilter(dialog, &e, &item));
        EXPECT_EQ(item, -1);
        ASSERT_EQ(gSeen.size(), c.routed ? 1u : 0u);
        EXPECT_EQ(e.what, c.routed ? int16_t(nullEvent) : c.what);
        if (c.routed) {
            EXPECT_EQ(gSeen[0].what, c.what);
        }
    }
    filters::SetClassicDialogEventProc(nullptr);
}

}  // namespace
