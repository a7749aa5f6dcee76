// The four lens programs: streaks, then a table of steps. Each step fills
// the profile tables (profile, radius, colour, mode, width) and then draws
// circles with them: at k (centred on O + k·(O − F)), at the flare centre
// F, or dithered at F. W is the image width (an integer: W * 9 / 100 is
// integer division), b the brightness factor; colours and widths are
// truncated, radii are floats.
#include <cmath>

#include "FlareDraw.h"
#include "ridedu/os/FixMath.h"

namespace flare {

namespace {

// The inputs to each table expression: W the width in whole pixels, b the brightness, and the
// step's radius, which is 0 while the radius expression runs and set before the colour, width and
// draw expressions run.
struct V {
    int32_t W;
    double b;
    double radius;  // the step's radius, for widths that follow it
};
using Expr = double (*)(const V &);

// One expression of W, b and the step's radius.
#define X(e)                                                                                                           \
    [](const V &v) -> double {                                                                                         \
        [[maybe_unused]] const int32_t W = v.W;                                                                        \
        [[maybe_unused]] const double b = v.b;                                                                         \
        [[maybe_unused]] const double radius = v.radius;                                                               \
        return (e);                                                                                                    \
    }

// One circle drawn with a step's tables: where it goes, the multiplier k for atK, and an optional
// radius that replaces the step's.
struct Draw {
    // none is the zero enumerator, so the empty braces of a step without draws, and the unused
    // slots after its last draw, read as no draw.
    enum Where : uint8_t { none, atK, atF, ditherAtF } where;
    float k;
    Expr radius;  // null: the step's radius
};
#define K(k, ...) Draw{Draw::atK, float(k), __VA_ARGS__}
#define AT_F(...) Draw{Draw::atF, 0.0f, __VA_ARGS__}
#define DITHER_AT_F Draw{Draw::ditherAtF, 0.0f, nullptr}

// One row of a lens table: a fill of the profile tables, then up to four circles drawn with them
// in order; the first empty slot ends the list.
struct Step {
    Profile profile;
    Expr radius;
    Expr red, green, blue;
    FillMode mode;
    Expr width;  // soft disc and ring only
    Draw draws[4];
};

constexpr Expr NONE = nullptr;
// Short names for the profiles and modes, so the table rows read as columns.
constexpr auto eased = kEased, disc = kDisc, soft = kSoftDisc, ring = kRing, hollow = kHollow;
constexpr auto replace = kReplace, screen = kScreen;

// clang-format off
// Lens 0: the zoom lens.
const Step kZoomSteps[] = {
    /*  1 */ {eased,  X(0.08 * W * (b + 0.05)), X(280), X(280), X(280), replace, NONE, {}},
    /*  2 */ {eased,  X(0.04 * W), X(250 * b), X(250 * b), X(250 * b), screen, NONE, {}},
    /*  3 */ {ring,   X(W * 9 / 100), X(80 * b * b), X(15 * b * b), X(4 * b * b), screen, X(W / 42), {}},
    /*  4 */ {eased,  X(0.14 * W * (b + 0.35)), X(100 * b + 100), X(15 * b + 15), X(17 * b + 17), screen, NONE, {}},
    /*  5 */ {eased,  X(0.5 * W * b), X(70 * b * b * b), X(60 * b * b * b), X(65 * b * b * b), screen, NONE, {AT_F(nullptr)}},
    /*  6 */ {soft,   X(W * 15 / 100), X(5 * b), X(3 * b), X(0), replace, X(radius / 8), {}},
    /*  7 */ {soft,   X(W * 35 / 100), X(10 * b), X(5 * b), X(0), screen, X(radius / 8), {K(-1.5, nullptr)}},
    /*  8 */ {disc,   X(W * 2 / 100), X(42 * b), X(20 * b), X(2 * b), replace, NONE, {}},
    /*  9 */ {ring,   X(W * 21 / 1000), X(7 * b), X(3 * b), X(2 * b), screen, X(W / 42), {K(-0.2, nullptr)}},
    /* 10 */ {hollow, X(W * 7 / 100), X(25 * b), X(15 * b), X(0), replace, NONE, {}},
    /* 11 */ {disc,   X(W * 7 / 100), X(12 * b), X(6 * b), X(0), screen, NONE, {K(+0.45, nullptr)}},
    /* 12 */ {disc,   X(W * 4 / 100), X(25 * b), X(15 * b), X(0), replace, NONE, {K(+0.41, nullptr)}},
    /* 13 */ {disc,   X(W * 2 / 100), X(25 * b), X(15 * b), X(0), replace, NONE, {K(+0.47, nullptr)}},
    /* 14 */ {disc,   X(W * 3 / 100), X(10 * b), X(30 * b), X(20 * b), replace, NONE, {K(+0.65, nullptr)}},
    /* 15 */ {eased,  X(W * 3 / 100), X(0), X(15 * b), X(120 * b), replace, NONE, {K(+0.67, nullptr)}},
    /* 16 */ {hollow, X(W * 4 / 100), X(10 * b), X(25 * b), X(14 * b), replace, NONE, {}},
    /* 17 */ {ring,   X(W * 41 / 1000), X(22 * b), X(5 * b), X(0), screen, X(W / 42), {K(-1.3, nullptr)}},
    /* 18 */ {eased,  X(W / 200), X(100 * b), X(230 * b), X(150 * b), replace, NONE, {}},
    /* 19 */ {eased,  X(W / 70), X(50 * b), X(120 * b), X(100 * b), screen, NONE, {K(+0.27, nullptr)}},
    /* 20 */ {eased,  X(W / 200), X(100 * b), X(250 * b), X(190 * b), replace, NONE, {K(-0.01, nullptr)}},
    /* 21 */ {disc,   X(W * 6 / 100), X(0), X(5 * b), X(11 * b), replace, NONE, {K(-0.45, nullptr)}},
    /* 22 */ {disc,   X(W * 3 / 100), X(0), X(10 * b), X(18 * b), replace, NONE, {K(-0.41, nullptr)}},
    /* 23 */ {disc,   X(W * 2 / 100), X(6 * b), X(6 * b), X(15 * b), replace, NONE, {K(-0.51, nullptr)}},
    /* 24 */ {ring,   X(W * 190 / 1000), X(11 * b), X(0), X(20 * b), replace, X(W / 42), {}},
    /* 25 */ {ring,   X(W * 195 / 1000), X(10 * b), X(18 * b), X(10 * b), screen, X(W / 42), {}},
    /* 26 */ {ring,   X(W * 200 / 1000), X(20 * b), X(10 * b), X(0), screen, X(W / 42), {K(+1.31, nullptr)}},
    /* 27 */ {hollow, X(W * 10 / 100), X(10 * b), X(22 * b), X(0), replace, NONE, {}},
    /* 28 */ {ring,   X(W * 103 / 1000), X(22 * b), X(5 * b), X(0), screen, X(W / 42), {K(+1, nullptr)}},
};

// Lens 1: the panorama lens.
const Step kPanaSteps[] = {
    /*  1 */ {eased, X(0.05 * W * (b + 0.05)), X(280), X(280), X(280), replace, NONE, {}},
    /*  2 */ {eased, X(0.08 * W), X(250 * b), X(200 * b), X(150 * b), screen, NONE, {}},
    /*  3 */ {eased, X(0.12 * W * (b + 0.35)), X(100 * b + 100), X(15 * b + 15), X(17 * b + 17), screen, NONE, {}},
    /*  4 */ {eased, X(0.3 * W * b), X(70 * b * b), X(60 * b * b), X(65 * b * b), screen, NONE, {AT_F(nullptr)}},
    /*  5 */ {soft,  X(W * 3 / 100), X(0), X(10 * b), X(12 * b), replace, X(W * 5 / 100),
              {K(-0.25, nullptr), K(-0.3, nullptr), K(-0.35, nullptr), K(-0.2, nullptr)}},
};

// Lens 2: the 35 mm prime.
const Step kPrimeSteps[] = {
    /*  1 */ {eased, X(0.08 * W * (b + 0.05)), X(280), X(280), X(280), replace, NONE, {}},
    /*  2 */ {eased, X(0.04 * W), X(250 * b), X(550 * b), X(250 * b), screen, NONE, {}},
    /*  3 */ {ring,  X(W * 9 / 100), X(80 * b * b), X(15 * b * b), X(4 * b * b), screen, X(W / 42), {}},
    /*  4 */ {eased, X(0.14 * W * (b + 0.35)), X(100 * b + 100), X(15 * b + 15), X(17 * b + 17), screen, NONE, {}},
    /*  5 */ {eased, X(0.5 * W * b), X(70 * b * b * b), X(60 * b * b * b), X(65 * b * b * b), screen, NONE, {AT_F(nullptr)}},
    /*  6 */ {eased, X(W / 200), X(100 * b), X(230 * b), X(150 * b), replace, NONE, {}},
    /*  7 */ {eased, X(W / 70), X(50 * b), X(120 * b), X(100 * b), screen, NONE, {K(+0.57, nullptr)}},
    /*  8 */ {eased, X(W / 50), X(75 * b), X(45 * b), X(50 * b), replace, NONE, {K(+0.7, nullptr)}},
    /*  9 */ {ring,  X(W * 16 / 100), X(12 * b), X(3 * b), X(2 * b), replace, X(W / 25), {}},
    /* 10 */ {eased, X(W * 14 / 100), X(20 * b), X(10 * b), X(0), screen, NONE, {}},
    /* 11 */ {soft,  X(W * 20 / 100), X(9 * b), X(27 * b), X(20 * b), screen, X(64), {K(+0.9, nullptr)}},
    /* 12 */ {eased, X(W * 10 / 100), X(10 * b), X(5 * b), X(0), replace, NONE, {K(+0.98, nullptr)}},
    /* 13 */ {eased, X(W * 7 / 100), X(10 * b), X(5 * b), X(0), replace, NONE, {K(+1.05, nullptr)}},
    /* 14 */ {eased, X(W * 7 / 100), X(15 * b), X(7 * b), X(0), replace, NONE, {K(+1.1, nullptr)}},
    /* 15 */ {soft,  X(W * 5 / 100), X(5 * b), X(5 * b), X(20 * b), replace, X(W * 5 / 100), {K(-0.3, nullptr)}},
    /* 16 */ {disc,  X(W * 3 / 100), X(5 * b), X(5 * b), X(20 * b), replace, NONE, {K(-0.34, nullptr)}},
    /* 17 */ {soft,  X(W * 2 / 100), X(0), X(35 * b), X(40 * b), replace, X(W * 5 / 100), {K(-1.74, nullptr), K(-1.8, nullptr)}},
    /* 18 */ {soft,  X(W * 4 / 100), X(0), X(10 * b), X(12 * b), replace, X(W * 5 / 100),
              {K(-2.05, nullptr), K(-2.1, nullptr), K(-2.15, nullptr), K(-2, nullptr)}},
};

// Lens 3: the 105 mm prime.
const Step kLongPrimeSteps[] = {
    /*  1 */ {eased, X(0.04 * W), X(290 * b), X(320 * b), X(250 * b), replace, NONE, {}},
    /*  2 */ {eased, X(0.08 * W), X(290 * b), X(320 * b), X(250 * b), screen, NONE, {}},
    /*  3 */ {eased, X(0.1 * W * (b + 0.35)), X(60 * b + 20), X(80 * b + 10), X(60 * b + 10), screen, NONE, {}},
    /*  4 */ {eased, X(0.07 * W * (b + 0.35)), X(60 * b + 20), X(80 * b + 10), X(60 * b + 10), screen, NONE, {}},
    /*  5 */ {eased, X(0.05 * W * (b + 0.35)), X(60 * b + 20), X(80 * b + 10), X(60 * b + 10), screen, NONE, {}},
    /*  6 */ {eased, X(0.0075 * W), X(280), X(280), X(280), screen, NONE, {}},
    /*  7 */ {eased, X(W / 40), X(25 * b + 25), X(b), X(b), screen, NONE, {}},
    /*  8 */ {ring,  X(W / 10), X(25 * b), X(3 * b), X(b), screen, X(W / 100), {AT_F(X(W / 6))}},
    /*  9 */ {eased, X(0.2 * W * (b + 0.35) * b * b), X(2 * b + 2), X(6 * b + 6), X(10 * b + 10), replace, NONE, {}},
    /* 10 */ {eased, X(0.25 * W * (b + 0.35) * b * b), X(2 * b + 2), X(6 * b + 6), X(10 * b + 10), screen, NONE, {}},
    /* 11 */ {eased, X(0.3 * W * (b + 0.35) * b * b), X(2 * b + 2), X(6 * b + 6), X(10 * b + 10), screen, NONE, {}},
    /* 12 */ {soft,  X(0.09 * W * (b + 0.35)), X(10 * b), X(15 * b), X(35 * b), screen, X(radius * 1.8), {}},
    /* 13 */ {soft,  X(0.11 * W * (b + 0.35)), X(10 * b), X(15 * b), X(35 * b), screen, X(radius * 1.8), {}},
    /* 14 */ {eased, X(0.45 * W * b), X(50 * b), X(35 * b), X(25 * b), screen, NONE, {}},
    /* 15 */ {eased, X(0.65 * W * b), X(80 * b * b * b), X(82 * b * b * b), X(int32_t(85 * b * b * b) + 5 * b * b * b * b), screen, NONE, {DITHER_AT_F}},
    /* 16 */ {disc,  X(0.027 * W), X(2 * b), X(10 * b), X(6 * b), replace, NONE, {}},
    /* 17 */ {ring,  X(0.029 * W), X(b), X(6 * b), X(4 * b), screen, X(W / 42), {K(-0.718, nullptr)}},
    /* 18 */ {disc,  X(0.032 * W), X(2 * b), X(8 * b), X(4 * b), replace, NONE, {}},
    /* 19 */ {ring,  X(0.039 * W), X(b), X(6 * b), X(4 * b), screen, X(W / 42), {K(-0.218, nullptr)}},
    /* 20 */ {soft,  X(0.015 * W), X(b), X(8 * b), X(2 * b), replace, X(W / 4), {}},
    /* 21 */ {disc,  X(0.022 * W), X(b), X(8 * b), X(2 * b), screen, NONE, {}},
    /* 22 */ {ring,  X(0.022 * W), X(b), X(2 * b), X(5 * b), screen, X(W / 50), {K(+0.48, nullptr)}},
    /* 23 */ {disc,  X(0.022 * W), X(2 * b), X(2 * b), X(0), screen, NONE, {K(+0.58, nullptr)}},
    /* 24 */ {eased, X(0.03 * W), X(30 * b), X(25 * b), X(6 * b), replace, NONE, {K(+0.51, nullptr)}},
    /* 25 */ {disc,  X(0.04 * W), X(8 * b), X(8 * b), X(5 * b), replace, NONE, {K(+1.18, nullptr)}},
    /* 26 */ {disc,  X(0.083 * W), X(8 * b), X(13 * b), X(5 * b), replace, NONE, {K(+1.88, nullptr)}},
    /* 27 */ {hollow, X(0.04 * W), X(5 * b), X(13 * b), X(13 * b), replace, NONE, {K(+2, nullptr)}},
    /* 28 */ {disc,  X(0.06 * W), X(20 * b), X(13 * b), X(13 * b), replace, NONE, {K(+1.9, nullptr)}},
    /* 29 */ {disc,  X(0.08 * W), X(0), X(10 * b), X(10 * b), replace, NONE, {K(-1.5, nullptr)}},
    /* 30 */ {disc,  X(0.013 * W), X(120 * b), X(100 * b), X(50 * b), replace, NONE, {K(+1.15, nullptr)}},
    /* 31 */ {disc,  X(0.01 * W), X(20 * b), X(45 * b), X(30 * b), replace, NONE, {K(+1.35, nullptr), K(+1.41, nullptr), K(+1.38, nullptr)}},
    /* 32 */ {soft,  X(0.018 * W), X(0), X(0), X(90 * b), replace, X(32), {K(+1.38, nullptr)}},
    /* 33 */ {eased, X(0.005 * W), X(140 * b), X(140 * b), X(140 * b), replace, NONE, {K(+1.38, nullptr)}},
    /* 34 */ {eased, X(0.01 * W), X(240 * b), X(240 * b), X(240 * b), replace, NONE, {K(+1.18, nullptr)}},
    /* 35 */ {eased, X(0.007 * W), X(30 * b), X(25 * b), X(5 * b), replace, NONE, {}},
    /* 36 */ {eased, X(0.006 * W), X(30 * b), X(25 * b), X(5 * b), screen, NONE, {}},
    /* 37 */ {eased, X(0.003 * W), X(30 * b), X(25 * b), X(5 * b), screen, NONE, {}},
    /* 38 */ {eased, X(0.01 * W), X(30 * b), X(25 * b), X(5 * b), screen, NONE, {}},
    /* 39 */ {eased, X(0.015 * W), X(30 * b), X(25 * b), X(5 * b), screen, NONE, {K(-0.35, nullptr)}},
    /* 40 */ {eased, X(0.0025 * W), X(150 * b), X(120 * b), X(40 * b), screen, NONE, {K(+0.55, X(0.015 * W)), K(-2.5, X(0.015 * W))}},
    /* 41 */ {disc,  X(0.008 * W), X(4 * b), X(45 * b), X(25 * b), replace, NONE, {K(-2.46, nullptr), K(-2.475, nullptr)}},
    /* 42 */ {eased, X(0.004 * W), X(10 * b), X(90 * b), X(100 * b), replace, NONE, {K(-0.06, nullptr), K(-2.525, nullptr)}},
    /* 43 */ {disc,  X(0.007 * W), X(4 * b), X(24 * b), X(30 * b), replace, NONE, {K(-0.075, nullptr)}},
    /* 44 */ {soft,  X(W * 39 / 100), X(7 * b), X(5 * b), X(0), replace, X(radius / 64), {K(-1.8, nullptr)}},
    /* 45 */ {soft,  X(W * 10 / 100), X(7 * b), X(5 * b), X(0), replace, X(radius / 64), {}},
    /* 46 */ {soft,  X(W * 20 / 100), X(7 * b), X(5 * b), X(0), screen, X(radius / 64), {K(+0.5, nullptr)}},
};
// clang-format on

#undef X
#undef K
#undef AT_F
#undef DITHER_AT_F

// Counts the steps that draw at least one circle, the units RunSteps reports as progress: 16 for
// the zoom lens, 11 for the 35 mm prime and 24 for the 105 mm prime.
template <size_t N> constexpr int32_t CountGroups(const Step (&steps)[N])
{
    int32_t groups = 0;
    for (const Step &s : steps)
        if (s.draws[0].where != Draw::none) ++groups;
    return groups;
}

// Toward zero: 12.9 gives 12 and -0.5 gives 0.
int16_t Truncated(double v) { return int16_t(std::trunc(v)); }

void Emit(FlareGlobals &g, const DrawEvent &e)
{
    if (g.hook) g.hook(g.hookContext, e);
}

// Where the program's elements line up: F the flare centre, O the image
// centre.
struct Frame {
    // F in pixels from FlareRender's fractions, O the image centre.
    float fx, fy, ox, oy;
};

// The hook hears of the circle first; only ditherCircle selects the dithered plot.
void Circle(FlareGlobals &g, const FlareRender &f, DrawEvent::Kind kind, float x, float y, float radius)
{
    DrawEvent e{};
    e.kind = kind;
    e.step = g.step;
    e.x = x;
    e.y = y;
    e.radius = radius;
    Emit(g, e);
    if (kind == DrawEvent::ditherCircle)
        PlotDitherCircle(g, f, x, y, radius);
    else
        PlotCircle(g, f, x, y, radius);
}

// Colours and width are truncated to integers while the radius stays fractional. The hollow
// profile ignores the step's mode and always replaces.
void FillStep(FlareGlobals &g, const Step &s, const V &v, float radius)
{
    const int16_t r = Truncated(s.red(v)), gr = Truncated(s.green(v)), bl = Truncated(s.blue(v));
    const int16_t width = s.width ? Truncated(s.width(v)) : 0;
    DrawEvent e{};
    e.kind = DrawEvent::fill;
    e.step = g.step;
    e.profile = s.profile;
    e.mode = s.mode;
    e.width = width;
    e.red = r;
    e.green = gr;
    e.blue = bl;
    e.radius = radius;
    Emit(g, e);
    switch (s.profile) {
    case kEased: Filleasedramptable(g, radius, r, gr, bl, s.mode); break;
    case kDisc: Filltable(g, radius, r, gr, bl, s.mode); break;
    case kSoftDisc: Fillsofttable(g, radius, r, gr, bl, s.mode, width); break;
    case kRing: Fillringtable(g, radius, r, gr, bl, s.mode, width); break;
    case kHollow: Fillinverseramptable(g, radius, r, gr, bl); break;
    }
}

// Runs a lens table. With progress, each group of steps (up to and with
// one that draws) is reported, and the program stops after a group once
// resultCode is set. Circles stop it at once on abort.
template <size_t N>
void RunSteps(FlareGlobals &g, const FlareRender &f, const Step (&steps)[N], const Frame &fr, bool progress,
              int32_t &done, int32_t total)
{
    // A fresh copy per step keeps each radius expression from seeing the previous step's radius.
    const V base{f.cols, double(f.bright), 0.0};
    for (size_t n = 0; n < N; ++n) {
        const Step &s = steps[n];
        g.step = int16_t(n + 1);
        V v = base;
        // The radius is computed first and stored in v, so width expressions such as radius / 8
        // can use it.
        const float radius = float(s.radius(v));
        v.radius = radius;
        FillStep(g, s, v, radius);
        bool drew = false;
        for (const Draw &d : s.draws) {
            if (d.where == Draw::none) break;
            drew = true;
            // A draw's own radius changes only the area plotted, not the table it reads:
            // long-prime step 8 fills for W / 10 and plots out to W / 6.
            const float r = d.radius ? float(d.radius(v)) : radius;
            // O + k(O - F): k = -1 lands on F, k = 0 on O, k = 1 on F mirrored through O. With O =
            // (500, 400), F = (300, 200) and k = 0.45 the circle is at (590, 490).
            if (d.where == Draw::atK)
                Circle(g, f, DrawEvent::circle, fr.ox + d.k * (fr.ox - fr.fx), fr.oy + d.k * (fr.oy - fr.fy), r);
            else
                Circle(g, f, d.where == Draw::atF ? DrawEvent::circle : DrawEvent::ditherCircle, fr.fx, fr.fy, r);
            // An abort inside a circle stops the program before the next draw.
            if (g.resultCode) return;
        }
        // Only steps that drew count, matching CountGroups, so done reaches total when every step
        // ran.
        if (drew && progress) {
            myUpdateProgress(g, ++done, total);
            if (g.resultCode) return;
        }
    }
    // Reached only when all steps ran; an early return leaves g.step at the step that stopped.
    g.step = 0;
}

Frame WholeCentre(const FlareRender &f)
{
    // O uses integer halves: 1001 columns give 500.
    return Frame{f.fx * float(f.cols), f.fy * float(f.rows), float(f.cols / 2), float(f.rows / 2)};
}

// Records an abort as resultCode 1 so the program and its caller stop.
bool Aborted(FlareGlobals &g)
{
    if (!myTestAbort(g)) return false;
    g.resultCode = 1;
    return true;
}

// FlareLine's fields run x0, y0, x1, y1, red, width, green, blue, so the width goes between red
// and green.
FlareLine Line(float x0, float y0, float x1, float y1, float red, float green, float blue)
{
    return FlareLine{x0, y0, x1, y1, red, kLineWidth, green, blue};
}

// A streak from F of truncated length `length` at a 16.16 angle.
void Streak(FlareGlobals &g, const FlareRender &f, const Frame &fr, int32_t length, int32_t angle, float red,
            float green, float blue)
{
    float x, y;
    StreakEnd(fr.fx, fr.fy, length, angle, x, y);
    doline(g, f, Line(fr.fx, fr.fy, x, y, red, green, blue));
}

}  // namespace

void DoZoomLens(FlareGlobals &g, const FlareRender &f)
{
    // Abort is polled once before any drawing and again before each streak.
    if (Aborted(g)) return;
    g.lineMode = 1;
    const Frame fr = WholeCentre(f);
    const float b = f.bright;
    // d is a fifth of the width in whole pixels: 1000 columns give 200.
    const int32_t W = f.cols, d = W * 20 / 100;
    constexpr int32_t kStreaks = 190;
    // 190 streaks plus the 16 drawing steps: 206 progress units.
    const int32_t total = kStreaks + CountGroups(kZoomSteps);
    int32_t done = 0;
    for (int32_t i = 0; i < kStreaks; ++i) {
        if (Aborted(g)) return;
        // length = d * (2 * b * frand + 1): d = 200, b = 1 and frand 0.5 give 400, while frand
        // -0.75 gives -100, which StreakEnd turns the opposite way.
        const int32_t length = int32_t(frand(i + 54) * 2.0f * float(d) * b + float(d));
        // frand / 25 + 0.01 lies in (-0.03, 0.05]; the absolute value turns its negative part into
        // dim grey rather than nothing.
        const float c = std::fabs((frand(i) / 25.0f + 0.01f) * b);
        // Grey streaks fanned around F, the angle growing by 8192 per streak.
        Streak(g, f, fr, length, i * 8192, c, c, c);
        myUpdateProgress(g, ++done, total);
    }
    RunSteps(g, f, kZoomSteps, fr, true, done, total);
}

// No abort is polled before or during the streaks and bars; only RunSteps' circles can stop this
// program, and it reports no progress.
void DoPanaVision(FlareGlobals &g, const FlareRender &f)
{
    g.lineMode = 1;
    // Unlike the other programs, O here uses fractional halves.
    const float W = float(f.cols), H = float(f.rows), b = f.bright;
    const Frame fr{f.fx * W, f.fy * H, W / 2.0f, H / 2.0f};
    // With 1000 columns and b = 1, e = 70 and each streak is 140 long.
    const int32_t e = f.cols * 7 / 100;
    const int32_t length = int32_t(float(e) * b + float(e));
    const float c = std::min(std::fabs(b / 52.0f), 1.0f);
    // 24 groups of 8 streaks, each group's angles 1279 apart.
    for (int32_t m = 0; m < 24; ++m)
        for (int32_t s = 0; s < 8; ++s) Streak(g, f, fr, length, 34314 * m + 8447 + 1279 * s, c, c, c);

    // Bars through the flare centre, across its mirror image and crossing
    // near both; those with v <= 0 would add nothing.
    g.lineMode = 2;
    // Each bar is bluish, 0.3 : 0.6 : 1, with intensity capped at 1; bars of zero or negative
    // intensity are not drawn.
    auto bar = [&](float x0, float y0, float x1, float y1, float v) {
        v = std::min(v, 1.0f);
        if (v <= 0.0f) return;
        doline(g, f, Line(x0, y0, x1, y1, 0.3f * v, 0.6f * v, v));
    };
    // M is F mirrored through the image centre.
    const float mx = W - fr.fx, my = H - fr.fy;
    // Whole fifths and quarters of the width: 1000 columns give 200 and 250.
    const float fifth = float(f.cols / 5), q = float(f.cols / 4);
    for (int32_t i = 0; i < 5; ++i) {
        // Five rows from fy - 3 to fy + 1 with intensity (i - 1) b / 8: for positive b rows 0 and
        // 1 are skipped and rows 2..4 get b/8, b/4 and 3b/8.
        const float v = (float(i - 1) / 8.0f) * b, y = fr.fy + float(i) - 3.0f;
        // Each bar runs from F past one image edge, to 1.5 W or -W / 2; the one on O's side is
        // drawn first.
        if (fr.ox - fr.fx > 0.0f) {
            bar(fr.fx, y, 1.5f * W, y, v);
            bar(fr.fx, y, -W / 2.0f, y, v);
        } else {
            bar(fr.fx, y, -W / 2.0f, y, v);
            bar(fr.fx, y, 1.5f * W, y, v);
        }
        // A bar two fifths of the width long, centred on M's row.
        bar(mx - fifth, my + float(i) - 3.0f, mx + fifth, my + float(i) - 3.0f, v);
    }
    // Each row of a cross is two diagonals a quarter width long meeting at (ax, y), one from the
    // upper left and one from the lower right; divisor sets the intensity step as in the bars.
    auto cross = [&](float ax, float ay, float divisor) {
        for (int32_t j = 0; j < 5; ++j) {
            const float v = (float(j - 1) / divisor) * b, y = ay + float(j) - 3.0f;
            bar(ax - q + 2.0f, y - q, ax, y, v);
            bar(ax + q - 1.0f, y + q, ax, y, v);
        }
    };
    // The first cross sits an eighth of the way from F toward O, with intensity step b / 4.
    cross(fr.fx + (fr.ox - fr.fx) / 8.0f, fr.fy + (fr.oy - fr.fy) / 8.0f, 4.0f);
    // The second sits a fifth of O - F back from M toward O, with the dimmer step b / 8.
    cross(mx - (fr.ox - fr.fx) / 5.0f, my - (fr.oy - fr.fy) / 5.0f, 8.0f);

    int32_t done = 0;
    // Progress is off, so done and total go unused.
    RunSteps(g, f, kPanaSteps, fr, false, done, 0);
}

void DoNikonLens(FlareGlobals &g, const FlareRender &f)
{
    if (Aborted(g)) return;
    g.lineMode = 1;
    const Frame fr = WholeCentre(f);
    const float b = f.bright;
    // fl is a fifth and e seven hundredths of the width, both in whole pixels.
    const int32_t W = f.cols, fl = W * 20 / 100, e = W * 7 / 100;
    // 30 fanned streaks, 24 * 5 bundle streaks and the 11 drawing steps: 161 units.
    const int32_t total = 30 + 120 + CountGroups(kPrimeSteps);
    int32_t done = 0;
    for (int32_t i = 0; i < 30; ++i) {
        if (Aborted(g)) return;
        const int32_t length = int32_t(float(fl) * 2.0f * b * frand(i + 54) + float(fl));
        // Noise over 15 plus 0.01 reaches about 0.077 b.
        const float c = std::fabs((frand(i) / 15.0f + 0.01f) * b);
        Streak(g, f, fr, length, i * 8192, c, c, c);
        myUpdateProgress(g, ++done, total);
    }
    // Every bundle streak has the same length, e * b + e truncated, and brightness b / 32 capped
    // at 1.
    const int32_t length = int32_t(float(e) * b + float(e));
    const float c = std::min(std::fabs(b / 32.0f), 1.0f);
    // The panorama lens's angle formula, with 5 streaks per group instead of 8.
    for (int32_t j = 0; j < 24; ++j)
        for (int32_t s = 0; s < 5; ++s) {
            if (Aborted(g)) return;
            Streak(g, f, fr, length, 34314 * j + 8447 + 1279 * s, c, c, c);
            myUpdateProgress(g, ++done, total);
        }
    RunSteps(g, f, kPrimeSteps, fr, true, done, total);
}

void DoNikon105Lens(FlareGlobals &g, const FlareRender &f)
{
    if (Aborted(g)) return;
    const Frame fr = WholeCentre(f);
    const float b = f.bright;
    const int32_t W = f.cols;
    // Four streak phases count one unit each, then 24 drawing steps: 28 in all.
    const int32_t total = 4 + CountGroups(kLongPrimeSteps);
    int32_t done = 0;
    auto line = [&](float x1, float y1, float red, float green, float blue) {
        doline(g, f, Line(fr.fx, fr.fy, x1, y1, red, green, blue));
    };

    // Pairs of opposite streaks.
    g.lineMode = 1;
    // c is a fifth of the width in whole pixels.
    const int32_t c = W * 20 / 100;
    for (int32_t i = 0; i < 30; ++i) {
        if (Aborted(g)) return;
        // The length is negated and taken to 16.16 before the 64-bit products, as in StreakEnd.
        const int64_t l = -int64_t(int32_t(float(c) * 2.0f * b * frand(i + 54) + float(c))) * 65536;
        const float s = float(FracMulShift16(l, FracSin(i * 8192)));
        const float t = float(FracMulShift16(l, FracCos(i * 8192)));
        const float k = std::fabs((frand(i) / 25.0f + 0.01f) * b);
        // The two ends lie opposite each other about F, so each pass draws a streak through F in
        // both directions.
        line(fr.fx - s, fr.fy + t, k, k, k);
        line(fr.fx + s, fr.fy - t, k, k, k);
    }
    // Progress is reported once per phase; an abort inside a phase returns at once without it.
    myUpdateProgress(g, ++done, total);
    if (g.resultCode) return;

    // Two bundles of long streaks, faded from their middles.
    g.lineMode = 2;
    // d is kept fractional here; 1000 columns and b = 1 give 140.
    const int32_t e = W * 7 / 100;
    const float d = float(e) * b + float(e);
    const float k2 = std::min(std::fabs(b / 25.0f), 1.0f);
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 5; ++j) {
            if (Aborted(g)) return;
            // The 16.16 length is trunc(d) << 17: twice d.
            Streak(g, f, fr, 2 * int32_t(d), 205322 * i + 511 * j + 6655, k2, k2, k2);
        }
    myUpdateProgress(g, ++done, total);
    if (g.resultCode) return;

