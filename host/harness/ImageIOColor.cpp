// Colour conversions of the writers that hold only grey or RGB, and the
// resolution units of PNG.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "harness/ImageIOCodecs.h"
#include "harness/PlaneShuffle.h"

namespace lghost::imageio {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr Matrix Multiply(const Matrix &a, const Matrix &b)
{
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// XYZ relative to D65 to linear sRGB.
constexpr Matrix kXyzD65ToLinearSrgb = {{
    {3.2404542, -1.5371385, -0.4985314},
    {-0.9692660, 1.8760108, 0.0415560},
    {0.0556434, -0.2040259, 1.0572252},
}};
// Bradford chromatic adaptation from D50 to D65.
constexpr Matrix kBradfordD50ToD65 = {{
    {0.9555766, -0.0230393, 0.0631636},
    {-0.0282895, 1.0099416, 0.0210077},
    {0.0122982, -0.0204830, 1.3299098},
}};
constexpr Matrix kXyzD50ToLinearSrgb = Multiply(kXyzD65ToLinearSrgb, kBradfordD50ToD65);
constexpr double kD50[3] = {0.96422, 1.0, 0.82521};

constexpr Matrix Inverse(const Matrix &m)
{
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    return {{
        {c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
    }};
}
// The way back from sRGB to Lab is the exact inverse of the way there.
constexpr Matrix kLinearSrgbToXyzD50 = Inverse(kXyzD50ToLinearSrgb);

double LabF(double t)
{
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3.0 * delta * delta) + 4.0 / 29.0;
}

// sRGB sample to linear light, one entry per 8-bit value.
const std::array<double, 256> &DecodeSrgbTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[size_t(i)] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

uint8_t ClampRound(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

double LabInverseF(double t)
{
    constexpr double delta = 6.0 / 29.0;
    return t > delta ? t * t * t : 3.0 * delta * delta * (t - 4.0 / 29.0);
}

uint8_t EncodeSrgb(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

uint8_t InkTimesBlack(uint8_t ink, uint8_t k) { return uint8_t((unsigned(ink) * k + 127) / 255); }

}  // namespace

ColourKind ColourKindOf(int mode)
{
    switch (mode) {
    case kModeBitmap: return ColourKind::Bitmap;
    case kModeGrayScale:
    case kModeDuotone:
    case kModeMultichannel: return ColourKind::Grey;
    case kModeIndexedColor: return ColourKind::Indexed;
    case kModeRGBColor:
    case kModeCMYKColor:
    case kModeLabColor: return ColourKind::Rgb;
    default: return ColourKind::Unsupported;
    }
}

void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t rgb[3])
{
    rgb[0] = InkTimesBlack(c, k);
    rgb[1] = InkTimesBlack(m, k);
    rgb[2] = InkTimesBlack(y, k);
}

void LabToRgb(uint8_t l, uint8_t a, uint8_t b, uint8_t rgb[3])
{
    double L = l * (100.0 / 255.0);
    double fy = (L + 16.0) / 116.0;
    double fx = fy + (int(a) - 128) / 500.0;
    double fz = fy - (int(b) - 128) / 200.0;
    double xyz[3] = {kD50[0] * LabInverseF(fx), kD50[1] * LabInverseF(fy), kD50[2] * LabInverseF(fz)};
    for (int i = 0; i < 3; ++i) {
        const auto &row = kXyzD50ToLinearSrgb[size_t(i)];
        rgb[i] = EncodeSrgb(row[0] * xyz[0] + row[1] * xyz[1] + row[2] * xyz[2]);
    }
}

void RgbToCmyk(const uint8_t rgb[3], uint8_t cmyk[4])
{
    // The inverse of CmykToRgb: black takes the brightest channel, the inks
    // what is left of each; CmykToRgb gives the same RGB back exactly.
    const unsigned k = std::max({rgb[0], rgb[1], rgb[2]});
    cmyk[3] = uint8_t(k);
    for (int i = 0; i < 3; ++i) cmyk[i] = k == 0 ? 255 : uint8_t((rgb[i] * 255u + k / 2) / k);
}

void RgbToLab(const uint8_t rgb[3], uint8_t lab[3])
{
    const auto &decode = DecodeSrgbTable();
    const double lin[3] = {decode[rgb[0]], decode[rgb[1]], decode[rgb[2]]};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const auto &row = kLinearSrgbToXyzD50[size_t(i)];
        f[i] = LabF((row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2]) / kD50[i]);
    }
    lab[0] = ClampRound((116.0 * f[1] - 16.0) * (255.0 / 100.0));
    lab[1] = ClampRound(500.0 * (f[0] - f[1]) + 128.0);
    lab[2] = ClampRound(200.0 * (f[1] - f[2]) + 128.0);
}

