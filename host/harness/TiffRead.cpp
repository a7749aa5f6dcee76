// TIFF reader on libtiff (see TiffFiles.h). The page's samples are decoded
// strip by strip (or tile by tile) into rows as the file lays them out,
// then spread into the document's planes; an 8-bit grey or RGB page goes
// straight into its plane or packed samples.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

#include "harness/ImageIOCodecs.h"
#include "harness/TiffFiles.h"
#include "harness/TiffSession.h"

namespace lghost {

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// Everything a page is read with.
struct Page {
    TIFF *t = nullptr;
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    int colour = 0;            // colour samples a pixel
    bool alpha = false;        // the first extra sample is alpha
    bool associated = false;   // ... premultiplied
    size_t rowBytes = 0;       // of one row of one buffer
    int buffers = 1;           // 1 contiguous, spp planar
};

// Names for the -v description. Both Deflate codes, 8 and the older private one, read as
// "Deflate"; any code not listed reads as "compressed".
const char *CompressionName(uint16_t c)
{
    switch (c) {
    case COMPRESSION_NONE: return "uncompressed";
    case COMPRESSION_LZW: return "LZW";
    case kTiffDeflate:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_OJPEG: return "old-style JPEG";
    case COMPRESSION_CCITTRLE: return "CCITT RLE";
    case COMPRESSION_CCITTFAX3: return "CCITT G3";
    case COMPRESSION_CCITTFAX4: return "CCITT G4";
    case COMPRESSION_LZMA: return "LZMA";
    case COMPRESSION_ZSTD: return "Zstandard";
    case COMPRESSION_WEBP: return "WebP";
    default: return "compressed";
    }
}

// Used only for the -v description; a photometric without a case here reads as "other colour".
const char *PhotometricName(uint16_t p)
{
    switch (p) {
    case PHOTOMETRIC_MINISWHITE: return "grey (0 is white)";
    case PHOTOMETRIC_MINISBLACK: return "grey";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    default: return "other colour";
    }
}

// Decodes every row of the page into `raw` (one buffer a sample plane when
// planar), rowBytes each. False with `why`.
bool DecodeRows(const Page &p, std::vector<uint8_t *> &raw, TiffSession &s, std::string &why)
{
    // A codec's warning means damaged data: the page is refused, not shown
    // with rows made up (and a huge page declared over a few bytes is not
    // filled out).
    s.take("");
    // Warnings count as failures for the whole decode; the Lenient guard turns this back off on
    // every return path, including the early false returns.
    s.warningsAreErrors(true);
    struct Lenient {
        TiffSession &s;
        ~Lenient() { s.warningsAreErrors(false); }
    } lenient{s};
    const uint32_t h = p.height;
    if (TIFFIsTiled(p.t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(p.t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(p.t, TIFFTAG_TILELENGTH, &th);
        // Tiles are read whole and then copied row by row into the page rows; a zero or negative
        // size from libtiff means the tile tags cannot be used.
        const tmsize_t tileBytes = TIFFTileSize(p.t), tileRow = TIFFTileRowSize(p.t);
        if (tw == 0 || th == 0 || tileBytes <= 0 || tileRow <= 0) {
            why = s.take("bad tile size");
            return false;
        }
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
        // Bits per pixel within one buffer: all samples when contiguous, one sample when planar.
        const size_t pixelBits = size_t(p.buffers == 1 ? p.spp : 1) * p.bps;
        for (int b = 0; b < p.buffers; ++b)
            for (uint32_t y0 = 0; y0 < h; y0 += th)
                for (uint32_t x0 = 0; x0 < p.width; x0 += tw) {
                    // Planar tiles are looked up by plane b; contiguous pages use plane 0 only.
                    const uint32_t index = TIFFComputeTile(p.t, x0, y0, 0, uint16_t(b));
                    if (TIFFReadEncodedTile(p.t, index, tile.data(), tileBytes) < 0 || s.failed()) {
                        why = s.take("a tile cannot be read");
                        return false;
                    }
                    // Byte offset of the tile's first column. E.g. contiguous 8-bit RGB, 100
                    // pixels wide, with 64-pixel tiles: rowBytes is 300, the second tile starts at
                    // 192 and copies min(192, 108) = 108 bytes, dropping the tile's part past the
                    // image edge.
                    const size_t off = size_t(x0) * pixelBits / 8;
                    const size_t n = std::min(size_t(tileRow), p.rowBytes - off);
                    // Tiles in the bottom row may reach past the image; only the rows inside it
                    // are copied.
                    const uint32_t rows = std::min(th, h - y0);
                    for (uint32_t r = 0; r < rows; ++r)
                        std::memcpy(raw[size_t(b)] + size_t(y0 + r) * p.rowBytes + off, tile.data() + size_t(r) * size_t(tileRow), n);
                }
        return true;
    }
    uint32_t rowsPerStrip = h;
    TIFFGetFieldDefaulted(p.t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Rows per strip are clamped to 1..height, so an absent or oversized value reads as one strip
    // per plane.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
    // Rounded up: 100 rows at 16 per strip make 7 strips, the last of 4 rows.
    const uint32_t stripsPerPlane = (h + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t strips = TIFFNumberOfStrips(p.t);
    // Planar strips are numbered plane after plane (b * stripsPerPlane + k), so the count must
    // cover every plane before any strip is read.
    if (strips < stripsPerPlane * uint32_t(p.buffers)) {
        why = "the file has fewer strips than its rows need";
        return false;
    }
    for (int b = 0; b < p.buffers; ++b)
        for (uint32_t k = 0; k < stripsPerPlane; ++k) {
            const uint32_t y0 = k * rowsPerStrip, rows = std::min(rowsPerStrip, h - y0);
            const tmsize_t want = tmsize_t(size_t(rows) * p.rowBytes);
            const tmsize_t got =
                TIFFReadEncodedStrip(p.t, uint32_t(b) * stripsPerPlane + k, raw[size_t(b)] + size_t(y0) * p.rowBytes, want);
            // A strip that decodes to fewer bytes than its rows need is refused as cut short, not
            // padded out.
            if (got != want || s.failed()) {
                why = s.take(got < 0 ? "a strip cannot be read" : "a strip is cut short");
                return false;
            }
        }
    return true;
}

// Sample `i` of a row of `bps` bits a sample, as stored.
inline uint32_t SampleAt(const uint8_t *row, size_t i, int bps)
{
    // 16-bit samples are read in host order, as libtiff delivers them. 1, 2 and 4 bits are packed
    // high bit first: at 4 bits, sample 3 starts at bit 12, the shift is 8 - 4 - 4 = 0, and the
    // value is the low half of row[1].
    switch (bps) {
    case 8: return row[i];
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    default: {
        const size_t bit = i * size_t(bps);
        const int shift = 8 - bps - int(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << bps) - 1);
    }
    }
}

// The page through libtiff's RGBA rendering: RGB, with alpha when the page
// has an extra sample.
bool ReadRendered(const Page &p, Document &doc, TiffSession &s, std::string &why)
{
    char message[1024] = {};
    // libtiff decides here whether it can render the page at all; its message becomes the reason.
    if (!TIFFRGBAImageOK(p.t, message)) {
        why = message;
        return false;
    }
    // Storage the system zeroes on first touch: rows a damaged file never
    // reaches cost nothing.
    const size_t pixels = size_t(p.width) * p.height;
    Plane storage = Plane::Scratch(pixels * 4);
    uint32_t *raster = reinterpret_cast<uint32_t *>(storage.data());
    s.take("");
    s.warningsAreErrors(true);
    // Warnings count as failures only while the rendering decodes; the raster is asked for with
    // its top row first.
    const bool read = TIFFReadRGBAImageOriented(p.t, p.width, p.height, raster, ORIENTATION_TOPLEFT, 0) && !s.failed();
    s.warningsAreErrors(false);
    if (!read) {
        why = s.take("the image cannot be decoded");
        return false;
    }
    doc.mode = kModeRGBColor;
    doc.width = int32_t(p.width);
    doc.height = int32_t(p.height);
    // Any sample past the colour ones makes the rendered alpha the document's transparency;
    // further extra samples are not kept on this path.
    doc.hasTransparency = p.spp > p.colour;
    doc.setPlanes(doc.hasTransparency ? 4 : 3);
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t v = raster[i];
        doc.planes[0][i] = uint8_t(TIFFGetR(v));
        doc.planes[1][i] = uint8_t(TIFFGetG(v));
        doc.planes[2][i] = uint8_t(TIFFGetB(v));
        if (doc.hasTransparency) doc.planes[3][i] = uint8_t(TIFFGetA(v));
    }
    // The rendering premultiplies associated alpha into the colour.
    if (doc.hasTransparency && p.associated)
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t a = doc.planes[3][i];
            for (int c = 0; c < 3; ++c) {
                uint8_t &v = doc.planes[size_t(c)][i];
                v = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (uint32_t(v) * 255 + a / 2) / a));
            }
        }
    return true;
}

