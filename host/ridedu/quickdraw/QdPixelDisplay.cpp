// The pixel display routine of the parameter records: pixels described by
// an LGPixelMap (8 bits per sample, any row, column and plane strides)
// converted to RGB and drawn into the current port.
#include <algorithm>
#include <cmath>

#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace ridedu::qd {

namespace {

// Clamps to 0..1 before scaling, so out-of-gamut values from the Lab conversion saturate instead
// of wrapping; lround rounds halves away from zero, so 0.5 gives 127.5 and then 128.
uint8_t ToByte(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return uint8_t(std::lround(v * 255.0));
}

// CIE L*a*b* (D65 white) to sRGB. L 0..255 stands for L* 0..100; a and b
// are offset by 128.
Rgb8 LabToRgb(uint8_t l8, uint8_t a8, uint8_t b8)
{
    // A sample of 255 gives L* 100, and a or b of 128 gives 0, so (255, 128, 128) gives fx = fy =
    // fz = 1 and x, y, z equal to the white point, which comes out as white.
    const double l = l8 * 100.0 / 255.0, a = a8 - 128.0, b = b8 - 128.0;
    const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
    constexpr double kDelta = 6.0 / 29.0;
    // Inverts the CIE f function: it cubes above 6/29 and takes the linear segment below, so very
    // dark values do not go negative through the cube.
    auto finv = [&](double t) { return t > kDelta ? t * t * t : 3.0 * kDelta * kDelta * (t - 4.0 / 29.0); };
    const double x = 0.95047 * finv(fx), y = finv(fy), z = 1.08883 * finv(fz);
    auto gamma = [](double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; };
    // Negative linear components are clamped to 0 before gamma, because pow would reject them;
    // components above 1 are clamped later by ToByte.
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double bl = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    return {ToByte(gamma(std::max(r, 0.0))), ToByte(gamma(std::max(g, 0.0))), ToByte(gamma(std::max(bl, 0.0)))};
}

// Scales the ink by black/255 with rounding, so black 255 keeps the ink and 0 gives 0; ink 255
// with black 128 gives (32640 + 127) / 255 = 128.
uint8_t WithBlack(uint8_t ink, uint8_t black) { return uint8_t((ink * black + 127) / 255); }

}  // namespace

OSErr DisplayPixelMap(const LGPixelMap *source, const VRect *area, int32_t dstRow, int32_t dstCol, void *)
{
    // Only imageMode 1, 2, 3, 4, 8 and 9 are accepted. Mode 2 reads colorTable as three 256-entry
    // planes for red, green and blue, so it needs one.
    if (!source || !area || !source->baseAddr) return paramErr;
    const int32_t mode = source->imageMode;
    if (mode != 1 && mode != 2 && mode != 3 && mode != 4 && mode != 8 && mode != 9) return paramErr;
    if (mode == 2 && !source->colorTable) return paramErr;
    GrafPtr port = ::qd.thePort;
    if (!port) return paramErr;

    const VRect &b = source->bounds;
    const int64_t top = std::max<int64_t>(area->top, b.top), left = std::max<int64_t>(area->left, b.left);
    const int64_t bottom = std::min<int64_t>(area->bottom, b.bottom), right = std::min<int64_t>(area->right, b.right);
    // Nothing to draw is not an error: an empty overlap, an invalid port surface or an empty clip
    // all return noErr.
    if (top >= bottom || left >= right) return noErr;
    const Surface d = PortSurface(port);
    if (!d.Valid()) return noErr;
    // Source row r lands on port row dstRow + (r - area->top).
    const int64_t dy = int64_t(dstRow) - area->top, dx = int64_t(dstCol) - area->left;
    const IRect clip = PortClip(port);
    // Clipping happens in port coordinates. For example, with area->top 10 and dstRow 50, dy is
    // 40, so source rows 10..20 land on port rows 50..60 before the clip trims them.
    const int64_t y0 = std::max<int64_t>(top + dy, clip.top), y1 = std::min<int64_t>(bottom + dy, clip.bottom);
    const int64_t x0 = std::max<int64_t>(left + dx, clip.left), x1 = std::min<int64_t>(right + dx, clip.right);
    if (y0 >= y1 || x0 >= x1) return noErr;

    // One matcher serves the whole area, so its colour cache is shared by every pixel of this
    // call.
    ColorMatcher m(d);
    const uint8_t *base = static_cast<const uint8_t *>(source->baseAddr);
    const ptrdiff_t planeStep = source->planeBytes;
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t row = y - dy;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t col = x - dx;
            // Byte address relative to the bounds' top-left corner through the row and column
            // strides; plane samples sit planeStep bytes apart from p.
            const uint8_t *p = base + ptrdiff_t(row - b.top) * source->rowBytes + ptrdiff_t(col - b.left) * source->colBytes;
            Rgb8 c;
            switch (mode) {
            case 1:
            case 8:
                // Modes 1 and 8 both read one grey sample.
                c = {p[0], p[0], p[0]};
                break;
            case 2:
                c = {source->colorTable[p[0]], source->colorTable[256 + p[0]], source->colorTable[512 + p[0]]};
                break;
            case 3:
                c = {p[0], p[planeStep], p[2 * planeStep]};
                break;
            case 4: {
                const uint8_t k = p[3 * planeStep];
                c = {WithBlack(p[0], k), WithBlack(p[planeStep], k), WithBlack(p[2 * planeStep], k)};
                break;
            }
            default:
                // Only mode 9 reaches this case, since the mode was checked above: the three
                // planes are L, a and b.
                c = LabToRgb(p[0], p[planeStep], p[2 * planeStep]);
                break;
            }
            d.Set(int32_t(x), int32_t(y), m.PixelFor(c));
        }
    }
    return noErr;
}

}  // namespace ridedu::qd

// C entry point. The platform context is passed on, but DisplayPixelMap ignores it.
extern "C" OSErr RideduDisplayPixelMap(const LGPixelMap *source, const VRect *area, int32_t dstRow, int32_t dstCol,
                                       void *platformContext)
{
    return ridedu::qd::DisplayPixelMap(source, area, dstRow, dstCol, platformContext);
}
