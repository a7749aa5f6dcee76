// TIFF writer on libtiff (see TiffFiles.h): one page in strips of about
// 64 KiB, rows made from the document's planes (or its packed samples).
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "harness/ImageIOCodecs.h"
#include "harness/TiffFiles.h"
#include "harness/TiffSession.h"

namespace lghost {

namespace {

// The arrangement of samples in the file. It follows from the document's colour kind and whether
// an alpha sample is written, and it decides the samples per pixel, the bits per sample and the
// photometric tag below.
enum class Layout { Bilevel, Grey, Palette, Rgb, Cmyk };

}  // namespace

// Matches the word exactly, so case matters; "zip" and "deflate" give the same code. On an unknown
// word it returns false and leaves `code` as it was.
bool ParseTiffCompression(const std::string &word, int &code)
{
    static const struct {
        const char *word;
        int code;
    } table[] = {{"none", COMPRESSION_NONE},
                 {"lzw", COMPRESSION_LZW},
                 {"deflate", kTiffDeflate},
                 {"zip", kTiffDeflate},
                 {"packbits", COMPRESSION_PACKBITS},
                 {"jpeg", COMPRESSION_JPEG}};
    for (const auto &e : table)
        if (word == e.word) {
            code = e.code;
            return true;
        }
    return false;
}

bool WriteTiffFile(const Document &doc, const std::string &path, int compression, std::string &error)
{
    using imageio::ColourKind;
    // The document is checked before anything else, so a document that fails the check never
    // creates or truncates the file.
    if (std::string bad = doc.validate(); !bad.empty()) {
        error = "cannot write '" + path + "': " + bad;
        return false;
    }
    const ColourKind kind = imageio::ColourKindOf(doc.mode);
    if (kind == ColourKind::Unsupported) {
        error = std::string(ModeName(doc.mode)) + " documents cannot be saved as TIFF; save as PAM (.pam) to keep them";
        return false;
    }
    // Packed documents never get an alpha sample, even when they carry transparency.
    const bool alpha = doc.hasTransparency && !doc.isPacked();
    Layout layout = Layout::Rgb;
    // With alpha, a bitmap becomes 8-bit grey plus alpha rather than 1-bit, and an indexed image
    // is rendered to RGB plus alpha rather than written as a palette.
    switch (kind) {
    case ColourKind::Bitmap: layout = alpha ? Layout::Grey : Layout::Bilevel; break;
    case ColourKind::Grey: layout = Layout::Grey; break;
    case ColourKind::Indexed: layout = alpha ? Layout::Rgb : Layout::Palette; break;
    default: layout = doc.mode == kModeCMYKColor ? Layout::Cmyk : Layout::Rgb; break;
    }
    // Only the 1-bit and palette layouts are refused here; a bitmap or indexed document with alpha
    // has already become grey or RGB, so it may still use JPEG.
    if (compression == COMPRESSION_JPEG && (layout == Layout::Bilevel || layout == Layout::Palette)) {
        error = "cannot write '" + path + "' with JPEG compression: it takes grey and colour images, not " +
                ModeName(doc.mode) + " ones (use lzw, deflate, packbits or none)";
        return false;
    }
    // Colour samples per pixel, plus one for alpha: an RGB document with transparency gives 3 + 1
    // = 4 samples.
    const int colour = layout == Layout::Rgb ? 3 : layout == Layout::Cmyk ? 4 : 1;
    const int spp = colour + (alpha ? 1 : 0);
    const int bps = layout == Layout::Bilevel ? 1 : 8;
    // Sample bytes before compression, which picks classic TIFF or BigTIFF. For example, 40000 ×
    // 30000 × 3 = 3.6e9 is above 3 << 30 = 3221225472, so the file opens with "w8".
    const uint64_t rawBytes = uint64_t(doc.width) * uint64_t(doc.height) * uint64_t(spp);

    TiffSession s;
    // Past about 4 GiB of samples only BigTIFF can hold the offsets.
    if (!s.open(path, rawBytes > (uint64_t(3) << 30) ? "w8" : "w", error)) return false;
    TIFF *t = s.tiff();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(doc.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(doc.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bps));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression));
    const uint16_t photometric = layout == Layout::Rgb       ? PHOTOMETRIC_RGB
                                 : layout == Layout::Cmyk    ? PHOTOMETRIC_SEPARATED
                                 : layout == Layout::Palette ? PHOTOMETRIC_PALETTE
                                                             : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    if (layout == Layout::Cmyk) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (alpha) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Each 8-bit palette entry is scaled by 257 to fill TIFF's 16-bit colour map, so 0 stays 0 and
    // 255 becomes 65535.
    std::vector<uint16_t> map[3];
    if (layout == Layout::Palette) {
        const std::array<uint8_t, 256> *entries[3] = {&doc.red, &doc.green, &doc.blue};
        for (int c = 0; c < 3; ++c) {
            map[c].resize(256);
            for (int i = 0; i < 256; ++i) map[c][size_t(i)] = uint16_t((*entries[c])[size_t(i)] * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // The horizontal predictor is used only with LZW or deflate, and only on 8-bit samples that
    // are not palette indices.
    if ((compression == COMPRESSION_LZW || compression == kTiffDeflate) && bps == 8 &&
        layout != Layout::Palette)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    // Resolutions are 16.16 fixed point, so 0x480000 gives 72.0. The tags are written only when
    // both values are positive.
    const double h = doc.horizontalRes / 65536.0, v = doc.verticalRes / 65536.0;
    if (h > 0 && v > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(h));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(v));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // Bytes in one packed row. A 10-pixel bilevel row takes (10 + 7) / 8 = 2 bytes; a 1000-pixel
    // RGB row with alpha takes 4000.
    const size_t rowBytes = (size_t(doc.width) * size_t(spp) * size_t(bps) + 7) / 8;
    // The strip height asked of libtiff is 64 KiB divided by the row size, with at least one row:
    // 65536 / 4000 gives 16 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, uint32_t(std::max<size_t>(1, (size_t(64) << 10) / rowBytes))));

    // `rgb` is filled only when RGB rows are rendered from planes; every other layout reads the
    // document directly or builds `row`.
    std::vector<uint8_t> row(rowBytes), rgb(size_t(doc.width) * 3);
    const size_t w = size_t(doc.width);
    for (int32_t y = 0; y < doc.height; ++y) {
        const size_t at = size_t(y) * w;
        // The alpha plane is the one after the colour planes.
        const uint8_t *a = alpha ? doc.planes[size_t(doc.colorPlanes())].data() + at : nullptr;
        const uint8_t *src = row.data();
        switch (layout) {
        case Layout::Bilevel: {
            // The row is cleared because pixels are only ever OR-ed into it.
            std::fill(row.begin(), row.end(), 0);
            const uint8_t *p = doc.planes[0].data() + at;
            for (size_t x = 0; x < w; ++x)
                if (p[x] >= 128) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            break;
        }
        case Layout::Grey:
        case Layout::Palette: {
            const uint8_t *p = doc.isPacked() ? doc.packed.data() + at : doc.planes[0].data() + at;
            const bool bitmap = doc.mode == kModeBitmap;
            // Plain grey comes straight from the document's row; it is copied into `row` before
            // writing.
            if (!a && !bitmap) {
                src = p;
                break;
            }
            for (size_t x = 0; x < w; ++x) {
                // A bitmap source is widened to 0 or 255 per pixel. With alpha, `spp` is 2, so the
                // grey sample and the alpha sample alternate.
                row[x * size_t(spp)] = bitmap ? (p[x] >= 128 ? 255 : 0) : p[x];
                if (a) row[x * 2 + 1] = a[x];
            }
            break;
        }
        case Layout::Rgb: {
            const uint8_t *p = rgb.data();
            // Packed samples are 3 bytes per pixel, so row y starts at y × width × 3.
            if (doc.isPacked()) p = doc.packed.data() + at * 3;
            else imageio::RenderRgbRow(doc, y, rgb.data());
            if (!a) {
                src = p;
                break;
            }
            for (size_t x = 0; x < w; ++x) {
                row[4 * x] = p[3 * x];
                row[4 * x + 1] = p[3 * x + 1];
                row[4 * x + 2] = p[3 * x + 2];
                row[4 * x + 3] = a[x];
            }
            break;
        }
        case Layout::Cmyk:
            for (size_t x = 0; x < w; ++x) {
                // Each written sample is 255 minus the plane's value, so a plane byte of 0 is
                // written as 255.
                for (int c = 0; c < 4; ++c) row[x * size_t(spp) + size_t(c)] = uint8_t(255 - doc.planes[size_t(c)][at + x]);
                if (a) row[x * 5 + 4] = a[x];
            }
            break;
        }
        // libtiff may encode in place: hand it a row of our own.
        if (src != row.data()) std::copy(src, src + rowBytes, row.begin());
        // Rows go in order from 0, with sample plane 0 as PLANARCONFIG_CONTIG requires. On
        // refusal, libtiff's first error is reported if it gave one.
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) != 1) {
            error = "cannot write '" + path + "': " + s.take("a row was refused");
            return false;
        }
    }
    // `close` flushes the file, and fails if libtiff reported an error at any point, including
    // during the flush.
    if (!s.close()) {
        error = "cannot write '" + path + "': " + s.take("the file could not be completed");
        return false;
    }
    return true;
}

}  // namespace lghost
