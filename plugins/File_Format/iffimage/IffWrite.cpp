// Writing ILBM files: the layout chosen for the document's mode, the size
// estimate, and the header, colour map and ByteRun1 body.
#include <cstring>

#include "BitPlanes.h"
#include "ByteRun1.h"
#include "IffFormat.h"
#include "protocol/FilterRecord.h"

namespace iffimage {

namespace {

// True when entry e of all three colour tables holds the same value v, so the entry is that grey;
// Is(s, e, 0) means black and Is(s, e, 255) means white.
bool Is(const FormatBlock *s, int e, uint8_t v)
{
    return s->redTable[e] == v && s->greenTable[e] == v && s->blueTable[e] == v;
}

// True when entries a and b carry the same red, green and blue, whatever that colour is.
bool SameColour(const FormatBlock *s, int a, int b)
{
    return s->redTable[a] == s->redTable[b] && s->greenTable[a] == s->greenTable[b] &&
           s->blueTable[a] == s->blueTable[b];
}

// Entries of an indexed table worth writing: up to the last one that
// differs from a black or white entry 255, and the first black and first
// white entries.
int32_t IndexedColorCount(const FormatBlock *s, uint8_t &highIndex)
{
    // Every entry is kept unless entry 255 is black or white; only then are trailing copies of it
    // dropped.
    int last = 255;
    if (Is(s, 255, 0) || Is(s, 255, 255)) {
        last = -1;
        // Scans down to the last entry whose colour differs from entry 255. If all 256 match it,
        // last stays -1, and the first black or first white entry (then entry 0) sets the count.
        for (int e = 254; e >= 0; --e)
            if (!SameColour(s, e, 255)) {
                last = e;
                break;
            }
    }
    int firstBlack = -1, firstWhite = -1;
    // Stops as soon as both a black and a white entry have been found.
    for (int e = 0; e < 256 && (firstBlack < 0 || firstWhite < 0); ++e) {
        if (firstBlack < 0 && Is(s, e, 0)) firstBlack = e;
        if (firstWhite < 0 && Is(s, e, 255)) firstWhite = e;
    }
    // Example: entries 0 to 4 distinct and 5 to 255 black gives last 4, firstBlack 5 and
    // firstWhite -1, so highest is 5 and the count is 6.
    int highest = last;
    if (firstBlack > highest) highest = firstBlack;
    if (firstWhite > highest) highest = firstWhite;
    // Values at or above the count show entry 255's colour: the first entry
    // equal to it stands for them.
    highIndex = 0;
    for (int e = 0; e < 256; ++e)
        if (SameColour(s, e, 255)) {
            highIndex = uint8_t(e);
            break;
        }
    // The count is never below one. In the example above, highIndex is 5, the first entry equal to
    // entry 255.
    return highest + 1 < 1 ? 1 : highest + 1;
}

// Smallest n from 1 to 8 with 2^n at least colours: 1 or 2 give 1, 6 gives 3, 115 gives 7, and 256
// or more give 8.
int PlanesFor(int32_t colours)
{
    int n = 1;
    while (n < 8 && (1 << n) < colours) ++n;
    return n;
}

// The layout from an earlier ValidateInfo is reused only if the mode, width and height still match
// the ones it was chosen for.
bool LayoutStillHolds(const IffGlobals &g)
{
    const FormatBlock *s = g.stuff;
    return g.layoutChosen && g.layoutMode == s->colorMode && g.width == s->imageWidth && g.height == s->imageHeight;
}

// Hands the host the next band of rows. A null pixels pointer with chunkRows 0 marks the end. The
// last band may be shorter: 11 rows at 4 per chunk give 4, 4 and 3.
void NextChunk(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t left = g.height - g.rowsDone;
    if (left <= 0) {
        s->pixels = nullptr;
        g.chunkRows = 0;
        return;
    }
    g.chunkRows = left < g.rowsPerChunk ? left : g.rowsPerChunk;
    // A bitmap row is already one plane row, so the host fills the plane buffer directly; other
    // modes fill the pixel buffer, which DoWriteContinue splits into planes.
    s->pixels = g.bitmap ? g.plane : g.pixel;
    s->pixelRect = Rect{int16_t(g.rowsDone), 0, int16_t(g.rowsDone + g.chunkRows), int16_t(g.width)};
}

// Writes FORM, BMHD, a CMAP for every mode but RGB, and the BODY chunk header. It leaves the file
// position and the offset of BODY's size in g for the body writes and DoWriteFinish.
void WriteHeader(IffGlobals &g)
{
    const FormatBlock *s = g.stuff;
    iff::ChunkWriter w{File(g), 0, noErr};
    fmtcommon::SetFilePosition(w.file, 0, w.result);
    w.Long(iff::kIdFORM);
    // FORM's size is unknown until the body is packed; DoWriteFinish patches offset 4.
    w.Long(0);
    w.Long(iff::kIdILBM);
    iff::BitmapHeader h{};
    h.width = uint16_t(g.width);
    h.height = uint16_t(g.height);
    h.x = 0;
    h.y = 0;
    h.nPlanes = uint8_t(g.nPlanes);
    h.masking = 0;
    h.compression = iff::kCompressionByteRun1;
    h.pad = 0;
    h.transparentColor = 0;
    h.xAspect = 1;
    h.yAspect = 1;
    h.pageWidth = int16_t(g.width);
    h.pageHeight = int16_t(g.height);
    const int64_t bmhd = w.Begin(iff::kIdBMHD);
    w.Bytes(&h, sizeof h);
    w.End(bmhd);
    if (s->colorMode != kModeRGBColor) {
        // The map always has 2^colorMapBits entries. Entries past count stay zero (black), and 8
        // planes fill all 768 bytes.
        const int32_t entries = 1 << g.colorMapBits;
        uint8_t map[768];
        std::memset(map, 0, sizeof map);
        const int32_t count = g.colorCount < entries ? g.colorCount : entries;
        for (int32_t i = 0; i < count; ++i) {
            if (s->colorMode == kModeIndexedColor) {
                map[3 * i] = s->redTable[i];
                map[3 * i + 1] = s->greenTable[i];
                map[3 * i + 2] = s->blueTable[i];
            } else {
                // Rounded ramp i*255/(count-1). Grey (count 256) maps i to i, since (127 +
                // 255i)/255 is i. Bitmap (count 2) gives 0 and 255, and the inversion below makes
                // entry 0 white and entry 1 black.
                int32_t v = ((count - 1) / 2 + i * 255) / (count - 1);
                if (s->colorMode == kModeBitmap) v = 255 - v;
                map[3 * i] = map[3 * i + 1] = map[3 * i + 2] = uint8_t(v);
            }
        }
        const int64_t cmap = w.Begin(iff::kIdCMAP);
        w.Bytes(map, 3 * entries);
        w.End(cmap);
    }
    // The body's bytes follow directly, starting at filePosition.
    g.bodySizeAt = w.Begin(iff::kIdBODY);
    g.filePosition = w.position;
    g.result = w.result;
}

}  // namespace

// Without a map the header is 48 bytes: FORM 12, BMHD 28 and the BODY header 8. With one it adds
// the 8-byte CMAP header, 3 bytes per entry and a pad byte when that is odd: 1 plane gives 62, 8
// planes give 824.
SizeEstimate EstimateSize(int32_t width, int32_t height, int nPlanes)
{
    int64_t h = 48;
    if (nPlanes != 24) {
        const int64_t map = 3 * (int64_t(1) << nPlanes);
        h = 56 + map + (map & 1);
    }
    const int64_t l = iff::PlaneRowBytes(width);
    // Results are kept within the int32_t range of the host's minFileBytes and maxFileBytes.
    auto clamp = [](int64_t v) { return v > 0x7FFFFFFF ? int64_t(0x7FFFFFFF) : v; };
    SizeEstimate e;
    // At best every plane row is runs of 128 bytes and one shorter run.
    const int64_t bestRow = (l >> 6) + ((l & 127) ? 2 : 0);
    // Width 16 gives l = 2 and bestRow 2, so one 8-plane row estimates 824 + 16.
    e.minBytes = clamp(h + int64_t(nPlanes) * bestRow * height);
    // The body may end in a pad byte.
    e.maxBytes = clamp(h + int64_t(nPlanes) * iff::WorstPackedRow(int32_t(l)) * height + 1);
    return e;
}

void ValidateInfo(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    // The flag is cleared first, so any early return leaves no layout for LayoutStillHolds to
    // reuse.
    g.layoutChosen = 0;
    if (s->imageWidth < 1 || s->imageHeight < 1) {
        g.result = resultUnsupported;
        return;
    }
    g.highIndex = 0;
    switch (s->colorMode) {
    case kModeBitmap: g.colorCount = 2; break;
    case kModeGrayScale: g.colorCount = 256; break;
    case kModeIndexedColor: g.colorCount = IndexedColorCount(s, g.highIndex); break;
    case kModeRGBColor: g.colorCount = 1 << 24; break;
    default: g.result = resultUnsupported; return;
    }
    // On failure no layout field below has been changed yet.
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(IffRevertInfo))) {
        g.result = err;
        return;
    }
    g.width = s->imageWidth;
    g.height = s->imageHeight;
    g.xAspect = g.yAspect = 1;
    g.masking = 0;
    g.compression = iff::kCompressionByteRun1;
    g.planePick = 0xFFFF;
    g.planeOnOff = 0;
    g.planeMask = 0xFFFF;
    // Grey's 256 levels give 8 planes; indexed depth follows the trimmed colour count.
    g.nPlanes = int16_t(s->colorMode == kModeRGBColor ? 24 : s->colorMode == kModeBitmap ? 1 : PlanesFor(g.colorCount));
    g.colorMapBits = g.nPlanes;
    g.fileSize = 0;
    // The colour map offset stays -1 and the body position and length stay 0 in the revert info
    // until DoWriteFinish knows them.
    g.colorMapAt = -1;
    g.bodyAt = g.bodyLength = 0;
    WriteRevertInfo(g);
    g.layoutChosen = 1;
    // Recorded so DoWriteStart can tell whether the mode changed since this layout was chosen.
    g.layoutMode = s->colorMode;
}