bool ReadPage(Page &p, Document &doc, TiffSession &s, const TiffReadOptions &options, std::string &why)
{
    TIFF *t = p.t;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &p.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
    if (p.width == 0 || p.height == 0) {
        why = "the image has no pixels";
        return false;
    }
    // Each side is checked against the shared limit before any storage is sized from width times
    // height.
    if (p.width > uint32_t(imageio::kMaxSide) || p.height > uint32_t(imageio::kMaxSide)) {
        why = "the image is " + std::to_string(p.width) + " x " + std::to_string(p.height) +
              " pixels; the largest side allowed is " + std::to_string(imageio::kMaxSide);
        return false;
    }
    // Colour, alpha and extra channels: a document holds a few dozen at most.
    constexpr uint16_t kMaxSamples = 64;
    if (p.spp == 0 || p.spp > kMaxSamples) {
        why = std::to_string(p.spp) + " samples a pixel; at most " + std::to_string(kMaxSamples) + " are read";
        return false;
    }
    // Required, since the choice of mode below depends on it.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric)) {
        why = "the file does not say how its samples make colours (no photometric tag)";
        return false;
    }
    if (p.format != SAMPLEFORMAT_UINT && p.format != SAMPLEFORMAT_VOID) {
        why = std::string(p.format == SAMPLEFORMAT_IEEEFP ? "floating-point" : "signed") +
              " samples are not supported";
        return false;
    }
    uint16_t extraCount = 0;
    uint16_t *extras = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extras);
    // Only the first extra sample can be alpha; the rest become extra channels.
    if (extraCount > 0 && extras) {
        p.alpha = extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA;
        p.associated = extras[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    constexpr int16_t kNone = -1;  // kModeBitmap is 0
    int16_t mode = kNone;
    switch (p.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        p.colour = 1;
        // Bitmap only for a single 1-bit sample; 1-bit grey with extra samples becomes grey.
        mode = p.bps == 1 && p.spp == 1 ? kModeBitmap : kModeGrayScale;
        break;
    case PHOTOMETRIC_RGB:
        p.colour = 3;
        mode = kModeRGBColor;
        break;
    case PHOTOMETRIC_PALETTE:
        p.colour = 1;
        mode = kModeIndexedColor;
        break;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
        p.colour = 4;
        // Ink sets other than CMYK are left to the RGBA rendering.
        mode = inkSet == INKSET_CMYK ? kModeCMYKColor : kNone;
        break;
    }
    case PHOTOMETRIC_YCBCR:
        // Other YCbCr pages keep mode kNone and colour 0, and go to the rendering.
        if (p.compression == COMPRESSION_JPEG && p.planar == PLANARCONFIG_CONTIG) {
            // libtiff's JPEG codec gives RGB rows at full resolution.
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            p.colour = 3;
            mode = kModeRGBColor;
        }
        break;
    default: break;
    }
    // Pages with no mode, fewer samples than colours, a depth other than 1, 2, 4, 8 or 16 bits, or
    // a palette past 8 bits are rendered by libtiff instead.
    if (mode == kNone || p.spp < p.colour || (p.bps != 1 && p.bps != 2 && p.bps != 4 && p.bps != 8 && p.bps != 16) ||
        (mode == kModeIndexedColor && p.bps > 8)) {
        // Anything else libtiff renders to RGBA itself, 8 bits a sample.
        if (p.colour == 0) p.colour = p.spp > 3 ? 3 : std::min<int>(p.spp, 3);
        return ReadRendered(p, doc, s, why);
    }
    // An extra sample counts only when the page has one past its colours.
    if (p.spp <= p.colour) p.alpha = p.associated = false;
    // Separate buffers only when the page is planar with more than one sample; a planar page with
    // a single sample is read as contiguous.
    p.buffers = p.planar == PLANARCONFIG_SEPARATE && p.spp > 1 ? p.spp : 1;
    const tmsize_t scan = TIFFScanlineSize(t);
    // Rows must be whole bytes with no padding past the last pixel: 10 pixels of 1-bit grey make 2
    // bytes. Any other scanline size from libtiff is refused.
    const size_t expected = (size_t(p.width) * (p.buffers == 1 ? p.spp : 1) * p.bps + 7) / 8;
    if (scan <= 0 || size_t(scan) != expected) {
        why = s.take("unexpected row layout");
        return false;
    }
    p.rowBytes = size_t(scan);

    Document d;
    d.mode = mode;
    d.width = int32_t(p.width);
    d.height = int32_t(p.height);
    d.hasTransparency = p.alpha;
    const size_t pixels = size_t(p.width) * p.height;

    // 8-bit grey or RGB without extra samples: decoded straight into place.
    const bool direct = p.bps == 8 && p.buffers == 1 && p.spp == p.colour &&
                        (p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_RGB ||
                         (p.photometric == PHOTOMETRIC_YCBCR && mode == kModeRGBColor));
    // Grey always decodes straight into plane 0. RGB does so only with keepPacked, into
    // interleaved packed storage, with three plane entries made alongside.
    if (direct && (p.colour == 1 || options.keepPacked)) {
        if (p.colour == 1) {
            d.setPlanes(1);
            std::vector<uint8_t *> raw{d.planes[0].data()};
            if (!DecodeRows(p, raw, s, why)) return false;
        } else {
            d.planes.resize(3);
            d.packed = Plane::Scratch(pixels * 3);
            std::vector<uint8_t *> raw{d.packed.data()};
            if (!DecodeRows(p, raw, s, why)) return false;
        }
        doc = std::move(d);
        return true;
    }

    std::vector<Plane> store(size_t(p.buffers));
    std::vector<uint8_t *> raw;
    for (auto &b : store) {
        b = Plane::Scratch(p.rowBytes * p.height);
        raw.push_back(b.data());
    }
    if (!DecodeRows(p, raw, s, why)) return false;
    // Direct RGB without keepPacked is decoded interleaved, then spread into three planes.
    if (direct && p.colour == 3) {
        d.planes.resize(3);
        d.unpackFrom(store[0]);
        doc = std::move(d);
        return true;
    }

    // One plane per sample: the colour samples first, then alpha at index colour, then any further
    // extra samples.
    d.setPlanes(size_t(p.spp));
    const uint32_t maxval = (1u << p.bps) - 1;
    // MinIsWhite grey and CMYK ink amounts are flipped so that 255 means white or no ink; alpha
    // and extra samples are never flipped.
    const bool invert = p.photometric == PHOTOMETRIC_MINISWHITE || mode == kModeCMYKColor;
    for (uint32_t y = 0; y < p.height; ++y)
        for (int c = 0; c < p.spp; ++c) {
            const uint8_t *row = raw[size_t(p.buffers == 1 ? 0 : c)] + size_t(y) * p.rowBytes;
            uint8_t *out = d.planes[size_t(c)].data() + size_t(y) * p.width;
            const size_t step = p.buffers == 1 ? p.spp : 1, first = p.buffers == 1 ? size_t(c) : 0;
            const bool inverted = invert && c < p.colour;
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint32_t v = SampleAt(row, first + x * step, p.bps);
                // Palette indexes are copied as stored, not rescaled: a 4-bit index of 15 stays
                // 15.
                if (mode == kModeIndexedColor && c == 0) {
                    out[x] = uint8_t(v);
                    continue;
                }
                // Other depths are scaled to 0..255 against maxval, e.g. 15 for 4 bits or 65535
                // for 16.
                const uint8_t v8 = p.bps == 8 ? uint8_t(v) : imageio::RescaleSample(v, maxval);
                out[x] = inverted ? uint8_t(255 - v8) : v8;
            }
        }
    // Associated alpha is divided out of the colour planes as in ReadRendered; CMYK pages keep
    // their values.
    if (p.associated && mode != kModeCMYKColor) {
        const Plane &a = d.planes[size_t(p.colour)];
        for (int c = 0; c < p.colour; ++c) {
            uint8_t *v = d.planes[size_t(c)].data();
            for (size_t i = 0; i < pixels; ++i)
                v[i] = a[i] == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (uint32_t(v[i]) * 255 + a[i] / 2) / a[i]));
        }
    }
    if (mode == kModeIndexedColor) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
            why = "the palette is missing";
            return false;
        }
        // At most 256 entries, since palettes past 8 bits were sent to the rendering.
        const int count = 1 << p.bps;
        // Some writers store 8-bit entries: then every entry is below 256.
        bool eightBit = true;
        for (int i = 0; i < count; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
        // 16-bit entries are reduced to 8 bits, so 65535 becomes 255; entries found to be 8-bit
        // are taken as they are.
        auto entry = [eightBit](uint16_t v) { return eightBit ? uint8_t(v) : imageio::RescaleSample(v, 65535); };
        for (int i = 0; i < count; ++i) {
            d.red[size_t(i)] = entry(r[i]);
            d.green[size_t(i)] = entry(g[i]);
            d.blue[size_t(i)] = entry(b[i]);
        }
        d.paletteSize = count;
    }
    doc = std::move(d);
    return true;
}

