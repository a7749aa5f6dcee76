/*
 * Names a file's kind from its leading bytes, routes TIFF and JPEG files to their readers and
 * turns the result upright by its stored orientation, and carries a GIF's transparent palette
 * index between file and document. OpenWithLibraries returns false when it does not handle the
 * file, and true once `res` holds the outcome, a failure included. The GIF helpers find the first
 * image's Graphic Control Extension with FindFirstImage: TakeGifTransparency copies its index into
 * the document after loading, and KeepGifTransparency writes the document's index back into a
 * saved GIF by replacing the file through a temporary one.
 */
#include "harness/LibraryFormats.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "harness/DocumentFile.h"
#include "harness/JpegDocument.h"
#include "harness/JpegExtDecode.h"
#include "harness/JpegTurbo.h"
#include "harness/TiffFiles.h"

namespace fs = std::filesystem;

namespace lghost {

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// Up to `limit` first bytes of the file (all of it, as long as it was when
// asked, when limit is 0).
std::vector<uint8_t> FileHead(const std::string &path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // With limit 0 the file's size is asked for; an error or an empty file gives no bytes.
    if (limit == 0) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        limit = ec ? size_t(0) : size_t(size);
        if (limit == 0) return {};
    }
    std::vector<uint8_t> b(limit);
    in.read(reinterpret_cast<char *>(b.data()), std::streamsize(limit));
    // A file shorter than the limit yields only the bytes read.
    b.resize(size_t(in.gcount()));
    return b;
}

bool Starts(const std::vector<uint8_t> &b, const char *magic, size_t at = 0)
{
    const size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

bool IsGif(const std::vector<uint8_t> &b) { return Starts(b, "GIF87a") || Starts(b, "GIF89a"); }

// The offset of the first image descriptor of a GIF, the offset of the
// Graphic Control Extension before it (or 0), and its flags and index;
// false when the bytes end or go wrong first.
struct GifFirstImage {
    size_t image = 0, control = 0;
};
bool FindFirstImage(const std::vector<uint8_t> &b, GifFirstImage &at)
{
    // Bytes 0 to 12 are the signature and logical screen descriptor; bit 7 of byte 10 flags a
    // global colour table of 3 * 2^(n + 1) bytes, n being its low three bits: n = 7 gives 3 << 8 =
    // 768 bytes to skip.
    if (!IsGif(b) || b.size() < 13) return false;
    size_t p = 13;
    if (b[10] & 0x80) p += size_t(3) << ((b[10] & 7) + 1);
    at.control = 0;
    // Between the header and the first image only extension blocks, introduced by 0x21 and a
    // label, may come; any other byte fails.
    while (p < b.size()) {
        if (b[p] == 0x2C) {
            at.image = p;
            return true;
        }
        if (b[p] != 0x21 || p + 2 > b.size()) return false;
        // A Graphic Control Extension has label F9 and a first sub-block of 4 bytes; requiring p +
        // 7 inside the data keeps its flags and index readable. A later one before the image
        // replaces an earlier one.
        const bool control = b[p + 1] == 0xF9 && p + 7 < b.size() && b[p + 2] == 4;
        if (control) at.control = p;
        // After the label come sub-blocks, each a length byte and that many bytes, ended by a zero
        // length; running off the data fails.
        size_t q = p + 2;
        while (q < b.size() && b[q] != 0) q += size_t(b[q]) + 1;
        if (q >= b.size()) return false;
        p = q + 1;
    }
    return false;
}

}  // namespace