    // A fan of reddish streaks.
    const int32_t gl = int32_t(d + float(e) / 2.0f);
    for (int32_t j = 0; j < 20; ++j) {
        if (Aborted(g)) return;
        // 20 angles 511 apart from 93193.
        const int32_t a = 511 * j + 93193;
        const int64_t l = int64_t(gl) * 65536;
        // Rounded to 16.16 as FracMul rounds; the shift to whole pixels follows in the line call.
        const int64_t s = (l * FracSin(a) + (int64_t(1) << 29)) >> 30;
        const int64_t cc = (l * FracCos(a) + (int64_t(1) << 29)) >> 30;
        // h = |(|10 - j| + 1) b / 355| capped at 1: the middle streak j = 10 gets b / 355, the
        // first gets 11 b / 355.
        const float h = std::min(std::fabs((float(std::abs(10 - j)) / 355.0f) * b + b / 355.0f), 1.0f);
        // Red gets a further b / 355, reddening the fan, and doline caps it at 1; the x offset is
        // negated before its shift, as in StreakEnd.
        line(fr.fx - float((-s) >> 16), fr.fy + float(cc >> 16), h + b / 355.0f, h, h);
    }
    myUpdateProgress(g, ++done, total);
    if (g.resultCode) return;

    // The vertical spike.
    if (Aborted(g)) return;
    // u is half the fan's length by arithmetic shift: gl = 175 gives 87.
    const float u = float(gl >> 1);
    const float spikeBlue = std::min(std::fabs(b / 15.0f), 1.0f);
    // Up and down from F, each u long and faded from its middle since lineMode is still 2.
    line(fr.fx, fr.fy + u, b / 9.0f, b / 8.0f, spikeBlue);
    line(fr.fx, fr.fy - u, b / 9.0f, b / 8.0f, spikeBlue);
    // A red-green segment from 2u to u above F, then a green-blue one from 1.5u to 0.75u above F
    // overlapping it; neither starts at F, so both go through doline directly.
    doline(g, f, Line(fr.fx, fr.fy - 2.0f * u, fr.fx, fr.fy - u, b / 8.0f, b / 8.0f, 0.0f));
    doline(g, f, Line(fr.fx, fr.fy - 1.5f * u, fr.fx, fr.fy - 0.75f * u, 0.0f, b / 8.0f, b / 8.0f));
    myUpdateProgress(g, ++done, total);
    if (g.resultCode) return;

    RunSteps(g, f, kLongPrimeSteps, fr, true, done, total);
}

}  // namespace flare
