// The calibration's two costs, each against the plainest form of the same
// work in the same run:
// - MakeRamps (768 levels, black and white points) against 768 pow calls
//   in a loop;
// - a soft repaint of the window (RecalcColors, the 486 x 72 swatch and the
//   gray ramp: 42 fills) against the same 42 fills sent straight through
//   Xlib, on a private 24-bit Xvfb; both wait for the server (XSync).
// The program ends by printing both ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CalGuts.h"
#include "testsupport/TempDir.h"
#include "testsupport/XtDrive.h"

namespace {

double gMakeRampsNs = 0, gPowNs = 0, gRepaintNs = 0, gFillsNs = 0;

// Nanoseconds of this thread's CPU time, or of wall time.
double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}
double WallNs() { return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The mean time of `work`: CPU time for pure computation (a loaded
// machine preempts a few microseconds of work at random), wall time where
// the server's share counts.
template <class Work>
void Timed(benchmark::State &state, double &mean, double (*now)(), Work work)
{
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        const double start = now();
        work();
        total += now() - start;
        ++runs;
    }
    mean = total / double(runs);
}

void BM_MakeRamps(benchmark::State &state)
{
    Adjustments a;
    SetDefaultAdjustments(&a);
    a.colorBalance[0] = -30;
    a.blackPoint[1] = 12;
    a.whitePoint[2] = 240;
    unsigned char r[256], g[256], b[256];
    Timed(state, gMakeRampsNs, ThreadCpuNs, [&] {
        benchmark::DoNotOptimize(&a);
        MakeRamps(&a, 1.0, r, g, b);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(g);
        benchmark::DoNotOptimize(b);
    });
}
BENCHMARK(BM_MakeRamps)->Unit(benchmark::kMicrosecond);

void BM_Pow768(benchmark::State &state)
{
    double exponent[3] = {1 / 1.26, 1 / 1.8, 1 / 1.8};
    unsigned char out[3][256];
    Timed(state, gPowNs, ThreadCpuNs, [&] {
        benchmark::DoNotOptimize(exponent);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                out[c][i] = static_cast<unsigned char>(std::pow(i / 255.0, exponent[c]) * 255.0 + 0.5);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_Pow768)->Unit(benchmark::kMicrosecond);

// The window on a private 24-bit server, started once.
struct Window {
    std::unique_ptr<xtdrive::Xvfb> xvfb;
    testsupport::TempDir home;
    XtAppContext app = nullptr;
    Display *display = nullptr;
    Window()
    {
        xvfb = std::make_unique<xtdrive::Xvfb>(24);
        if (xvfb->Name().empty()) return;
        setenv("DISPLAY", xvfb->Name().c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        static char name[] = "calibrate";
        static char *argv[] = {name, nullptr};
        int argc = 1;
        CalAppStart(&argc, argv, &app);
        display = XtDisplay(calWidgets.mainWindowShell);
        xtdrive::PumpUntilIdle(app);
    }
};
Window &TheWindow()
{
    static Window window;
    return window;
}

void BM_SoftRepaint(benchmark::State &state)
{
    Window &w = TheWindow();
    if (w.display == nullptr) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Timed(state, gRepaintNs, WallNs, [&] {
        RedrawProc(nullptr, nullptr);
        XSync(w.display, False);
    });
}
BENCHMARK(BM_SoftRepaint)->Unit(benchmark::kMicrosecond);

// The same fills with the pixels and the tile already at hand.
void BM_PlainFills(benchmark::State &state)
{
    Window &w = TheWindow();
    if (w.display == nullptr) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Display *d = w.display;
    GC gc = XCreateGC(d, XtWindow(calWidgets.mainWindow), 0, nullptr);
    XSetTile(d, gc, backPix);
    unsigned long pixels[21];
    for (int i = 0; i < 21; ++i) pixels[i] = GetGray(colorAdjuster, i);
    const ::Window swatch = XtWindow(calWidgets.gammaDrawingArea), ramp = XtWindow(calWidgets.grayRamp);
    Dimension sw = 0, sh = 0, rw = 0, rh = 0;
    XtVaGetValues(calWidgets.gammaDrawingArea, XmNwidth, &sw, XmNheight, &sh, nullptr);
    XtVaGetValues(calWidgets.grayRamp, XmNwidth, &rw, XmNheight, &rh, nullptr);
    Timed(state, gFillsNs, WallNs, [&] {
        XSetForeground(d, gc, pixels[10]);
        for (int i = 0, x = 0; i < 21; ++i) {
            const int width = sw / 21 + (i < sw % 21);
            XSetFillStyle(d, gc, i % 2 ? FillTiled : FillSolid);
            XFillRectangle(d, swatch, gc, x, 0, width, sh);
            x += width;
        }
        XSetFillStyle(d, gc, FillSolid);
        for (int i = 0, x = 0; i < 21; ++i) {
            const int width = rw / 21 + (i < rw % 21);
            XSetForeground(d, gc, pixels[i]);
            XFillRectangle(d, ramp, gc, x, 0, width, rh);
            x += width;
        }
        XSync(d, False);
    });
    XFreeGC(d, gc);
}
BENCHMARK(BM_PlainFills)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gMakeRampsNs > 0 && gPowNs > 0)
        std::printf("MakeRamps takes %.2f times the CPU time of 768 pow calls (goal: at most 1.3)\n", gMakeRampsNs / gPowNs);
    if (gRepaintNs > 0 && gFillsNs > 0)
        std::printf("a soft repaint takes %.2f times the wall time of its 42 fills through Xlib (goal: at most 1.5)\n",
                    gRepaintNs / gFillsNs);
    return 0;
}
