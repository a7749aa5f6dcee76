/*
 * Holds the arithmetic behind the rasterisation dialog: unit factors, pixel counts, the resolution
 * limit and the text of the size and number fields. Printed numbers pass through Dotted so they
 * always use '.', and ParseField reads back only plain digits with at most one point.
 */
#include "EpsPrefs.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace epsr {

namespace {
// Printed numbers use '.', whatever the locale says.
std::string Dotted(const char *text)
{
    // snprintf follows the locale's decimal separator, which may be ','. Each comma in the
    // formatted number is turned back into '.'.
    std::string s = text;
    for (char &c : s)
        if (c == ',') c = '.';
    return s;
}
}  // namespace

double SizeFactor(int index, double sourcePoints)
{
    // An index outside the menu falls back to points.
    if (index < 0 || index >= kSizeUnitCount) index = 0;
    // For percent, the factor is the source size / 100: a 200-point source gives 2, so 50 percent
    // is 100 points.
    return kSizeUnits[index].code == 10 ? sourcePoints / 100.0 : kSizeUnits[index].factor;
}

int64_t PixelsFor(double points, double resolution)
{
    // Example: 72.27 points at 75 pixels/inch gives 75 pixels.
    const double px = points * resolution / kPointsPerInch;
    // Zero, negative and NaN sizes all give 1 pixel.
    if (!(px > 0)) return 1;
    // This keeps the cast to int64 in range.
    if (px >= 9.0e18) return INT64_MAX;
    // Subtracting 1e-6 stops 75.0000001 from rounding up to 76.
    return std::max<int64_t>(1, int64_t(std::ceil(px - 1e-6)));
}

ResolutionCheck CheckResolution(double widthPoints, double heightPoints, double &resolution, double &largest)
{
    largest = 0;
    if (!(widthPoints > 0) || !(heightPoints > 0)) return ResolutionCheck::zeroSize;
    // The largest resolution keeps each side at 8192 pixels or fewer. For a 612-point width,
    // 592035.84 / 612 is about 967.4, so 1000 becomes 967.3.
    largest = std::min(kMaxPixelPoints / widthPoints, kMaxPixelPoints / heightPoints);
    if (resolution < 1) {
        resolution = 1;
        return ResolutionCheck::outOfRange;
    }
    if (resolution > largest) {
        resolution = std::floor(largest * 10.0) / 10.0;
        // A very large box can bring the limit below 1, so 1 is still the floor.
        if (resolution < 1) resolution = 1;
        return ResolutionCheck::outOfRange;
    }
    return ResolutionCheck::ok;
}

std::string ResolutionMessage(double largest)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "Resolution must be between 1 and %g", largest);
    return Dotted(buf);
}

std::string SizeLine(int64_t width, int64_t height)
{
    // Three bytes a pixel. For example, 1000 x 1000 pixels is 3000000 bytes, shown as "2.86 MB".
    const double bytes = 3.0 * double(width) * double(height);
    char buf[64];
    if (bytes > 1024.0 * 1024.0) std::snprintf(buf, sizeof buf, "%.2f MB", bytes / (1024.0 * 1024.0));
    else std::snprintf(buf, sizeof buf, "%.2f K", bytes / 1024.0);
    return Dotted(buf);
}

int32_t ResolutionFixed(double resolution)
{
    if (!(resolution > 0)) return 0;
    const double whole = std::floor(resolution);
    // 32768 << 16 would overflow int32, so larger values saturate.
    if (whole > 32767.0) return 0x7FFFFFFF;
    // The value is 16.16 fixed point with no fraction: 300.7 gives 300 << 16.
    return int32_t(whole) << 16;
}

std::string OneDecimal(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return Dotted(buf);
}

bool ParseField(const std::string &text, double &v)
{
    int dots = 0;
    // Digits and '.' only, so signs, exponents and spaces are all rejected.
    for (char c : text) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    if (dots > 1) return false;
    // An empty field or a lone "." reads as 0, so a half-typed field still has a value.
    if (text.empty() || text == ".") {
        v = 0;
        return true;
    }
    std::string t = text;
    // ".5" becomes "0.5" and "5." becomes "5" before conversion.
    if (t.front() == '.') t.insert(t.begin(), '0');
    if (t.back() == '.') t.pop_back();
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc();
}

}  // namespace epsr
