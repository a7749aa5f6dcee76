/*
 * Scans the marker segments ahead of a JPEG stream's first scan for the frame header, the JFIF
 * density and the EXIF orientation, reads whole streams through TurboJPEG, and turns or flips a
 * decoded document upright. The three metadata readers share ForEachSegment, each passing it a
 * callback that returns true to keep walking and false once its segment is found or judged
 * unusable. ReadJpegWithTurbo builds its result in a local Document and moves it into the caller's
 * only on success, so a refused stream leaves `doc` as it was.
 */
#include <turbojpeg.h>

#include <cstring>
#include <new>

#include "harness/ImageIOCodecs.h"
#include "harness/JpegTurbo.h"

namespace lghost {

namespace {

// Big-endian 16 bits, the byte order of JPEG segment lengths; callers keep both bytes in range.
uint16_t Be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// Calls `segment(marker, body, length)` for each marker segment before the
// first scan (or the frame, when `untilFrame`), until it returns false.
template <class F>
void ForEachSegment(const uint8_t *data, size_t size, F segment)
{
    // Nothing is walked unless the stream opens with SOI (FF D8); each segment needs its marker
    // and two length bytes, hence the `at + 4` bound.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return;
        const int marker = data[at + 1];
        // Extra FF bytes before a marker are padding the standard allows; skipping one lands on
        // the next FF or the marker code.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // EOI or SOS ends the walk: after SOS comes entropy-coded data, which has no segment
        // lengths to follow.
        if (marker == 0xD9 || marker == 0xDA) return;
        // The length counts its own two bytes but not the marker, so the body is length - 2 bytes
        // from at + 4 and the next marker sits at at + 2 + length; a length under 2, or one
        // running past the data, ends the walk.
        const size_t length = Be16(data + at + 2);
        if (length < 2 || at + 2 + length > size) return;
        if (!segment(marker, data + at + 4, length - 2)) return;
        at += 2 + length;
    }
}


}  // namespace

Fixed JpegJfifResolution(const uint8_t *data, size_t size)
{
    Fixed res = 0;
    ForEachSegment(data, size, [&](int marker, const uint8_t *b, size_t n) {
        // Only an APP0 body starting with JFIF and a zero byte counts; the units sit at body byte
        // 7 and the horizontal density at bytes 8 and 9.
        if (marker != 0xE0 || n < 12 || std::memcmp(b, "JFIF\0", 5) != 0) return true;
        const int units = b[7], x = Be16(b + 8);
        // Units 1 are dots per inch and 2 dots per centimetre: 118 dots per centimetre gives 118 *
        // 2.54 = 299.72 pixels per inch, stored as round(299.72 * 65536). Units 0 (aspect ratio
        // only) leave the result 0.
        const double ppi = units == 1 ? x : x * 2.54;
        // A density past what a Fixed holds (32767 pixels per inch) is
        // left out, as nonsense.
        if (x > 0 && (units == 1 || units == 2) && ppi < 32767) res = Fixed(ppi * 65536 + 0.5);
        // The first JFIF segment ends the search whether or not its density was usable.
        return false;
    });
    return res;
}

JpegFrame JpegFrameOf(const uint8_t *data, size_t size)
{
    JpegFrame f;
    ForEachSegment(data, size, [&](int marker, const uint8_t *b, size_t n) {
        // In this range C4, C8 and CC are DHT, a reserved code and DAC, not frame headers.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!sof) return true;
        f.marker = marker;
        // Precision is the first byte of the frame header's body; an empty body leaves it 0.
        f.precision = n >= 1 ? b[0] : 0;
        return false;
    });
    // A marker of 0 (no frame before the first scan) leaves `kind` empty.
    switch (f.marker) {
    case 0xC0: f.kind = "baseline"; break;
    case 0xC1: f.kind = "extended sequential"; break;
    case 0xC2: f.kind = "progressive"; break;
    case 0xC9: f.kind = "arithmetic-coded"; break;
    case 0xCA: f.kind = "progressive arithmetic-coded"; break;
    case 0xC3: f.kind = "lossless"; break;
    case 0xCB: f.kind = "arithmetic-coded lossless"; break;
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xCD:
    case 0xCE:
    case 0xCF: f.kind = "hierarchical"; break;
    default: break;
    }
    return f;
}

