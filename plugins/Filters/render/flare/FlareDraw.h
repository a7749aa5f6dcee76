// The drawing half of the flare filter: profile tables at quarter-pixel
// resolution, circles and dithered circles that screen them onto the
// image, anti-aliased streaks, and the four lens programs built from them.
// The same code renders the final image and the dialog's preview.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"

namespace flare {

// Everything a lens program needs about its image and settings.
struct FlareRender {
    int16_t lens;       // 0..3
    int16_t rows;       // H
    int16_t cols;       // W
    int32_t rowBytes;
    int32_t colBytes;   // 3 for interleaved RGB, 4 with transparency
    uint8_t *pixels;    // red, green, blue at offsets 0, 1, 2 of each pixel
    float bright;       // brightness / 100
    float fx, fy;       // centre as fractions of W and H
};

// One streak: from (x0, y0) to (x1, y1) in pixels; intensities are
// fractions (clamped into 0..1 when drawn).
struct FlareLine {
    float x0, y0, x1, y1;
    float red;
    float width;  // always 1.8
    float green, blue;
};

enum Profile : int16_t { kEased, kDisc, kSoftDisc, kRing, kHollow };
enum FillMode : int16_t { kReplace = 0, kScreen = 1 };

// What a lens program tells a test hook: each profile filled, each circle
// and each streak drawn, in order.
struct DrawEvent {
    enum Kind { fill, circle, ditherCircle, line } kind;
    int16_t step;      // 1-based step of the lens table; 0 for streaks
    Profile profile;   // fill
    int16_t mode;      // fill
    int16_t width;     // fill: soft disc and ring
    int16_t red, green, blue;  // fill
    float x, y, radius;        // circle, line's start; radius also for fill
    float x1, y1;              // line: its end
    float lineRed, lineGreen, lineBlue;  // line: intensities as given
    int16_t lineMode;          // line: 1 or 2
};
using DrawHook = void (*)(void *context, const DrawEvent &event);

// The module state the drawing code uses.
struct FlareGlobals {
    int16_t resultCode = 0;
    bool inDialog = false;      // abort and progress are not consulted
    int16_t lineMode = 1;       // 1: fade from the first point; 2: from the midpoint
    int32_t tableSize = 0;      // entries of each profile table
    uint8_t *red = nullptr, *green = nullptr, *blue = nullptr;
    uint8_t *spare = nullptr;   // same size, never read by the drawing code
    uint8_t *screen = nullptr;  // 65,536 bytes: BuildMegaTable
    AbortProc abortProc = nullptr;
    ProgressProc progressProc = nullptr;
    DrawHook hook = nullptr;    // tests only
    void *hookContext = nullptr;
    int16_t step = 0;           // the lens step being drawn (for the hook)
};

constexpr float kLineWidth = 1.8f;

// 256 x 256 screen blend: [p * 256 + v] = 255 - (255 - p)(255 - v) / 255.
// Null when there is no memory; free with FreeMegaTable.
uint8_t *BuildMegaTable();
void FreeMegaTable(uint8_t *table);

// The deterministic noise: a value in (-1, 1].
float frand(int32_t x);

// The abort and progress forwarding: nothing while in the dialog.
bool myTestAbort(FlareGlobals &g);
void myUpdateProgress(FlareGlobals &g, int32_t done, int32_t total);

// Entries of each profile table for the final render of an image `width`
// wide at brightness b, and for the dialog's preview of a proxy that wide.
int32_t FinalTableSize(int32_t width, float b);
int32_t PreviewTableSize(int32_t proxyWidth);

// The four tables of tableSize entries: false (nothing kept) when memory
// runs out.
bool AllocateTables(FlareGlobals &g, int32_t tableSize);
void FreeTables(FlareGlobals &g);

// Profile fillers: radius in pixels; mode kReplace or kScreen.
void Filltable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode);
void Fillsofttable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode,
                   int16_t width);
void Fillringtable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode,
                   int16_t width);
void Filleasedramptable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode);
void Fillinverseramptable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue);

// The current tables screened onto the image around a centre.
void PlotCircle(FlareGlobals &g, const FlareRender &f, float cx, float cy, float radius);
void PlotDitherCircle(FlareGlobals &g, const FlareRender &f, float cx, float cy, float radius);

// One anti-aliased streak, 1.8 pixels wide, fading with distance from the
// reference point (lineMode).
void doline(FlareGlobals &g, const FlareRender &f, const FlareLine &line);

// The end of a streak of (truncated) length `length` from (x, y) at the
// 16.16 angle: the products kept in 64 bits, as FracMul rounds them.
void StreakEnd(float x, float y, int32_t length, int32_t angle, float &endX, float &endY);
// FracMul(a, b) >> 16 with a in 64 bits: the same as the host's FracMul
// wherever that does not saturate.
int64_t FracMulShift16(int64_t a, int32_t b);

// InlineHypot of magnitudes lo <= hi given inv = 1 / hi: the quotient
// lo * 256 / hi through the reciprocal, corrected to the exact integer
// quotient, so the result is InlineHypot's for every argument.
inline int32_t HypotReciprocal(uint32_t lo, uint32_t hi, double inv, const uint16_t *table)
{
    if (hi == 0) return 0;
    const uint64_t num = uint64_t(lo) << 8;
    uint64_t k = uint64_t(double(num) * inv);
    if (k * hi > num) --k;
    else if ((k + 1) * hi <= num) ++k;
    return int32_t((uint64_t(hi) * table[k]) >> 14);
}

// The lens programs.
void DoZoomLens(FlareGlobals &g, const FlareRender &f);
void DoPanaVision(FlareGlobals &g, const FlareRender &f);
void DoNikonLens(FlareGlobals &g, const FlareRender &f);
void DoNikon105Lens(FlareGlobals &g, const FlareRender &f);

// Runs the program of f.lens with tables of `tableSize` entries, allocated
// and freed here: resultNoMemory when they cannot be had, else noErr (an
// abort leaves resultCode 1 in g).
int16_t RenderLens(FlareGlobals &g, const FlareRender &f, int32_t tableSize);

}  // namespace flare
