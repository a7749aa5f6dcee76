// Reading ILBM files: the chunk scan, the colour map and its translation,
// the image description for the host, and the body unpacked and merged
// chunk of rows by chunk of rows (indexed, bitmaps, 24-bit and HAM).
#include <algorithm>
#include <cstring>

#include "BitPlanes.h"
#include "ByteRun1.h"
#include "IffFormat.h"
#include "protocol/FilterRecord.h"
#include "ridedu/files/Files.h"

namespace iffimage {

namespace {

// Keeps an earlier error and only otherwise reports resultUnreadable. Returning false lets callers
// end with `return Unreadable(g)`.
bool Unreadable(IffGlobals &g)
{
    if (g.result == noErr) g.result = resultUnreadable;
    return false;
}

void FixAspect(IffGlobals &g)
{
    // A zero term would divide by zero when DoReadStart turns the aspect into resolutions, so such
    // files are read as square pixels.
    if (g.xAspect == 0 || g.yAspect == 0) {
        g.xAspect = g.yAspect = 1;
        return;
    }
    // Files of the interlaced and low-resolution screens often carry each
    // other's aspect.
    if (g.xAspect == 10 && g.yAspect == 11 && g.width == 320 && g.height == 400) {
        g.xAspect = 20;
    } else if (g.xAspect == 20 && g.yAspect == 11 &&
               ((g.width == 320 && g.height == 200) || (g.width == 640 && g.height == 400))) {
        g.xAspect = 10;
    }
}

bool TakeBitmapHeader(IffGlobals &g, const iff::ChunkReader &in, int64_t at, uint32_t size)
{
    iff::BitmapHeader h{};
    // The header must be exactly the 20-byte BitmapHeader; its big-endian fields convert on
    // assignment.
    if (size != sizeof h || !in.Read(at + 8, &h, sizeof h, g.result)) return Unreadable(g);
    g.width = h.width;
    g.height = h.height;
    g.nPlanes = h.nPlanes;
    g.masking = h.masking;
    g.compression = h.compression;
    if (g.width < 1 || g.width > kMaxSide || g.height < 1 || g.height > kMaxSide) return Unreadable(g);
    // 24 is the only depth above 8 accepted; it is read as three 8-plane channels.
    if (!((g.nPlanes >= 1 && g.nPlanes <= 8) || g.nPlanes == 24)) return Unreadable(g);
    if (g.masking > 3 || g.compression > 1) return Unreadable(g);
    g.xAspect = h.xAspect;
    g.yAspect = h.yAspect;
    FixAspect(g);
    // These defaults make TransCMap map entry j to colour j: every plane picked, none forced on,
    // no bit masked, and as many map bits as planes. A DEST chunk overrides them.
    g.planePick = 0xFFFF;
    g.planeOnOff = 0;
    g.planeMask = 0xFFFF;
    g.colorMapBits = g.nPlanes;
    return true;
}

bool ReadDest(IffGlobals &g, const iff::ChunkReader &in, int64_t at, uint32_t size, uint8_t d[8])
{
    if (size != 8 || !in.Read(at + 8, d, 8, g.result)) return Unreadable(g);
    // d[0] becomes colorMapBits; 1 to 8 keeps the map index it builds below 256.
    if (d[0] < 1 || d[0] > 8) return Unreadable(g);
    return true;
}

// The destination's depth and planes, over the header's defaults.
void TakeDest(IffGlobals &g, const uint8_t d[8])
{
    g.colorMapBits = d[0];
    // Plane pick, on-off and mask are big-endian words in bytes 2-3, 4-5 and 6-7.
    g.planePick = uint16_t((d[2] << 8) | d[3]);
    g.planeOnOff = uint16_t((d[4] << 8) | d[5]);
    g.planeMask = uint16_t((d[6] << 8) | d[7]);
}

// Finds the ILBM form and reads its chunks up to the body.
bool ReadHeader(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    int64_t fileSize = 0;
    // Fewer than 8 bytes cannot hold a chunk header.
    if (fmtcommon::FileSize(s, fileSize) != noErr || fileSize <= 7) return Unreadable(g);
    g.fileSize = fileSize;
    iff::ChunkReader in{File(g), fileSize};

    // The outer scan: into lists of forms, past everything but an ILBM form.
    int64_t at = 0;
    uint32_t id = 0, size = 0;
    for (;;) {
        if (!in.Header(at, id, size, g.result)) return Unreadable(g);
        const iff::ChunkKind kind = iff::KindOf(id);
        if (kind == iff::chunkCAT) {
            // A CAT's header and its 4-byte type are stepped over, so the scan goes on inside the
            // list.
            at += 12;
            continue;
        }
        if (kind == iff::chunkFORM) {
            uint8_t type[4];
            if (!in.Read(at + 8, type, 4, g.result)) return Unreadable(g);
            if (iff::KindOf(iff::MakeID(char(type[0]), char(type[1]), char(type[2]), char(type[3]))) ==
                iff::chunkILBM) {
                // Moves past the FORM header and its "ILBM" type to the form's first chunk.
                at += 12;
                break;
            }
        }
        // Any other chunk, including a FORM of another type, is skipped with its pad byte. End
        // always moves at least 8 bytes forward, so the scan stops once a header no longer fits
        // the file.
        at = iff::ChunkReader::End(at, size);
    }

    bool haveHeader = false, haveBody = false, haveDest = false;
    uint8_t dest[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    g.colorMapAt = -1;
    g.viewModes = 0;
    // Chunks are read only up to the body. Running out of headers first leaves haveBody false.
    while (!haveBody && in.Header(at, id, size, g.result)) {
        // End of the unpadded data, used to check that the chunk lies within the file.
        const int64_t dataEnd = at + 8 + int64_t(size);
        switch (iff::KindOf(id)) {
        case iff::chunkBMHD:
            if (!TakeBitmapHeader(g, in, at, size)) return false;
            haveHeader = true;
            break;
        case iff::chunkCMAP:
            if (dataEnd > fileSize) return Unreadable(g);
            // Only the position is kept; ReadColorTable reads the map once the header is known.
            g.colorMapAt = at;
            break;
        case iff::chunkDEST:
            if (!ReadDest(g, in, at, size, dest)) return false;
            haveDest = true;
            break;
        case iff::chunkBODY:
            g.bodyAt = at + 8;
            // A body cut short keeps what the file holds.
            g.bodyLength = dataEnd > fileSize ? fileSize - g.bodyAt : int64_t(size);
            haveBody = true;
            break;
        default:
            if (dataEnd > fileSize) return Unreadable(g);
            // The view modes are the first four bytes of a CAMG chunk, big-endian.
            if (id == iff::kIdCAMG && size >= 4) {
                uint8_t m[4];
                if (!in.Read(at + 8, m, 4, g.result)) return Unreadable(g);
                g.viewModes = (uint32_t(m[0]) << 24) | (uint32_t(m[1]) << 16) | (uint32_t(m[2]) << 8) | m[3];
            }
            break;
        }
        at = iff::ChunkReader::End(at, size);
    }
    if (g.result != noErr) return false;
    if (!haveHeader || !haveBody) return Unreadable(g);
    // Applied after the scan, so DEST overrides BMHD's defaults whichever chunk comes first.
    if (haveDest) TakeDest(g, dest);
    if (g.colorMapAt < 0 && g.nPlanes != 24) return Unreadable(g);
    return true;
}

bool ReadColorTable(IffGlobals &g)
{
    iff::ChunkReader in{File(g), g.fileSize};
    uint32_t id = 0, size = 0;
    if (!in.Header(g.colorMapAt, id, size, g.result)) return Unreadable(g);
    // The map must hold 1 to 256 whole RGB triples.
    if (size % 3 != 0 || size < 3 || size > 768) return Unreadable(g);
    uint8_t bytes[768];
    if (!in.Read(g.colorMapAt + 8, bytes, int32_t(size), g.result)) return Unreadable(g);
    g.mapEntries = int16_t(size / 3);
    std::memset(g.map, 0, sizeof g.map);
    bool lowBits = false;
    // If no byte has a nonzero low nibble, the map is taken as 4-bit values in the high nibbles,
    // and each is widened by repeating the nibble. For example, 0xA0 becomes 0xA0 + 0x0A = 0xAA,
    // and 0xF0 becomes 0xFF.
    for (uint32_t i = 0; i < size; ++i) lowBits |= (bytes[i] & 0x0F) != 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t v = bytes[i];
        g.map[i / 3][i % 3] = lowBits ? v : uint8_t(v + v / 16);
    }
    return true;
}

// Host entry j shows the colour the file's plane bits j select through
// the destination's plane pick, on-off and mask.
void TransCMap(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t count = 1 << g.nPlanes;
    for (int32_t j = 0; j < count; ++j) {
        uint32_t index = 0;
        int next = 0;
        // Builds bit k of the file index: picked planes take the next unused bit of j, and other
        // bits take their on-off bit. Example: pick 0b101, on-off 0b010, three map bits and j =
        // 0b11 give index 0b111.
        for (int k = 0; k < g.colorMapBits; ++k) {
            if (g.planePick & (1u << k)) {
                if ((j >> next) & 1) index |= 1u << k;
                ++next;
            } else if (g.planeOnOff & (1u << k)) {
                index |= 1u << k;
            }
        }
        index &= g.planeMask;
        index &= 0xFF;
        s->redTable[j] = g.map[index][0];
        s->greenTable[j] = g.map[index][1];
        s->blueTable[j] = g.map[index][2];
    }
    const int last = count - 1;
    const bool black = s->redTable[last] == 0 && s->greenTable[last] == 0 && s->blueTable[last] == 0;
    // Host entries past 2^nPlanes are all black when the last used entry is black, and all white
    // otherwise; with eight planes there are none.
    for (int32_t j = count; j < 256; ++j) s->redTable[j] = s->greenTable[j] = s->blueTable[j] = black ? 0 : 255;
}

// Hold-and-modify: six planes with a 16-entry map (data in four bits), or
// eight planes with a 64-entry map (data in six bits); a CAMG chunk that
// says so is believed too. Never with 24 planes.
void ChooseHam(IffGlobals &g)
{
    g.ham = 0;
    g.hamDataBits = 4;
    // Without a colour map there is no base palette, so such a file is not HAM either.
    if (g.nPlanes == 24 || g.colorMapAt < 0) return;
    const bool camgHam = (g.viewModes & kCamgHam) != 0;
    // colorMapBits equals nPlanes unless a DEST chunk set it.
    if ((g.mapEntries == 16 && g.colorMapBits == 6) || (camgHam && g.nPlanes == 6)) {
        g.ham = 1;
    } else if ((g.mapEntries == 64 && g.colorMapBits == 8) || (camgHam && g.nPlanes == 8)) {
        g.ham = 1;
        g.hamDataBits = 6;
    }
}

// One row of HAM values into interleaved RGB.
void DeHam(const IffGlobals &g, const uint8_t *values, uint8_t *rgb)
{
    const int shift = g.hamDataBits;
    const int dataMask = (1 << shift) - 1;
    // Each row's held colour starts at map entry 0.
    uint8_t r = g.map[0][0], gr = g.map[0][1], b = g.map[0][2];
    for (int32_t x = 0; x < g.width; ++x) {
        const int v = values[x];
        // The two bits above the data choose the action: 0 loads map entry d, 1 modifies blue, 2
        // red and 3 green.
        const int c = (v >> shift) & 3;
        const int d = v & dataMask;
        // The data is widened to 8 bits. Four bits are multiplied by 17 (15 → 255); six bits are
        // shifted up with their top two bits repeated below (63 → 252 | 3 = 255).
        const uint8_t full = shift == 4 ? uint8_t(d * 17) : uint8_t((d << 2) | (d >> 4));
        switch (c) {
        case 0: r = g.map[d][0], gr = g.map[d][1], b = g.map[d][2]; break;
        case 1: b = full; break;
        case 2: r = full; break;
        default: gr = full; break;
        }
        rgb[3 * x] = r;
        rgb[3 * x + 1] = gr;
        rgb[3 * x + 2] = b;
    }
}

// Reads more of the body into the packed buffer, keeping the bytes not yet
// used. False when nothing more could be read.
bool Refill(IffGlobals &g)
{
    // Unused bytes move to the front, so a partial code stays whole and the new read goes after
    // them.
    const int32_t keep = g.packedFill - g.packedPos;
    if (keep > 0 && g.packedPos > 0) std::memmove(g.packed, g.packed + g.packedPos, size_t(keep));
    g.packedFill = keep;
    g.packedPos = 0;
    const int64_t left = g.bodyAt + g.bodyLength - g.bodyNext;
    const int64_t room = g.packedSize - g.packedFill;
    // Reads no more than the body holds or the buffer can take.
    const int32_t want = int32_t(left < room ? left : room);
    // Returns false when the body is used up or the buffer is already full.
    if (want <= 0) return false;
    fmtcommon::SetFilePosition(File(g), g.bodyNext, g.result);
    fmtcommon::readCount(File(g), g.packed + g.packedFill, want, g.result);
    if (g.result != noErr) return false;
    g.packedFill += want;
    g.bodyNext += want;
    return true;
}

// The plane rows of `rows` rows into the plane buffer.
bool ReadPlaneRows(IffGlobals &g, int32_t rows)
{
    const int64_t total = int64_t(rows) * g.filePlanes * g.l;
    if (g.compression == iff::kCompressionNone) {
        // Uncompressed rows must lie whole inside the body.
        if (g.bodyAt + g.bodyLength - g.bodyNext < total) {
            g.result = resultUnsupported;
            return false;
        }
        fmtcommon::SetFilePosition(File(g), g.bodyNext, g.result);
        fmtcommon::readCount(File(g), g.plane, int32_t(total), g.result);
        g.bodyNext += total;
        return g.result == noErr;
    }
    // The chunk's plane rows are unpacked as one stream: codes run on from
    // one plane row into the next as they do in the body.
    uint8_t *out = g.plane;
    int64_t done = 0;
    while (done < total) {
        const int64_t want = total - done;
        // A run or literal left over from an earlier plane row or call is finished first. runLeft
        // and literalLeft live in g, so a code can span calls.
        if (g.runLeft > 0) {
            const int32_t take = int32_t(std::min<int64_t>(g.runLeft, want));
            std::memset(out + done, g.runByte, size_t(take));
            g.runLeft -= take;
            done += take;
            continue;
        }
        const int32_t have = g.packedFill - g.packedPos;
        if (g.literalLeft > 0 && have > 0) {
            const int32_t take = int32_t(std::min<int64_t>(std::min(g.literalLeft, have), want));
            std::memcpy(out + done, g.packed + g.packedPos, size_t(take));
            g.packedPos += take;
            g.literalLeft -= take;
            done += take;
            continue;
        }
        // A control byte, and for a run its byte too, whole in the buffer.
        const bool needTwo = g.literalLeft == 0 && have >= 1 && int8_t(g.packed[g.packedPos]) < 0 &&
                             int8_t(g.packed[g.packedPos]) != -128;
        // When nothing is buffered, or a run code's byte is not yet buffered, the buffer is
        // refilled. It fails when the refill brings no new byte.
        if (have == 0 || (needTwo && have < 2)) {
            if (!Refill(g) || g.packedFill - g.packedPos <= have) {
                if (g.result == noErr) g.result = resultUnsupported;
                return false;
            }
            continue;
        }
        // A code reaches here only when it is whole in the buffer. It is decoded into state, and
        // the branches above produce its bytes on the next passes.
        const int n = int8_t(g.packed[g.packedPos]);
        if (n >= 0) {
            g.literalLeft = n + 1;
            g.packedPos += 1;
        } else if (n != -128) {
            g.runLeft = 1 - n;
            g.runByte = g.packed[g.packedPos + 1];
            g.packedPos += 2;
        } else {
            g.packedPos += 1;  // no operation
        }
    }
    return true;
}

}  // namespace

OSErr AllocateBuffer(IffGlobals &g, int64_t size, BufferID &id, uint8_t *&ptr)
{
    return fmtcommon::AllocateOne(g.stuff, size, id, ptr, true);
}

void ReleaseBuffers(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    // The host's pixel pointer is cleared first if it points into a buffer about to be freed.
    if (s && (s->pixels == g.pixel || s->pixels == g.plane)) s->pixels = nullptr;
    fmtcommon::FreeOne(s, g.pixelID, g.pixel);
    fmtcommon::FreeOne(s, g.planeID, g.plane);
    fmtcommon::FreeOne(s, g.packedID, g.packed);
    fmtcommon::FreeOne(s, g.hamID, g.hamLine);
    g.packedSize = g.packedFill = g.packedPos = 0;
}

int32_t ChunkRows(const IffGlobals &g)
{
    // Chunk size keeps the worst-case packed rows within 32767 bytes, or the unpacked plane rows
    // within 65536, and the pixel rows within 65536; the result is at least 1 and at most height.
    // Example: width 320, five planes, ByteRun1 gives l = 40 and 32767 / (5 × 41) = 159; stride
    // 320 allows 204, so 159.
    int64_t rows = g.compression ? 32767 / (int64_t(g.filePlanes) * iff::WorstPackedRow(g.l))
                                 : 65536 / (int64_t(g.filePlanes) * g.l);
    const int64_t byStride = 65536 / g.rowStride;
    if (rows > byStride) rows = byStride;
    if (rows < 1) rows = 1;
    if (rows > g.height) rows = g.height;
    return int32_t(rows);
}

void WriteRevertInfo(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    // A revert block smaller than 40 bytes is left as it is.
    if (fmtcommon::RevertInfoSize(s) < int32_t(sizeof(IffRevertInfo))) return;
    auto *r = reinterpret_cast<IffRevertInfo *>(*s->revertInfo);
    // Clamps 64-bit positions and sizes to 0 through 0x7FFFFFFF for the 32-bit fields.
    auto clamp = [](int64_t v) { return int32_t(v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : v); };
    r->height = int16_t(g.height);
    r->width = int16_t(g.width);
    r->xAspect = g.xAspect;
    r->yAspect = g.yAspect;
    r->nPlanes = g.nPlanes;
    r->colorMapBits = g.colorMapBits;
    r->masking = g.masking;
    r->compression = g.compression;
    r->planePick = int16_t(g.planePick);
    r->planeOnOff = int16_t(g.planeOnOff);
    r->planeMask = int16_t(g.planeMask);
    r->reserved_22 = 0;
    r->fileSize = clamp(g.fileSize);
    // Stores the position just past the CMAP header, or 0 when there is no map.
    r->colorMapPosition = clamp(g.colorMapAt > 0 ? g.colorMapAt + 8 : 0);
    r->bodyPosition = clamp(g.bodyAt);
    r->bodyLength = clamp(g.bodyLength);
}

void DoReadStart(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    g.layoutChosen = 0;
    g.rowsDone = 0;
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(IffRevertInfo))) {
        g.result = err;
        return;
    }
    if (!ReadHeader(g)) return;
    // Cleared here so that a 24-plane file, whose map is never read, has no entries and an
    // all-black map.
    g.mapEntries = 0;
    std::memset(g.map, 0, sizeof g.map);
    g.rgb = g.nPlanes == 24;
    // A 24-plane file's colour map describes no pixel.
    if (!g.rgb && g.colorMapAt >= 0) {
        if (!ReadColorTable(g)) return;
        TransCMap(g);
    }
    WriteRevertInfo(g);
    ChooseHam(g);

    g.l = iff::PlaneRowBytes(g.width);
    // A mask plane follows the colour planes in each file row. It is read, but the merges use only
    // nPlanes planes and so skip it.
    g.filePlanes = g.nPlanes + (g.masking == iff::kMaskingHasMask ? 1 : 0);
    g.bitmap = g.complement = 0;
    int16_t mode;
    if (g.ham || g.rgb) {
        mode = kModeRGBColor;
        g.rowStride = 3 * g.width;
    } else {
        mode = kModeIndexedColor;
        g.rowStride = g.width;
        // A one-plane, one-bit image whose map is white then black is passed on as a bitmap plane
        // as it stands. A map of black then white also becomes a bitmap, with every byte
        // complemented.
        if (g.colorMapBits == 1 && g.filePlanes == 1) {
            auto is = [s](int e, uint8_t v) { return s->redTable[e] == v && s->greenTable[e] == v && s->blueTable[e] == v; };
            if (is(0, 255) && is(1, 0)) {
                g.bitmap = 1;
            } else if (is(0, 0) && is(1, 255)) {
                g.bitmap = 1;
                g.complement = 1;
            }
            if (g.bitmap) {
                mode = kModeBitmap;
                // A bitmap row is the plane row itself, l bytes long.
                g.rowStride = g.l;
            }
        }
    }
    if (!(s->acceptedModes & (1 << mode))) {
        g.result = resultUnsupported;
        return;
    }
    s->colorMode = mode;
    s->imageWidth = int16_t(g.width);
    s->imageHeight = int16_t(g.height);
    s->bitDepth = g.bitmap ? 1 : 8;
    s->planeCount = mode == kModeRGBColor ? 3 : 1;
    s->firstPlane = 0;
    s->lastPlane = int16_t(mode == kModeRGBColor ? 2 : 0);
    s->columnStride = int16_t(mode == kModeRGBColor ? 3 : 1);
    s->planeStride = mode == kModeRGBColor ? 1 : 0;
    s->rowStride = g.rowStride;
    for (int p = 0; p < 3; ++p) s->planeMap[p] = int16_t(p);
    s->pixelRect = Rect{0, 0, 0, int16_t(g.width)};
    // Resolutions are in 16.16 fixed point, 72 per unit of the smaller aspect term. For 10:11, r =
    // 720, giving 72 horizontally and 720 / 11 ≈ 65.45 vertically.
    const int32_t r = (g.xAspect < g.yAspect ? g.xAspect : g.yAspect) * 72;
    s->horizontalRes = Fixed((int64_t(r) << 16) / g.xAspect);
    s->verticalRes = Fixed((int64_t(r) << 16) / g.yAspect);

    g.rowsPerChunk = ChunkRows(g);
    const int64_t chunk = g.rowsPerChunk;
    const int64_t planeBytes = chunk * g.filePlanes * g.l + 128;
    OSErr err = AllocateBuffer(g, planeBytes, g.planeID, g.plane);
    // A bitmap is handed to the host from the plane buffer, so it needs no pixel buffer.
    if (err == noErr && !g.bitmap) err = AllocateBuffer(g, chunk * g.rowStride, g.pixelID, g.pixel);
    if (err == noErr && g.compression) {
        int64_t packed = chunk * g.filePlanes * iff::WorstPackedRow(g.l);
        // Room for one chunk's worst-case packed rows, at least 256 bytes; packedSize bounds each
        // Refill.
        if (packed < 256) packed = 256;
        err = AllocateBuffer(g, packed, g.packedID, g.packed);
        g.packedSize = int32_t(packed);
    }
    // One row of HAM values, merged here before DeHam turns it into RGB.
    if (err == noErr && g.ham) err = AllocateBuffer(g, g.width, g.hamID, g.hamLine);
    if (err != noErr) {
        // Any failure frees every buffer obtained so far.
        ReleaseBuffers(g);
        g.result = err;
        return;
    }
    g.packedFill = g.packedPos = 0;
    g.runLeft = g.literalLeft = 0;
    // The decoder starts at the first body byte with no code in progress.
    g.bodyNext = g.bodyAt;
    s->pixels = g.bitmap ? g.plane : g.pixel;
}

