// PNG reader on libpng.
//
// libpng reports errors by longjmp. Every object that must survive the jump
// lives in PngReader (owned by the caller of the function that calls
// setjmp), and that function holds no object with a destructor, so the jump
// skips nothing that needs cleaning up.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "harness/ImageIOCodecs.h"

namespace lghost::imageio {

namespace {

struct PngReader {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool truncated = false;
    char message[256] = {};
    std::string unsupported;

    png_structp png = nullptr;
    png_infop info = nullptr;
    Document *doc = nullptr;

    std::vector<uint8_t> rows;  // one row, or every row of an interlaced image
    size_t rowBytes = 0;
    int channels = 0;
    bool sixteen = false;
    int transparentIndex = -1;

    ~PngReader()
    {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

PngReader &ReaderOf(png_structp png) { return *static_cast<PngReader *>(png_get_io_ptr(png)); }

void ReadBytes(png_structp png, png_bytep out, size_t n)
{
    PngReader &r = ReaderOf(png);
    if (n > r.size - r.pos) {
        r.truncated = true;
        png_error(png, "file is truncated");
    }
    std::memcpy(out, r.data + r.pos, n);
    r.pos += n;
}

void OnError(png_structp png, png_const_charp message)
{
    PngReader &r = *static_cast<PngReader *>(png_get_error_ptr(png));
    std::snprintf(r.message, sizeof r.message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Row y (interleaved, as libpng delivered it) into the document's planes.
void StoreRow(PngReader &r, const uint8_t *row, int32_t y)
{
    Document &doc = *r.doc;
    size_t w = size_t(doc.width);
    size_t at = size_t(y) * w;
    int n = r.channels;
    for (int c = 0; c < n; ++c) {
        uint8_t *dst = doc.planes[size_t(c)].data() + at;
        if (r.sixteen) {
            const uint8_t *src = row + 2 * c;
            for (size_t x = 0; x < w; ++x, src += 2 * n)
                dst[x] = RescaleSample(uint32_t(src[0]) << 8 | src[1], 65535);
        } else {
            const uint8_t *src = row + c;
            for (size_t x = 0; x < w; ++x, src += n) dst[x] = *src;
        }
    }
}

// Everything that may longjmp. Returns false with r.message, r.truncated or
// r.unsupported set.
bool RunDecode(PngReader &r)
{
    if (setjmp(png_jmpbuf(r.png))) return false;

    png_set_read_fn(r.png, &r, ReadBytes);
    // The size limit is this host's, checked below with a clearer message.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    if (width > png_uint_32(kMaxSide) || height > png_uint_32(kMaxSide)) {
        r.unsupported = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; the largest side allowed is " + std::to_string(kMaxSide);
        return false;
    }

    bool hasTrns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    int16_t mode = kModeRGBColor;
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        // A tRNS chunk that makes one entry fully transparent and leaves the
        // others opaque is the document's transparent index; any other
        // (partial transparency, several transparent entries) gives RGB
        // with alpha, so that nothing of it is lost.
        mode = kModeIndexedColor;
        if (hasTrns) {
            png_bytep alpha = nullptr;
            int count = 0;
            png_get_tRNS(r.png, r.info, &alpha, &count, nullptr);
            int transparent = -1, clear = 0, partial = 0;
            for (int i = 0; i < count; ++i) {
                if (alpha[i] == 0) transparent = i, ++clear;
                else if (alpha[i] != 255) ++partial;
            }
            if (clear == 1 && partial == 0) {
                r.transparentIndex = transparent;
            } else if (clear + partial > 0) {
                mode = kModeRGBColor;
                png_set_palette_to_rgb(r.png);
                png_set_tRNS_to_alpha(r.png);
                break;
            }
        }
        if (bitDepth < 8) png_set_packing(r.png);
        break;
    case PNG_COLOR_TYPE_GRAY:
        // One-bit grey is a bitmap unless it has a transparent colour, which
        // a bitmap cannot hold.
        mode = bitDepth == 1 && !hasTrns ? kModeBitmap : kModeGrayScale;
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
        if (hasTrns) png_set_tRNS_to_alpha(r.png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        mode = kModeGrayScale;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (hasTrns) png_set_tRNS_to_alpha(r.png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        break;
    default:
        r.unsupported = "colour type " + std::to_string(colorType);
        return false;
    }
    int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);

    r.channels = png_get_channels(r.png, r.info);
    r.sixteen = png_get_bit_depth(r.png, r.info) == 16;
    r.rowBytes = png_get_rowbytes(r.png, r.info);
    int colourPlanes = ColorPlanesForMode(mode);
    if ((r.channels != colourPlanes && r.channels != colourPlanes + 1) ||
        r.rowBytes != size_t(width) * size_t(r.channels) * (r.sixteen ? 2 : 1)) {
        r.unsupported = "unexpected sample layout";
        return false;
    }

    Document &doc = *r.doc;
    doc.mode = mode;
    doc.width = int32_t(width);
    doc.height = int32_t(height);
    doc.hasTransparency = r.channels > colourPlanes;
    doc.setPlanes(size_t(r.channels));

    if (passes > 1) {
        r.rows.assign(r.rowBytes * height, 0);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(r.png, r.rows.data() + y * r.rowBytes, nullptr);
        for (png_uint_32 y = 0; y < height; ++y) StoreRow(r, r.rows.data() + y * r.rowBytes, int32_t(y));
    } else {
        r.rows.assign(r.rowBytes, 0);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(r.png, r.rows.data(), nullptr);
            StoreRow(r, r.rows.data(), int32_t(y));
        }
    }
    // The rest of the file up to IEND: its checksums and structure count too.
    png_read_end(r.png, nullptr);

    if (mode == kModeIndexedColor) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(r.png, r.info, &palette, &count) || count < 1 || count > 256) {
            std::snprintf(r.message, sizeof r.message, "the palette is missing");
            return false;
        }
        doc.paletteSize = count;
        if (r.transparentIndex < count) doc.transparentIndex = r.transparentIndex;
        for (int i = 0; i < count; ++i) {
            doc.red[size_t(i)] = palette[i].red;
            doc.green[size_t(i)] = palette[i].green;
            doc.blue[size_t(i)] = palette[i].blue;
        }
    }

    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(r.png, r.info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        Fixed h = PixelsPerMetreToFixedPpi(xppm), v = PixelsPerMetreToFixedPpi(yppm);
        if (h > 0 && v > 0) {
            doc.horizontalRes = h;
            doc.verticalRes = v;
        }
    }
    return true;
}

}  // namespace

bool LooksLikePng(const uint8_t *data, size_t size)
{
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool DecodePng(const uint8_t *data, size_t size, Document &doc, std::string &error)
{
    PngReader r;
    r.data = data;
    r.size = size;
    r.doc = &doc;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        error = "not enough memory to read the PNG";
        return false;
    }
    if (RunDecode(r)) return true;
    if (r.truncated)
        error = "file is truncated";
    else if (!r.unsupported.empty())
        error = "unsupported PNG: " + r.unsupported;
    else
        error = std::string("invalid PNG: ") + r.message;
    return false;
}

}  // namespace lghost::imageio