// The resolution tags as Fixed pixels per inch (both, or neither).
void ReadResolution(TIFF *t, Document &doc)
{
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // No unit, or no X resolution, leaves the document's resolution as it was.
    if (unit == RESUNIT_NONE || !TIFFGetField(t, TIFFTAG_XRESOLUTION, &x)) return;
    // A missing Y resolution takes the X value.
    if (!TIFFGetField(t, TIFFTAG_YRESOLUTION, &y)) y = x;
    // Centimetre values become inches: 118.11 per cm is about 300 per inch.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    const double h = double(x) * scale, v = double(y) * scale;
    // Both values must fit as positive 16.16 Fixed values, or neither is set; 300 per inch is
    // stored as 300 * 65536 = 19660800.
    if (!(h > 0 && h < 32767 && v > 0 && v < 32767)) return;
    doc.horizontalRes = Fixed(std::lround(h * 65536));
    doc.verticalRes = Fixed(std::lround(v * 65536));
}

}  // namespace

bool IsTiffName(const std::string &path)
{
    const auto dot = path.rfind('.');
    // The last dot must be in the final path part: "a.tif/x" is not a TIFF name.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "tif" || ext == "tiff";
}

bool LooksLikeTiff(const uint8_t *data, size_t size)
{
    if (size < 4) return false;
    // II is little-endian and MM big-endian; 42 marks classic TIFF and 43 BigTIFF, in the byte
    // order the first two bytes name.
    return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
           (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

bool ReadTiffFile(const std::string &path, Document &doc, std::string &error, const TiffReadOptions &options,
                  TiffReadInfo *info)
{
    TiffSession s;
    // In the libtiff mode, "r" reads and "m" turns off memory mapping of the file.
    if (!s.open(path, "rm", error)) return false;
    TIFF *t = s.tiff();
    const int pages = int(TIFFNumberOfDirectories(t));
    // Pages count from 1: a file with 3 pages refuses page 0 and page 4.
    if (options.page < 1 || options.page > pages) {
        error = Quoted(path) + " has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + "; there is no page " +
                std::to_string(options.page);
        return false;
    }
    // Page n is directory n - 1; the first page needs no seek, as the file opens on it.
    if (options.page > 1 && !TIFFSetDirectory(t, tdir_t(options.page - 1))) {
        error = Quoted(path) + ": " + s.take("page " + std::to_string(options.page) + " cannot be read");
        return false;
    }
    Page p;
    p.t = t;
    Document d;
    std::string why;
    // Storage sized from a large page may fail to allocate; that is reported as lack of memory
    // instead of escaping.
    try {
        if (!ReadPage(p, d, s, options, why)) {
            error = Quoted(path) + ": " + (why.empty() ? "unreadable TIFF" : why);
            return false;
        }
    } catch (const std::bad_alloc &) {
        error = "not enough memory to read " + Quoted(path);
        return false;
    }
    // Resolution is taken from the page just read, once it has decoded.
    ReadResolution(t, d);
    if (info) {
        info->pages = pages;
        info->bitsPerSample = p.bps;
        // Orientation is only reported here.
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        info->orientation = orientation;
        info->kind = std::string(PhotometricName(p.photometric)) + ", " + std::to_string(p.bps) + " bits a sample, " +
                     CompressionName(p.compression) + ", " + (TIFFIsTiled(t) ? "tiles" : "strips");
    }
    // doc is replaced only on success; every failure above leaves the caller's document as it was.
    doc = std::move(d);
    return true;
}

}  // namespace lghost