void DoOptionsStart(IffGlobals &g) { ValidateInfo(g); }

// Only validates and estimates; the null pointer and empty rect request no pixels.
void DoEstimateStart(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    ValidateInfo(g);
    if (g.result != noErr) return;
    const SizeEstimate e = EstimateSize(g.width, g.height, g.nPlanes);
    s->minFileBytes = int32_t(e.minBytes);
    s->maxFileBytes = int32_t(e.maxBytes);
    s->pixelRect = Rect{0, 0, 0, 0};
}

void DoWriteStart(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    // The full validation runs again only when the mode or size changed; otherwise only the revert
    // info is allocated.
    if (!LayoutStillHolds(g)) ValidateInfo(g);
    else if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(IffRevertInfo))) g.result = err;
    if (g.result != noErr) return;
    WriteHeader(g);
    if (g.result != noErr) return;

    g.rgb = g.nPlanes == 24;
    g.bitmap = s->colorMode == kModeBitmap;
    g.ham = 0;
    g.l = iff::PlaneRowBytes(g.width);
    g.filePlanes = g.nPlanes;
    // Bytes per row the host delivers: a bitmap row is a plane row of l bytes, RGB is 3
    // interleaved bytes per pixel, and grey or indexed is 1 byte.
    g.rowStride = g.bitmap ? g.l : g.rgb ? 3 * g.width : g.width;
    g.rowsPerChunk = ChunkRows(g);
    g.rowsDone = 0;
    const int64_t chunk = g.rowsPerChunk;
    OSErr err = AllocateBuffer(g, chunk * g.filePlanes * g.l + 128, g.planeID, g.plane);
    if (err == noErr && !g.bitmap) err = AllocateBuffer(g, chunk * g.rowStride, g.pixelID, g.pixel);
    if (err == noErr) {
        // The worst packed size for every plane row of a chunk, so one chunk's output always fits.
        const int64_t packed = chunk * g.filePlanes * iff::WorstPackedRow(g.l);
        err = AllocateBuffer(g, packed, g.packedID, g.packed);
        g.packedSize = int32_t(packed);
    }
    // Any failed allocation releases whatever was already allocated.
    if (err != noErr) {
        ReleaseBuffers(g);
        g.result = err;
        return;
    }
    // RGB asks the host for planes 0 to 2 interleaved (column step 3, plane step 1); every other
    // mode asks for plane 0 alone.
    s->firstPlane = 0;
    s->lastPlane = int16_t(g.rgb ? 2 : 0);
    s->columnStride = int16_t(g.rgb ? 3 : 1);
    s->planeStride = g.rgb ? 1 : 0;
    s->rowStride = g.rowStride;
    for (int p = 0; p < 3; ++p) s->planeMap[p] = int16_t(p);
    NextChunk(g);
}

