// The colour adjuster: shows settings on an X display, either by rewriting
// colormap cells (map adjuster: writable visuals) or by handing out pixel
// values computed through the ramps (soft adjuster: TrueColor).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "Calibration.h"

struct ColorAdjuster;
using AdjusterFreeProc = void (*)(ColorAdjuster *);
using AdjusterGetGrayProc = unsigned long (*)(ColorAdjuster *, int index);
using AdjusterMakeProc = bool (*)(ColorAdjuster *, const Adjustments *);
using AdjusterSaveProc = bool (*)(ColorAdjuster *, const Adjustments *);
using AdjusterLoadProc = bool (*)(ColorAdjuster *, Adjustments *);

struct ColorAdjuster {
    Display *display = nullptr;
    Screen *screen = nullptr;
    XVisualInfo *visualInfo = nullptr;  // the visual's record, freed with the adjuster
    bool soft = false;                  // pixel values change: the caller redraws
    Colormap colormap = 0;              // the cells' colormap (0 when soft)
    int grayCount = 0;
    unsigned char redShift = 0, greenShift = 0, blueShift = 0;  // TrueColor, DirectColor
    AdjusterFreeProc freeProc = nullptr;
    AdjusterGetGrayProc getGrayProc = nullptr;
    AdjusterMakeProc makeAdjustmentsProc = nullptr;
    AdjusterSaveProc saveSystemProc = nullptr;
    AdjusterLoadProc loadSystemProc = nullptr;
    void *data = nullptr;
};

struct AdjustParams {
    bool soft = false;
    Colormap colormap = 0;
    XVisualInfo *visualInfo = nullptr;
};

// grayCount levels (at least 2), darkest first; null when the visual has
// neither writable cells to be had nor TrueColor pixels (StaticGray,
// StaticColor).
ColorAdjuster *CreateColorAdjuster(Display *display, Visual *visual, Screen *screen, bool privateColormap,
                                   int grayCount);
void FreeAdjuster(ColorAdjuster *adjuster);
// The pixel of gray level index (-1: the middle level, grayCount div 2).
unsigned long GetGray(ColorAdjuster *adjuster, int index);
AdjustParams GetAdjustParams(const ColorAdjuster *adjuster);
bool MakeAdjustments(ColorAdjuster *adjuster, const Adjustments *settings);
bool SaveAsSystemSettings(ColorAdjuster *adjuster, const Adjustments *settings);
bool ReadSystemSettings(ColorAdjuster *adjuster, Adjustments *settings);

// The visual's record, when exactly one matches its id.
XVisualInfo *VisInfo(Display *display, Visual *visual);
// The index of a mask's lowest set bit (0 for no bits).
unsigned char ShiftAmount(unsigned long mask);
// Whether the class has writable cells (GrayScale, PseudoColor, DirectColor).
bool WritableMap(int visualClass);
// The gray level an index names: -1 the middle one, others clamped.
int GrayLevel(const ColorAdjuster *adjuster, int index);

// Made by CreateColorAdjuster for writable visuals and TrueColor.
bool CreateMapAdjuster(ColorAdjuster *adjuster, Visual *visual, bool privateColormap);
bool CreateSoftAdjuster(ColorAdjuster *adjuster);

// The system settings of the adjuster's display (the path is built once).
bool GenericLoadProc(ColorAdjuster *adjuster, Adjustments *settings);
bool GenericSaveProc(ColorAdjuster *adjuster, const Adjustments *settings);
const std::string &GenDefaultFileName(Display *display);
// Reads the file at path into settings, or replaces it by one holding
// them: written whole to a temporary file beside it and renamed over it
// (mode kept, a symbolic link followed), so a failed write leaves it as it
// was.
bool TryFile(const char *path, bool write, Adjustments *settings);
