// PNG writer on libpng. Error handling follows the reader: what must
// survive libpng's longjmp lives in PngWriter, owned outside the function
// that calls setjmp.
#include <png.h>

#include <algorithm>
#include <cstdio>

#include "harness/ImageIOCodecs.h"

namespace lghost::imageio {

namespace {

// Each layout fixes the PNG colour type and bit depth that RunEncode writes, the row format
// FillRow builds and the row buffer size EncodePng allocates.
enum class PngLayout { Bit1Grey, Grey, GreyAlpha, Palette, Rgb, RgbAlpha };

// State shared with libpng's callbacks through the io and error pointers. It lives in EncodePng,
// outside the function that calls setjmp, so it is intact after a longjmp; its destructor frees
// whichever libpng structs were created.
struct PngWriter {
    const Document *doc = nullptr;
    ByteSink *sink = nullptr;
    // Set by the write callbacks before they call png_error, so EncodePng reports "write failed"
    // instead of libpng's message.
    bool sinkFailed = false;
    char message[256] = {};

    png_structp png = nullptr;
    png_infop info = nullptr;

    PngLayout layout = PngLayout::Rgb;
    // Entries written to PLTE; set only for the Palette layout, where it is clamped to 1..256.
    int paletteCount = 0;
    // One PNG row in the format of `layout`, sized by EncodePng before encoding starts and reused
    // for every row.
    std::vector<uint8_t> row;
    // Allocated only for RgbAlpha: RenderRgbRow fills it, then FillRow adds the alpha byte to each
    // pixel.
    std::vector<uint8_t> rgb;  // one row of rendered colour

