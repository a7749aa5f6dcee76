// The rasterisation settings and their arithmetic: units, the resolution
// check, pixel sizes and the size line. No X.
#pragma once

#include <cstdint>
#include <string>

namespace epsr {

constexpr double kPointsPerInch = 72.27;
// 8192 pixels at 72.27 points per inch.
constexpr double kMaxPixelPoints = 592035.84;

struct RasterSettings {
    float resolution = 75;                 // pixels per inch
    float sourceWidth = 0, sourceHeight = 0;  // the bounding box in points
    float hScale = 1, vScale = 1;          // chosen size / source size
    int32_t depth = 24;                    // 24 "RGB Color", 8 "Gray Scale"
    std::string path;                      // the chosen file, whole
    int64_t fileSize = 0;
};

struct Unit {
    const char *name;  // the menu entry
    int code;
    double factor;     // value shown x factor = points (or pixels per inch)
};
constexpr Unit kResolutionUnits[] = {{"pixels/inch", 6, 1.0}, {"pixels/cm", 5, 2.54}};
// "percent"'s factor is the source size / 100 (0 here).
constexpr Unit kSizeUnits[] = {{"points", 3, 1.0}, {"inches", 1, 72.27}, {"cm", 4, 28.4528}, {"percent", 10, 0.0}};
constexpr int kSizeUnitCount = 4, kResolutionUnitCount = 2;

// Factor of size unit `index` for a source size in points.
double SizeFactor(int index, double sourcePoints);

// pixels = ceil(points x resolution / 72.27), at least 1 (float noise of a
// whole number does not add a pixel).
int64_t PixelsFor(double points, double resolution);

enum class ResolutionCheck { ok, zeroSize, outOfRange };
// The OK button's check. zeroSize: "Width and height must be greater than
// zero."; outOfRange: `resolution` is set into [1, largest] (the largest
// truncated to one decimal) and the message names `largest`.
ResolutionCheck CheckResolution(double widthPoints, double heightPoints, double &resolution, double &largest);
std::string ResolutionMessage(double largest);

// "%.2f MB" above 1 MiB, else "%.2f K", for 3 x width x height bytes.
std::string SizeLine(int64_t width, int64_t height);

// The resolution as Fixed: its integer part, saturated at 0x7FFFFFFF.
int32_t ResolutionFixed(double resolution);

// "%.1f" in the C locale's form.
std::string OneDecimal(double v);
// A field's text as a number: digits with at most one '.'; false otherwise.
bool ParseField(const std::string &text, double &v);

}  // namespace epsr