bool ReadJpegWithTurbo(const uint8_t *data, size_t size, Document &doc, std::string &error, bool keepPacked)
{
    // The Closer below destroys the handle on every return path, the failing ones included.
    tjhandle tj = tjInitDecompress();
    if (!tj) {
        error = "libjpeg-turbo cannot start: " + std::string(tjGetErrorStr2(nullptr));
        return false;
    }
    struct Closer {
        tjhandle h;
        ~Closer() { tjDestroy(h); }
    } closer{tj};
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    // The header pass gives size and colourspace before any pixel memory is taken, so an oversized
    // image is refused without allocating.
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsampling, &colourspace) != 0) {
        error = std::string("unreadable JPEG: ") + tjGetErrorStr2(tj);
        return false;
    }
    if (w <= 0 || h <= 0 || w > imageio::kMaxSide || h > imageio::kMaxSide) {
        error = "the image is " + std::to_string(w) + " x " + std::to_string(h) + " pixels; the largest side allowed is " +
                std::to_string(imageio::kMaxSide);
        return false;
    }
    const bool grey = colourspace == TJCS_GRAY;
    // YCCK is asked for as CMYK output, so the document receives ink values rather than the stored
    // transform.
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    const int16_t mode = grey ? kModeGrayScale : cmyk ? kModeCMYKColor : kModeRGBColor;
    const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    const int n = grey ? 1 : cmyk ? 4 : 3;
    Document d;
    try {
        d.mode = mode;
        d.width = w;
        d.height = h;
        // Grey decodes straight into the document's single plane; colour goes to a packed buffer
        // of n bytes a pixel (row pitch w * n) that is split into planes afterwards.
        Plane pixels = grey ? Plane() : Plane::Scratch(size_t(w) * size_t(h) * size_t(n));
        if (grey) d.setPlanes(1);
        uint8_t *target = grey ? d.planes[0].data() : pixels.data();
        if (tjDecompress2(tj, data, static_cast<unsigned long>(size), target, w, w * n, h, format,
                          TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) != 0) {
            error = std::string("damaged JPEG data: ") + tjGetErrorStr2(tj);
            return false;
        }
        if (!grey) {
            d.planes.resize(size_t(n));
            // With keepPacked a three-component image keeps the packed buffer as Document::packed,
            // its planes only sized to 3; otherwise unpackFrom splits it into planes.
            if (keepPacked && n == 3) d.packed = std::move(pixels);
            else d.unpackFrom(pixels);
        }
    } catch (const std::bad_alloc &) {
        error = "not enough memory for a " + std::to_string(w) + " x " + std::to_string(h) + " image";
        return false;
    }
    // A missing or unusable JFIF density (0) leaves the Document's default resolution.
    if (Fixed res = JpegJfifResolution(data, size); res > 0) d.horizontalRes = d.verticalRes = res;
    doc = std::move(d);
    return true;
}