// Splits each delivered row into plane rows, packs each plane row separately, appends the result
// to the body, then requests the next band.
void DoWriteContinue(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (g.chunkRows <= 0 || !g.plane) {
        s->pixels = nullptr;
        return;
    }
    const size_t planeRowBytes = size_t(g.filePlanes) * size_t(g.l);
    if (!g.bitmap) {
        // Only an indexed table trimmed below 256 entries can have pixel values past the map.
        // Those values are rewritten in the host's buffer to highIndex, which shows entry 255's
        // colour.
        const bool remap = s->colorMode == kModeIndexedColor && g.colorCount < 256;
        for (int32_t r = 0; r < g.chunkRows; ++r) {
            if (s->abortProc && s->abortProc()) {
                g.result = resultUserStopped;
                return;
            }
            uint8_t *row = g.pixel + size_t(r) * size_t(g.rowStride);
            // A row's plane rows lie next to each other, nPlanes rows of l bytes, in the order the
            // BODY stores them.
            uint8_t *planes = g.plane + size_t(r) * planeRowBytes;
            if (g.rgb) {
                iff::SplitRGBPlanes(row, g.width, g.l, planes);
            } else {
                if (remap)
                    for (int32_t x = 0; x < g.width; ++x)
                        if (row[x] >= g.colorCount) row[x] = g.highIndex;
                iff::SplitPlanes(row, g.width, g.nPlanes, g.l, planes);
            }
            if (s->progressProc) s->progressProc(g.rowsDone + r + 1, g.height);
        }
    } else {
        // Bitmap rows need no splitting, so abort and progress are checked once per chunk.
        if (s->abortProc && s->abortProc()) {
            g.result = resultUserStopped;
            return;
        }
        // Bits past the last pixel are written as 0.
        const int32_t used = (g.width + 7) >> 3;
        // Width 41 leaves 1 pixel in the last byte: the shift is (8 - 1) & 7 = 7, so the mask is
        // 0x80. Width 16 gives a shift of 0 and keeps the whole byte.
        const uint8_t lastMask = uint8_t(0xFF << ((8 - (g.width & 7)) & 7));
        for (int32_t r = 0; r < g.chunkRows; ++r) {
            uint8_t *row = g.plane + size_t(r) * size_t(g.l);
            row[used - 1] &= lastMask;
            if (g.l > used) std::memset(row + used, 0, size_t(g.l - used));
        }
        if (s->progressProc) s->progressProc(g.rowsDone + g.chunkRows, g.height);
    }
    int32_t n = 0;
    const int64_t planeRows = int64_t(g.chunkRows) * g.filePlanes;
    // n is the running length of this chunk's packed output.
    for (int64_t i = 0; i < planeRows; ++i) n += iff::MyPackBits(g.plane + size_t(i) * size_t(g.l), g.l, g.packed + n);
    fmtcommon::writeCount(File(g), g.packed, n, g.result);
    if (g.result != noErr) return;
    // Position and row count advance only after a successful write.
    g.filePosition += n;
    g.rowsDone += g.chunkRows;
    NextChunk(g);
}

// Closes BODY and patches FORM's size to the file length minus 8, but only once every row was
// written without error. Buffers are always released, and the cleared flag makes the next write
// validate again.
void DoWriteFinish(IffGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    if (g.result == noErr && g.plane && g.rowsDone >= g.height) {
        iff::ChunkWriter w{File(g), g.filePosition, noErr};
        w.End(g.bodySizeAt);
        w.PatchLong(4, uint32_t(w.position - 8));
        g.result = w.result;
        g.fileSize = w.position;
        g.bodyAt = g.bodySizeAt + 4;
        // Body offset and length are stored in the revert info together with the file size.
        g.bodyLength = w.position - g.bodyAt;
        if (g.result == noErr) WriteRevertInfo(g);
    }
    ReleaseBuffers(g);
    g.layoutChosen = 0;
}

}  // namespace iffimage