void DoReadContinue(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t left = g.height - g.rowsDone;
    // With no rows left or no plane buffer, pixels is cleared and nothing is read.
    if (left <= 0 || !g.plane) {
        s->pixels = nullptr;
        return;
    }
    const int32_t rows = left < g.rowsPerChunk ? left : g.rowsPerChunk;
    // On a short or failed body read, g.result already holds the error.
    if (!ReadPlaneRows(g, rows)) {
        s->pixels = nullptr;
        return;
    }
    const size_t planeRowBytes = size_t(g.filePlanes) * size_t(g.l);
    if (g.bitmap) {
        if (s->abortProc && s->abortProc()) {
            g.result = resultUserStopped;
            return;
        }
        // A bitmap has one file plane, so the chunk is rows × l bytes, each inverted in place.
        if (g.complement)
            for (size_t i = 0; i < size_t(rows) * size_t(g.l); ++i) g.plane[i] = uint8_t(~g.plane[i]);
        s->pixels = g.plane;
        if (s->progressProc) s->progressProc(g.rowsDone + rows, g.height);
    } else {
        for (int32_t r = 0; r < rows; ++r) {
            if (s->abortProc && s->abortProc()) {
                g.result = resultUserStopped;
                return;
            }
            // Row r's planes start r × filePlanes × l bytes in; the mask plane, if any, is the
            // last of them.
            const uint8_t *planes = g.plane + size_t(r) * planeRowBytes;
            uint8_t *row = g.pixel + size_t(r) * size_t(g.rowStride);
            if (g.rgb) {
                iff::MergeRGBPlanes(planes, g.l, g.width, row);
            } else if (g.ham) {
                iff::MergePlanes(planes, g.l, g.nPlanes, g.width, g.hamLine);
                DeHam(g, g.hamLine, row);
            } else {
                iff::MergePlanes(planes, g.l, g.nPlanes, g.width, row);
            }
            if (s->progressProc) s->progressProc(g.rowsDone + r + 1, g.height);
        }
        s->pixels = g.pixel;
    }
    s->rowStride = g.rowStride;
    // Covers rows rowsDone to rowsDone + rows across the full width.
    s->pixelRect = Rect{int16_t(g.rowsDone), 0, int16_t(g.rowsDone + rows), int16_t(g.width)};
    g.rowsDone += rows;
}

void DoReadFinish(IffGlobals &g)
{
    g.stuff->pixels = nullptr;
    ReleaseBuffers(g);
}

}  // namespace iffimage