int JpegExifOrientation(const uint8_t *data, size_t size)
{
    int orientation = 1;
    ForEachSegment(data, size, [&](int marker, const uint8_t *b, size_t n) {
        // The body must start with Exif and two zero bytes, then a TIFF header whose offsets all
        // count from `t`; 14 bytes is that prefix plus the 8-byte TIFF header.
        if (marker != 0xE1 || n < 14 || std::memcmp(b, "Exif\0\0", 6) != 0) return true;
        const uint8_t *t = b + 6;
        const size_t tn = n - 6;
        const bool little = t[0] == 'I' && t[1] == 'I';
        // The byte order mark II (little-endian) or MM (big-endian) sets how u16 and u32 read;
        // anything else ends the search with orientation 1.
        if (!little && !(t[0] == 'M' && t[1] == 'M')) return false;
        auto u16 = [&](size_t at) -> uint32_t {
            return little ? uint32_t(t[at] | t[at + 1] << 8) : uint32_t(t[at] << 8 | t[at + 1]);
        };
        auto u32 = [&](size_t at) -> uint32_t {
            return little ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24
                          : uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | uint32_t(t[at + 3]);
        };
        const uint32_t ifd = u32(4);
        // The first IFD offset, at TIFF byte 4, can't point inside the 8-byte header, and its
        // 2-byte entry count must fit in the segment.
        if (ifd < 8 || uint64_t(ifd) + 2 > tn) return false;
        const uint32_t count = u16(ifd);
        for (uint32_t i = 0; i < count; ++i) {
            // Entries of 12 bytes (tag, type, count, value) follow the count; the loop stops at
            // the first one running past the segment.
            const uint64_t e = uint64_t(ifd) + 2 + uint64_t(i) * 12;
            if (e + 12 > tn) break;
            // Tag 0x0112 is Orientation and type 3 a SHORT, whose value fills the first two bytes
            // of the 4-byte value field at entry byte 8; a value outside 1 to 8 leaves 1.
            if (u16(size_t(e)) == 0x0112 && u16(size_t(e) + 2) == 3) {
                const uint32_t v = u16(size_t(e) + 8);
                if (v >= 1 && v <= 8) orientation = int(v);
                break;
            }
        }
        return false;
    });
    return orientation;
}

const char *OrientationWords(int o)
{
    switch (o) {
    case 2: return "mirrored left to right";
    case 3: return "turned 180 degrees";
    case 4: return "mirrored top to bottom";
    case 5: return "mirrored along the diagonal (turn 90 degrees clockwise and mirror to show it)";
    case 6: return "to be turned 90 degrees clockwise";
    case 7: return "mirrored along the anti-diagonal (turn 90 degrees counter-clockwise and mirror to show it)";
    case 8: return "to be turned 90 degrees counter-clockwise";
    default: return "upright";
    }
}

void ApplyOrientation(Document &doc, int o)
{
    // Orientation 1 and unknown values leave the document untouched.
    if (o < 2 || o > 8) return;
    // The mapping works on planes, so packed pixels are unpacked first.
    doc.unpack();
    const size_t w = size_t(doc.width), h = size_t(doc.height);
    // Orientations 5 to 8 include a quarter turn, so width and height trade places.
    const bool swap = o >= 5;
    const size_t ow = swap ? h : w, oh = swap ? w : h;
    // Where the pixel shown at (x, y) comes from in the stored image.
    auto source = [&](size_t x, size_t y) -> size_t {
        switch (o) {
        case 2: return y * w + (w - 1 - x);
        case 3: return (h - 1 - y) * w + (w - 1 - x);
        case 4: return (h - 1 - y) * w + x;
        case 5: return x * w + y;
        case 6: return (h - 1 - x) * w + y;
        case 7: return (h - 1 - x) * w + (w - 1 - y);
        default: return x * w + (w - 1 - y);  // 8
        }
    };
    auto turn = [&](const uint8_t *in, uint8_t *out) {
        for (size_t y = 0; y < oh; ++y)
            for (size_t x = 0; x < ow; ++x) out[y * ow + x] = in[source(x, y)];
    };
    // Each plane gets a fresh buffer of its size, since the mapping can't run in place; the
    // selection mask gets the same mapping.
    for (auto &p : doc.planes) {
        Plane turned = Plane::Scratch(p.size());
        turn(p.data(), turned.data());
        p = std::move(turned);
    }
    if (!doc.selection.empty()) {
        std::vector<uint8_t> turned(doc.selection.size());
        turn(doc.selection.data(), turned.data());
        doc.selection = std::move(turned);
    }
    doc.width = int32_t(ow);
    doc.height = int32_t(oh);
    // A quarter turn swaps the axes, so the two resolutions swap too.
    if (swap) std::swap(doc.horizontalRes, doc.verticalRes);
}

}  // namespace lghost