std::string FileKindOf(const std::string &path)
{
    // Sixteen bytes cover every magic below; the farthest, ftypavif or ftypheic at offset 4, ends
    // at byte 12.
    const std::vector<uint8_t> b = FileHead(path, 16);
    using namespace std::string_view_literals;
    static const struct {
        std::string_view magic;
        size_t at;
        const char *kind;
    } kinds[] = {{"\x89PNG"sv, 0, "a PNG image"},
                 {"GIF8"sv, 0, "a GIF image"},
                 {"II*"sv, 0, "a TIFF image"},
                 {"MM"sv, 0, "a TIFF image"},
                 {"BM"sv, 0, "a BMP image"},
                 {"WEBP"sv, 8, "a WebP image"},
                 {"8BPS"sv, 0, "a layered document of another editor"},
                 {"%PDF"sv, 0, "a PDF document"},
                 {"%!PS"sv, 0, "a PostScript file"},
                 {"\xc5\xd0\xd3\xc6"sv, 0, "an EPS file with a binary header"},
                 {"\x00\x00\x01\x00"sv, 0, "an icon (ICO) file"},
                 {"qoif"sv, 0, "a QOI image"},
                 {"\x76\x2f\x31\x01"sv, 0, "an OpenEXR image"},
                 {"#?RADIANCE"sv, 0, "a Radiance HDR image"},
                 {"ftypavif"sv, 4, "an AVIF image"},
                 {"ftypheic"sv, 4, "a HEIF image"},
                 {"\xff\x0a"sv, 0, "a JPEG XL image"},
                 {"\x00\x00\x00\x0cJXL "sv, 0, "a JPEG XL image"},
                 {"\x00\x00\x00\x0cjP  "sv, 0, "a JPEG 2000 image"},
                 {"\xff\xd8\xff"sv, 0, "a JPEG image"},
                 {"\x0a\x05"sv, 0, "a PCX image"},
                 {"SIMPLE  ="sv, 0, "a FITS file"},
                 {"\x01\xda"sv, 0, "an SGI image"},
                 {"\x59\xa6\x6a\x95"sv, 0, "a Sun raster image"},
                 {"PK\x03\x04"sv, 0, "a zip archive"},
                 {"\x1f\x8b"sv, 0, "a gzip-compressed file"},
                 {"<svg"sv, 0, "an SVG drawing"},
                 {"<?xml"sv, 0, "an XML file"}};
    // The first match in table order wins; the netpbm and empty-file checks follow as fall-backs.
    for (const auto &k : kinds) {
        if (b.size() >= k.at + k.magic.size() && std::memcmp(b.data() + k.at, k.magic.data(), k.magic.size()) == 0)
            return k.kind;
    }
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return "a netpbm image";
    if (b.empty()) return "an empty file";
    return "a file of an unknown kind";
}

bool OpenWithLibraries(const std::string &path, Document &doc, const FormatRunOptions &options, FormatOpenResult &res)
{
    // The first 64 KiB are read for sniffing; the JPEG path reads the whole file only when it
    // needs to.
    constexpr size_t kHead = size_t(64) << 10;
    std::vector<uint8_t> head = FileHead(path, kHead);
    const bool tiff = LooksLikeTiff(head.data(), head.size());
    const bool jpeg = LooksLikeJpeg(head.data(), head.size());
    // A 16-bit PNG is read by the host's PNG reader, 8 bits a sample.
    if (head.size() > 24 && std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) == 0 && head[24] == 16)
        res.warnings.push_back(Quoted(path) + ": 16 bits a sample reduced to 8, as the document holds them");
    // Only TIFF has pages, so any other page of another kind is an error naming the file's kind,
    // returned as handled so no other reader tries; a missing file is left to the readers' own
    // message.
    if (options.page != 1 && !tiff) {
        std::error_code ec;
        if (!fs::exists(path, ec)) return false;  // the readers say so
        res.error = "--page " + std::to_string(options.page) + ": " + Quoted(path) + " is " + FileKindOf(path) +
                    " of one page (only TIFF files have more)";
        return true;
    }
    int orientation = 1;
    if (tiff) {
        TiffReadOptions ro;
        ro.page = options.page;
        ro.keepPacked = options.keepPacked;
        TiffReadInfo info;
        // ReadTiffFile reads the asked page and reports page count, kind, bit depth and
        // orientation for the notes and the turn below.
        res.ok = ReadTiffFile(path, doc, res.error, ro, &info);
        if (!res.ok) return true;
        res.notes.push_back(Quoted(path) + ": TIFF page " + std::to_string(options.page) + " of " +
                            std::to_string(info.pages) + ", " + info.kind);
        if (info.bitsPerSample == 16)
            res.warnings.push_back(Quoted(path) + ": 16 bits a sample reduced to 8, as the document holds them");
        orientation = info.orientation;
    } else if (jpeg) {
        // Large metadata segments (EXIF, ICC profiles) may push the frame
        // header past the first bytes read.
        if (JpegFrameOf(head.data(), head.size()).marker == 0 && head.size() == kHead) head = FileHead(path, 0);
        const JpegFrame frame = JpegFrameOf(head.data(), head.size());
        // Frames outside the suite's subset (anything but C0 and C1) and any precision other than
        // 8 go to the host's decoder or libjpeg-turbo; the rest, and streams with no frame found,
        // go to LoadDocument.
        if (frame.marker != 0 && (frame.outsideSubset() || frame.precision != 8)) {
            // Both decoders need the whole stream, which the head may not hold.
            const std::vector<uint8_t> all = FileHead(path, 0);
            std::string why;
            // 12-bit and lossless files through the host's own decoder,
            // the rest through libjpeg-turbo.
            const bool own = JpegExtTakes(frame.marker, frame.precision);
            res.ok = own ? ReadJpegExt(all.data(), all.size(), doc, why)
                         : ReadJpegWithTurbo(all.data(), all.size(), doc, why, options.keepPacked);
            // Precision is named only when it isn't 8: a 12-bit progressive frame gives "12-bit
            // progressive JPEG".
            const std::string kind = (frame.precision != 8 ? std::to_string(frame.precision) + "-bit " : std::string()) +
                                     frame.kind + " JPEG";
            if (!res.ok) {
                res.error = Quoted(path) + " (" + kind + "): " + why;
                return true;
            }
            res.notes.push_back(Quoted(path) + ": " + kind +
                                (own ? ", read through the host's own JPEG decoder" : ", read through libjpeg-turbo"));
            if (own && frame.precision > 8)
                res.warnings.push_back(Quoted(path) + ": " + std::to_string(frame.precision) +
                                       " bits a sample reduced to 8, as the document holds them");
        } else {
            res.ok = LoadDocument(path, doc, res.error, options.keepPacked);
            if (!res.ok) return true;
        }
        // The orientation is looked for in the head, which is the whole file after a re-read.
        orientation = JpegExifOrientation(head.data(), head.size());
    } else {
        return false;
    }
    // A non-upright orientation is always noted; the document is turned only with autoOrient.
    if (orientation != 1) {
        res.notes.push_back(Quoted(path) + ": orientation " + std::to_string(orientation) + ", stored " +
                            OrientationWords(orientation) +
                            (options.autoOrient ? "; turned upright" : "; left as stored (--auto-orient turns it upright)"));
        if (options.autoOrient) ApplyOrientation(doc, orientation);
    }
    return true;
}