    ~PngWriter()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

PngWriter &WriterOf(png_structp png) { return *static_cast<PngWriter *>(png_get_io_ptr(png)); }

// libpng's write callback. A sink failure becomes png_error, which reaches OnError and longjmps
// back to RunEncode's setjmp.
void WriteBytes(png_structp png, png_bytep data, size_t n)
{
    PngWriter &w = WriterOf(png);
    if (!w.sink->put(data, n)) {
        w.sinkFailed = true;
        png_error(png, "write failed");
    }
}

void FlushBytes(png_structp png)
{
    PngWriter &w = WriterOf(png);
    if (!w.sink->flush()) {
        w.sinkFailed = true;
        png_error(png, "write failed");
    }
}

// Keeps at most 255 characters of the message, then jumps back to RunEncode; it never returns to
// libpng.
void OnError(png_structp png, png_const_charp message)
{
    PngWriter &w = *static_cast<PngWriter *>(png_get_error_ptr(png));
    std::snprintf(w.message, sizeof w.message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop the encode.
void OnWarning(png_structp, png_const_charp) {}

// Builds row y into w.row. Grey and index values come from plane 0, RGB from RenderRgbRow, and
// alpha from the plane right after the colour planes.
void FillRow(PngWriter &w, int32_t y)
{
    const Document &doc = *w.doc;
    size_t width = size_t(doc.width);
    size_t at = size_t(y) * width;
    const uint8_t *colour = doc.planes[0].data() + at;
    const uint8_t *alpha = doc.hasTransparency ? doc.planes[size_t(doc.colorPlanes())].data() + at : nullptr;
    uint8_t *out = w.row.data();
    switch (w.layout) {
    case PngLayout::Bit1Grey:
        std::fill(w.row.begin(), w.row.end(), 0);
        // Eight pixels per byte, most significant bit first, and a set bit is white in PNG grey.
        // For x = 10, the bit goes to byte 1 under mask 0x80 >> 2 = 0x20.
        for (size_t x = 0; x < width; ++x)
            if (colour[x] >= 128) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        return;
    case PngLayout::Grey:
    case PngLayout::Palette:
        std::copy(colour, colour + width, out);
        return;
    case PngLayout::GreyAlpha: {
        bool bitmap = doc.mode == kModeBitmap;
        for (size_t x = 0; x < width; ++x) {
            // A bitmap with alpha has no one-bit form here, so each value is thresholded to 0 or
            // 255 in eight-bit grey.
            out[2 * x] = bitmap ? (colour[x] >= 128 ? 255 : 0) : colour[x];
            out[2 * x + 1] = alpha[x];
        }
        return;
    }
    case PngLayout::Rgb:
        RenderRgbRow(doc, y, out);
        return;
    case PngLayout::RgbAlpha:
        RenderRgbRow(doc, y, w.rgb.data());
        for (size_t x = 0; x < width; ++x) {
            out[4 * x] = w.rgb[3 * x];
            out[4 * x + 1] = w.rgb[3 * x + 1];
            out[4 * x + 2] = w.rgb[3 * x + 2];
            out[4 * x + 3] = alpha[x];
        }
        return;
    }
}

bool RunEncode(PngWriter &w)
{
    // Every libpng call that may longjmp follows this line; a jump makes setjmp return nonzero,
    // and the function then returns false.
    if (setjmp(png_jmpbuf(w.png))) return false;

    const Document &doc = *w.doc;
    png_set_write_fn(w.png, &w, WriteBytes, FlushBytes);

    int colorType = PNG_COLOR_TYPE_RGB, bitDepth = 8;
    switch (w.layout) {
    case PngLayout::Bit1Grey: colorType = PNG_COLOR_TYPE_GRAY, bitDepth = 1; break;
    case PngLayout::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
    case PngLayout::GreyAlpha: colorType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngLayout::Palette: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case PngLayout::Rgb: colorType = PNG_COLOR_TYPE_RGB; break;
    case PngLayout::RgbAlpha: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(w.png, w.info, png_uint_32(doc.width), png_uint_32(doc.height), bitDepth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    if (w.layout == PngLayout::Palette) {
        png_color palette[256];
        for (int i = 0; i < w.paletteCount; ++i)
            palette[i] = png_color{doc.red[size_t(i)], doc.green[size_t(i)], doc.blue[size_t(i)]};
        png_set_PLTE(w.png, w.info, palette, w.paletteCount);
        // The transparent index: entries up to it in tRNS, it alone clear.
        const int t = doc.transparentIndex;
        if (t >= 0 && t < w.paletteCount) {
            png_byte alpha[256];
            std::fill(alpha, alpha + t, png_byte(255));
            alpha[t] = 0;
            // The tRNS entries stop at t, and PNG treats entries past the end of tRNS as opaque.
            // For t = 2, the chunk is {255, 255, 0}.
            png_set_tRNS(w.png, w.info, alpha, t + 1, nullptr);
        }
    }

    png_uint_32 xppm = FixedPpiToPixelsPerMetre(doc.horizontalRes);
    png_uint_32 yppm = FixedPpiToPixelsPerMetre(doc.verticalRes);
    // pHYs is written only when both resolutions convert to a positive value.
    if (xppm > 0 && yppm > 0) png_set_pHYs(w.png, w.info, xppm, yppm, PNG_RESOLUTION_METER);

    // PLTE, tRNS and pHYs must be set before this call, which writes them ahead of the image data.
    png_write_info(w.png, w.info);
    for (int32_t y = 0; y < doc.height; ++y) {
        FillRow(w, y);
        png_write_row(w.png, w.row.data());
    }
    png_write_end(w.png, nullptr);
    return true;
}

}  // namespace

bool EncodePng(const Document &doc, ByteSink &sink, std::string &error)
{
    PngWriter w;
    w.doc = &doc;
    w.sink = &sink;
    size_t width = size_t(doc.width);

    switch (ColourKindOf(doc.mode)) {
    case ColourKind::Bitmap:
        w.layout = doc.hasTransparency ? PngLayout::GreyAlpha : PngLayout::Bit1Grey;
        break;
    case ColourKind::Grey:
        w.layout = doc.hasTransparency ? PngLayout::GreyAlpha : PngLayout::Grey;
        break;
    case ColourKind::Indexed:
        if (doc.hasTransparency) {
            // Per-pixel transparency does not fit a palette: keep it as RGBA.
            w.layout = PngLayout::RgbAlpha;
        } else {
            w.layout = PngLayout::Palette;
            // Every index used must have a palette entry.
            const auto &index = doc.planes[0];
            int maxIndex = index.empty() ? 0 : *std::max_element(index.begin(), index.end());
            // For example, paletteSize 16 with a highest index of 20 gives 21 entries, filled from
            // doc.red, green and blue. An empty plane still gives at least one entry.
            w.paletteCount = std::clamp(std::max(doc.paletteSize, maxIndex + 1), 1, 256);
        }
        break;
    case ColourKind::Rgb:
        w.layout = doc.hasTransparency ? PngLayout::RgbAlpha : PngLayout::Rgb;
        break;
    case ColourKind::Unsupported:
        error = std::string(ModeName(doc.mode)) + " documents cannot be saved as PNG; save as PAM (.pam) to keep them";
        return false;
    }

    switch (w.layout) {
    // Width is rounded up to whole bytes: a width of 10 needs 2 bytes.
    case PngLayout::Bit1Grey: w.row.assign((width + 7) / 8, 0); break;
    case PngLayout::Grey:
    case PngLayout::Palette: w.row.assign(width, 0); break;
    case PngLayout::GreyAlpha: w.row.assign(width * 2, 0); break;
    case PngLayout::Rgb: w.row.assign(width * 3, 0); break;
    case PngLayout::RgbAlpha:
        w.row.assign(width * 4, 0);
        w.rgb.assign(width * 3, 0);
        break;
    }

    // The writer is the error pointer, so OnError finds its message buffer.
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, OnError, OnWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        error = "not enough memory to write the PNG";
        return false;
    }
    if (RunEncode(w)) return true;
    // When sinkFailed is set, libpng's message is ignored.
    error = w.sinkFailed ? std::string("write failed") : std::string("cannot write the PNG: ") + w.message;
    return false;
}

}  // namespace lghost::imageio