uint8_t RgbToGrey(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((r * 299u + g * 587u + b * 114u + 500) / 1000); }

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed colours are stored low byte first");

// rgb[3x..3x+2] = the low three bytes of packed[index[x]]: four bytes
// stored a pixel and the next pixel's store overwriting the fourth; the
// last pixel is stored byte by byte so nothing lands past the row.
void PutPacked(const uint8_t *index, const uint32_t *packed, uint8_t *rgb, size_t w)
{
    size_t x = 0;
    for (; x + 1 < w; ++x) std::memcpy(rgb + 3 * x, &packed[index[x]], 4);
    for (; x < w; ++x) {
        const uint32_t v = packed[index[x]];
        rgb[3 * x] = uint8_t(v);
        rgb[3 * x + 1] = uint8_t(v >> 8);
        rgb[3 * x + 2] = uint8_t(v >> 16);
    }
}

}  // namespace

void RenderRgbRow(const Document &doc, int32_t y, uint8_t *rgb)
{
    size_t w = size_t(doc.width);
    size_t at = size_t(y) * w;
    const uint8_t *p0 = doc.planes[0].data() + at;
    switch (doc.mode) {
    case kModeRGBColor: {
        Interleave3(p0, doc.planes[1].data() + at, doc.planes[2].data() + at, rgb, w);
        return;
    }
    case kModeCMYKColor: {
        const uint8_t *p1 = doc.planes[1].data() + at, *p2 = doc.planes[2].data() + at,
                      *p3 = doc.planes[3].data() + at;
        for (size_t x = 0; x < w; ++x) CmykToRgb(p0[x], p1[x], p2[x], p3[x], rgb + 3 * x);
        return;
    }
    case kModeLabColor: {
        const uint8_t *p1 = doc.planes[1].data() + at, *p2 = doc.planes[2].data() + at;
        for (size_t x = 0; x < w; ++x) LabToRgb(p0[x], p1[x], p2[x], rgb + 3 * x);
        return;
    }
    case kModeIndexedColor: {
        uint32_t packed[256];
        for (size_t i = 0; i < 256; ++i) packed[i] = doc.red[i] | uint32_t(doc.green[i]) << 8 | uint32_t(doc.blue[i]) << 16;
        PutPacked(p0, packed, rgb, w);
        return;
    }
    case kModeBitmap:
        for (size_t x = 0; x < w; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = p0[x] >= 128 ? 255 : 0;
        return;
    default: {  // grey, duotone, multichannel
        static const auto greys = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t i = 0; i < 256; ++i) t[i] = i * 0x010101u;
            return t;
        }();
        PutPacked(p0, greys.data(), rgb, w);
        return;
    }
    }
}

Fixed PixelsPerMetreToFixedPpi(uint32_t ppm)
{
    // ppi = ppm * 0.0254 = ppm * 254 / 10000, kept in integers.
    uint64_t whole = (uint64_t(ppm) * 254 + 5000) / 10000;
    // A whole number of pixels per inch, as writers store it: rounded to the
    // nearest pixel per metre, or truncated (as ImageMagick does: 72 ppi is
    // 2834).
    if (whole >= 1 && whole <= 32767 && ((whole * 10000 + 127) / 254 == ppm || whole * 10000 / 254 == ppm))
        return Fixed(whole << 16);
    uint64_t fixed = (uint64_t(ppm) * 254 * 65536 + 5000) / 10000;
    if (fixed < 1 || fixed > uint64_t(INT32_MAX)) return 0;
    return Fixed(fixed);
}

uint32_t FixedPpiToPixelsPerMetre(Fixed ppi)
{
    if (ppi <= 0) return 0;
    // ppm = ppi / 65536 / 0.0254 = ppi * 10000 / (65536 * 254), rounded.
    uint64_t den = uint64_t(65536) * 254;
    return uint32_t((uint64_t(ppi) * 10000 + den / 2) / den);
}

}  // namespace lghost::imageio