int GifTransparentIndex(const std::vector<uint8_t> &gif)
{
    GifFirstImage at;
    if (!FindFirstImage(gif, at) || at.control == 0) return -1;
    // Bit 0 of the flags says the index byte names a transparent colour; without an extension or
    // with the bit clear the result is -1.
    const uint8_t *c = gif.data() + at.control;  // 21 F9 04 flags delay delay index 00
    return (c[3] & 1) ? c[6] : -1;
}

bool SetGifTransparentIndex(std::vector<uint8_t> &gif, int index)
{
    GifFirstImage at;
    // An out-of-range index, or a GIF whose first image can't be found, returns false before any
    // byte changes.
    if (index < 0 || index > 255 || !FindFirstImage(gif, at)) return false;
    // Graphic Control Extensions belong to GIF89a, so the signature is set to it.
    std::memcpy(gif.data(), "GIF89a", 6);
    if (at.control != 0) {
        // An existing extension keeps its other flags and delay; only the transparency bit and the
        // index change.
        gif[at.control + 3] |= 1;
        gif[at.control + 6] = uint8_t(index);
        return true;
    }
    // Otherwise an 8-byte extension (transparency flag only, no delay, block terminator) goes
    // right before the first image descriptor, making the bytes 8 longer.
    const uint8_t control[8] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, uint8_t(index), 0x00};
    gif.insert(gif.begin() + long(at.image), control, control + 8);
    return true;
}

void TakeGifTransparency(const std::string &path, Document &doc)
{
    if (doc.mode != kModeIndexedColor) return;
    const std::vector<uint8_t> head = FileHead(path, size_t(1) << 16);
    // The first image's extension sits after the colour table: within the
    // first 64 KiB unless comments or application blocks fill them.
    std::vector<uint8_t> bytes = head.size() == size_t(1) << 16 ? FileHead(path, 0) : head;
    const int index = GifTransparentIndex(bytes);
    // An index beyond the document's palette is ignored, leaving transparentIndex as it was.
    if (index >= 0 && index < doc.paletteSize) doc.transparentIndex = index;
}

bool KeepGifTransparency(const Document &doc, const std::string &path, std::string &error)
{
    // Nothing to keep is not an error: these early returns, and those for a non-GIF file or one
    // whose first image can't be found, report success.
    if (doc.mode != kModeIndexedColor || doc.transparentIndex < 0) return true;
    std::vector<uint8_t> bytes = FileHead(path, 0);
    if (!IsGif(bytes)) return true;
    if (!SetGifTransparentIndex(bytes, doc.transparentIndex)) return true;
    const fs::path target(path);
    // The temporary file sits in the target's directory, named with the process id, so the rename
    // below stays within one file system and different processes don't share it.
    const fs::path tmp = target.parent_path() / (".plughost-" + std::to_string(getpid()) + "-" + target.filename().string());
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    std::error_code ec;
    // A failed write or flush removes the partial temporary file and leaves the target as it was.
    if (!out || !out.flush()) {
        fs::remove(tmp, ec);
        error = "cannot write '" + path + "': the transparent index could not be added";
        return false;
    }
    out.close();
    // Renaming over the target replaces it with the complete new file in one step; on failure the
    // temporary file is removed.
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        error = "cannot write '" + path + "': " + ec.message();
        return false;
    }
    return true;
}

}  // namespace lghost
