// epsraster's renderer and dialogs as the entry sees them: no X type and no
// Toolbox type crosses this header (both declare Boolean).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "EpsPrefs.h"

namespace epsr {

struct EPSRenderer;
// Progress of a phase, 0 to 1.
using ProgressFn = std::function<void(double)>;
using AbortFn = std::function<bool()>;

// Dialogs (EpsDialogs.cpp). False: the user cancelled.
bool GetFileName(std::string &path);
bool GetRasterPrefs(RasterSettings &settings, const std::string &baseName);
// The "Lumograph Warning" box (also printed on standard error).
void ShowWarning(const std::string &text);
void ShowAbout();
// Whether the host has a display for the dialogs and the pixmap.
bool HaveDisplay();

// The last path component.
std::string BaseName(const std::string &path);

// Opens the file and scans its comments; null after telling the user why.
EPSRenderer *CreateEPSRenderer(const std::string &path, int64_t fileSize, float &outWidth, float &outHeight,
                               const ProgressFn &progress);
// Pixel size and pixmap; false after telling the user why. `depthUsed`
// is the pixmap's depth (24, 8 or 1).
bool DoPrepWork(EPSRenderer *r, const RasterSettings &settings, int32_t &outWidth, int32_t &outHeight,
                int &depthUsed);
// 0 when the file rendered; 1 after telling the user why, or when aborted.
int RenderEPS(EPSRenderer *r, const ProgressFn &progress, const AbortFn &abort);
// Writes row `row` as width x 3 bytes.
void GetRenderedLine(EPSRenderer *r, uint8_t *buffer, int32_t row);
int DetermineMaxDepth(EPSRenderer *r);
void CleanUpRenderer(EPSRenderer *r);

// The indexed palette: the 8 x 6 x 5 cube at r * 30 + g * 5 + b, 16 greys
// at 240 to 255.
void IndexedPalette(uint8_t red[256], uint8_t green[256], uint8_t blue[256]);

}  // namespace epsr
