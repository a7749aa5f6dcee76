// Writing PCX files: the layout chosen for the image's mode, the size
// estimate (every row encoded and measured), and the header, scan lines and
// trailing palette written.
#include <cstring>

#include "PCXCodec.h"
#include "PCXFormat.h"
#include "protocol/FilterRecord.h"

namespace pcx {

namespace {

// Compares entries a and b of the host's colour tables in all three channels. FewColours uses it
// to find where the tail of entries equal to entry 255 starts.
bool SameColour(const FormatBlock *s, int a, int b)
{
    return s->redTable[a] == s->redTable[b] && s->greenTable[a] == s->greenTable[b] &&
           s->blueTable[a] == s->blueTable[b];
}

// An indexed image is written in 16 colours when its table uses 4, 8 or 16
// entries: the entries above those all equal entry 255. Pixels of index 16
// and up (entries the table leaves unused) are written as the first of the
// 16 entries holding entry 255's colour, or else the nearest colour.
bool FewColours(PCXGlobals &g)
{
    const FormatBlock *s = g.stuff;
    // Walks down from entry 254 while each entry matches entry 255, stopping at 3 at the latest,
    // so e ends on the highest entry that differs. Example: with eight colours in entries 0 to 7,
    // black from 8 up and entry 7 not black, the walk stops at e = 7, so used = 8.
    int e = 254;
    while (e >= 3 && SameColour(s, e, 255)) --e;
    // Fewer than four distinct entries still count as four, so a two-colour table also qualifies
    // for 16-colour planes.
    const int used = e + 1 < 4 ? 4 : e + 1;
    if (used != 4 && used != 8 && used != 16) return false;
    // Finds, among entries 0 to 15, the one nearest entry 255 by squared RGB distance. Going down
    // with <= lets a lower index win ties. In the eight-colour example, entries 8 to 15 all have
    // distance 0, so best ends at 8.
    int best = 15, bestDistance = 1 << 30;
    for (int y = 15; y >= 0; --y) {
        const int dr = s->redTable[y] - s->redTable[255], dg = s->greenTable[y] - s->greenTable[255],
                  db = s->blueTable[y] - s->blueTable[255];
        const int d = dr * dr + dg * dg + db * db;
        if (d <= bestDistance) {
            best = y;
            bestDistance = d;
        }
    }
    // LineOf writes this index in place of every host value of 16 or more.
    g.highIndex = uint8_t(best);
    return true;
}

// Fills in the scan-line geometry for the image's mode and records the mode and size, so
// LayoutStillHolds can tell whether a later write may reuse them. On refusal it sets
// resultUnsupported and returns false.
bool ChooseLayout(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t w = s->imageWidth, h = s->imageHeight;
    if (w <= 0 || h <= 0) {
        g.result = resultUnsupported;
        return false;
    }
    // evenWidth rounds the width up to an even byte count, and bitRow rounds a row of bits up to
    // whole 16-bit words. Width 13 gives 14 and 2; width 17 gives 18 and 4.
    const int32_t evenWidth = (w + 1) & ~1;
    const int32_t bitRow = ((w + 15) >> 4) * 2;
    g.width = w;
    g.height = h;
    g.paletteInfo = 1;
    switch (s->colorMode) {
    case kModeBitmap:
        g.kind = kindBitmap;
        g.bitsPerPixel = 1;
        g.nPlanes = 1;
        g.bytesPerLine = bitRow;
        g.rowStride = bitRow;
        // Set bits are black, as the host's bitmap rows hold them, and the
        // palette says so: white, black. Readers that take the palette and
        // readers that take set bits for black both show the right image.
        g.complement = 0;
        break;
    case kModeGrayScale:
        g.kind = kindByte;
        g.bitsPerPixel = 8;
        g.nPlanes = 1;
        // The 2 marks greyscale. WriteHeader and WriteTrailingPalette then write grey ramps
        // instead of the colour tables.
        g.paletteInfo = 2;
        g.bytesPerLine = evenWidth;
        g.rowStride = evenWidth;
        g.complement = 0;
        break;
    case kModeRGBColor:
        g.kind = kindRGB;
        g.bitsPerPixel = 8;
        g.nPlanes = 3;
        g.bytesPerLine = evenWidth;
        // The host hands each RGB row as its three plane rows of evenWidth bytes, back to back
        // (SetLayout sets planeStride to a third of this). That is exactly one PCX scan line of
        // three planes, so the encoder reads it without rearranging.
        g.rowStride = evenWidth * 3;
        g.complement = 0;
        break;
    case kModeIndexedColor:
        // The encoder inverts indexed bytes, so host index v is written as 255 - v in eight-bit
        // lines and as 15 - v across four one-bit planes. Both palettes are written reversed to
        // match.
        g.complement = 1;
        // The host still supplies one byte per pixel here. For four planes, LineOf splits those
        // bytes into bits.
        g.rowStride = evenWidth;
        if (FewColours(g)) {
            // Four bit planes of whole 16-bit words each.
            g.kind = kindPlanes4;
            g.bitsPerPixel = 1;
            g.nPlanes = 4;
            g.bytesPerLine = bitRow;
        } else {
            g.kind = kindByte;
            g.bitsPerPixel = 8;
            g.nPlanes = 1;
            g.bytesPerLine = evenWidth;
        }
        break;
    default:
        g.result = resultUnsupported;
        return false;
    }
    // Example: sixteen colours at width 33 give bitRow 6 and a scan line of 24 bytes. A scan line
    // of kMaxLineBytes or more is refused.
    g.totalBytesPerLine = g.bytesPerLine * g.nPlanes;
    if (g.totalBytesPerLine >= kMaxLineBytes) {
        g.result = resultUnsupported;
        return false;
    }
    g.layoutChosen = 1;
    g.layoutMode = s->colorMode;
    g.layoutWidth = w;
    g.layoutHeight = h;
    return true;
}

// True only when ChooseLayout ran for the current mode, width and height, as the estimate leaves
// it. DoWriteStart then keeps that layout and the estimated size.
bool LayoutStillHolds(const PCXGlobals &g)
{
    const FormatBlock *s = g.stuff;
    return g.layoutChosen && g.layoutMode == s->colorMode && g.layoutWidth == s->imageWidth &&
           g.layoutHeight == s->imageHeight;
}

// The buffer layout the host fills and the first chunk of rows.
void SetLayout(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->firstPlane = 0;
    // RGB exposes planes 0 to 2; every other kind exposes plane 0 only.
    s->lastPlane = int16_t(g.kind == kindRGB ? 2 : 0);
    s->columnStride = 1;
    s->rowStride = g.rowStride;
    s->planeStride = g.kind == kindRGB ? g.rowStride / 3 : 0;
    for (int p = 0; p < 3; ++p) s->planeMap[p] = int16_t(p);
    // The chunk height comes from AllocateBuffers. rowsDone restarts so that NextChunk begins at
    // row 0.
    g.rowsPerChunk = g.buffers.rowsPerChunk;
    g.rowsDone = 0;
}

// Asks the host for the next rows, at most rowsPerChunk of them. A null pixels pointer tells the
// host and the continue calls that every row is done. Example: height 30 with chunks of 8 gives 8,
// 8, 8 and 6 rows.
void NextChunk(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t left = g.height - g.rowsDone;
    if (left <= 0) {
        s->pixels = nullptr;
        g.chunkRows = 0;
        return;
    }
    g.chunkRows = left < g.rowsPerChunk ? left : g.rowsPerChunk;
    s->pixels = g.buffers.pixel;
    s->pixelRect = Rect{int16_t(g.rowsDone), 0, int16_t(g.rowsDone + g.chunkRows), int16_t(g.width)};
}

// The scan line of one host row, as its bytes go into the encoder.
const uint8_t *LineOf(PCXGlobals &g, const uint8_t *row)
{
    // Every layout except 16-colour planes passes the host row through unchanged as the scan line.
    if (g.kind != kindPlanes4) return row;
    uint8_t *values = g.buffers.plane;  // width values, then the planes
    uint8_t *planes = values + ((g.width + 1) & ~1);
    // Host values of 16 or more do not fit in four bits, so they become highIndex, the entry
    // FewColours chose.
    for (int32_t x = 0; x < g.width; ++x) values[x] = row[x] < 16 ? row[x] : g.highIndex;
    // As the codec tests show, plane p holds bit p of each value, with the first pixel in the top
    // bit of the first byte.
    SplitPlanes(values, g.width, 4, g.bytesPerLine, planes);
    return planes;
}

// Bytes the plane buffer needs: for 16 colours the row's values and the
// planes, then room for one encoded line.
int64_t PlaneBufferBytes(const PCXGlobals &g)
{
    // Room for twice the line, which is enough when every byte needs a count byte of its own. For
    // 16 colours, the values (evenWidth bytes) and the planes come first, as LineOf and
    // EncodeScratch lay them out.
    int64_t n = 2 * int64_t(g.totalBytesPerLine);
    if (g.kind == kindPlanes4) n += ((g.width + 1) & ~1) + g.totalBytesPerLine;
    return n;
}

uint8_t *EncodeScratch(const PCXGlobals &g)
{
    uint8_t *p = g.buffers.plane;
    // Skips past the values and planes that LineOf keeps at the start of the same buffer.
    if (g.kind == kindPlanes4) p += ((g.width + 1) & ~1) + g.totalBytesPerLine;
    return p;
}

bool Aborted(PCXGlobals &g)
{
    // A stop from the host ends the row loop with resultUserStopped, which the finish steps then
    // see.
    if (g.stuff->abortProc && g.stuff->abortProc()) {
        g.result = resultUserStopped;
        return true;
    }
    return false;
}

// Appends bytes to the file buffer, writing it out whenever it fills.
void Put(PCXGlobals &g, const uint8_t *bytes, int32_t n)
{
    // Once a write has failed, the remaining bytes are dropped and result keeps the first error.
    while (n > 0 && g.result == noErr) {
        int32_t room = g.buffers.fileLength - g.bufferPosition;
        // Example: with 10 bytes of room and n = 25, 10 bytes are copied and the full buffer is
        // written out, then 15 go into the emptied buffer.
        int32_t take = n < room ? n : room;
        std::memcpy(g.buffers.file + g.bufferPosition, bytes, size_t(take));
        g.bufferPosition += take;
        bytes += take;
        n -= take;
        if (g.bufferPosition == g.buffers.fileLength) {
            fmtcommon::writeCount(File(g), g.buffers.file, g.bufferPosition, g.result);
            g.bufferPosition = 0;
        }
    }
}

void WriteHeader(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    // Value-initialised, so xMin, yMin and every header byte not set below stay zero.
    PCXHeader h{};
    h.manufacturer = 10;
    h.version = 5;
    h.encoding = 1;
    h.bitsPerPixel = uint8_t(g.bitsPerPixel);
    h.xMin = 0;
    h.yMin = 0;
    h.xMax = uint16_t(g.width - 1);
    h.yMax = uint16_t(g.height - 1);
    auto wholeInches = [](Fixed res) -> uint16_t {
        // Fixed is 16.16, so adding half of 0x10000 rounds to the nearest whole number: 72.4 gives
        // 72 and 299.6 gives 300. Anything over 9999 is written as 9999.
        int64_t v = (int64_t(res) + 0x8000) >> 16;
        return uint16_t(v < 0 ? 0 : v > 9999 ? 9999 : v);
    };
    h.hRes = wholeInches(s->horizontalRes);
    h.vRes = wholeInches(s->verticalRes);
    if (g.kind == kindBitmap) {
        // Entry 0 is white and entry 1 is left black, as the bitmap comment in ChooseLayout
        // describes.
        std::memset(h.headerPalette, 255, 3);
    } else if (g.kind == kindByte && g.paletteInfo == 2) {
        // Sixteen grey steps of 17, from 0 to 255.
        for (int j = 0; j < 16; ++j) std::memset(h.headerPalette + 3 * j, j * 17, 3);
    } else {
        for (int j = 0; j < 16; ++j) {
            // File entry j is host entry 15 - j, because the inverted bits turn host index v into
            // 15 - v.
            h.headerPalette[3 * j] = s->redTable[15 - j];
            h.headerPalette[3 * j + 1] = s->greenTable[15 - j];
            h.headerPalette[3 * j + 2] = s->blueTable[15 - j];
        }
    }
    h.nPlanes = uint8_t(g.nPlanes);
    h.bytesPerLine = uint16_t(g.bytesPerLine);
    h.paletteInfo = uint16_t(g.paletteInfo);
    // The header always goes at offset 0, ahead of the buffered pixel data.
    fmtcommon::SetFilePosition(File(g), 0, g.result);
    fmtcommon::writeCount(File(g), &h, kHeaderSize, g.result);
}

void WriteTrailingPalette(PCXGlobals &g)
{
    const FormatBlock *s = g.stuff;
    uint8_t bytes[kTrailingPaletteSize];
    bytes[0] = kTrailingPaletteMark;
    const bool grey = g.paletteInfo == 2;
    for (int i = 0; i < 256; ++i) {
        // File entry i is host entry 255 - i, matching the inverted eight-bit indices. Greyscale
        // writes entry i as grey level i, since its bytes are not inverted.
        bytes[1 + 3 * i] = grey ? uint8_t(i) : s->redTable[255 - i];
        bytes[2 + 3 * i] = grey ? uint8_t(i) : s->greenTable[255 - i];
        bytes[3 + 3 * i] = grey ? uint8_t(i) : s->blueTable[255 - i];
    }
    fmtcommon::writeCount(File(g), bytes, kTrailingPaletteSize, g.result);
}

// Saturates sizes above the int32 range at its largest value.
int32_t Clamp32(int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(v); }

} // namespace

void WriteRevertInfo(PCXGlobals &g, int32_t fileSize, int32_t paletteOffset)
{
    FormatBlock *s = g.stuff;
    // A revert block smaller than PCXRevertInfo is left untouched.
    if (fmtcommon::RevertInfoSize(s) < int32_t(sizeof(PCXRevertInfo))) return;
    auto *r = reinterpret_cast<PCXRevertInfo *>(*s->revertInfo);
    r->fileSize = fileSize;
    r->headerOffset = 0;
    r->dataOffset = kHeaderSize;
    // A negative offset stands for no trailing palette: -1 from the estimate, or the bitwise
    // complement of the file end from the write.
    r->paletteOffset = paletteOffset;
}

void DoOptionsStart(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    // Modes outside the range from bitmap to RGB are refused at once. ChooseLayout refuses any
    // others that reach the estimate or the write.
    if (s->colorMode < kModeBitmap || s->colorMode > kModeRGBColor) {
        g.result = resultUnsupported;
        return;
    }
    g.result = fmtcommon::AllocateRevertInfo(s, sizeof(PCXRevertInfo));
}

void DoEstimatePrepare(PCXGlobals &g)
{
    g.stuff->memoryRequest = 0;
    g.stuff->pixels = nullptr;
}

void DoEstimateStart(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(PCXRevertInfo))) {
        g.result = err;
        return;
    }
    // Provisional revert info, with the header only and no palette, until DoEstimateFinish has a
    // full count.
    WriteRevertInfo(g, kHeaderSize, -1);
    // Cleared first so that a refused layout leaves nothing for DoWriteStart to reuse.
    g.layoutChosen = 0;
    if (!ChooseLayout(g)) return;
    g.size = kHeaderSize;
    g.paletteOffset = -1;
    // No file buffer is requested (0), because the estimate only measures lines.
    if (OSErr err = fmtcommon::AllocateBuffers(s, g.buffers, g.rowStride, 0, PlaneBufferBytes(g))) {
        g.result = err;
        return;
    }
    SetLayout(g);
    NextChunk(g);
}

void DoEstimateContinue(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (g.chunkRows <= 0 || !g.buffers.pixel) {
        s->pixels = nullptr;
        return;
    }
    const uint8_t *row = g.buffers.pixel;
    for (int32_t r = 0; r < g.chunkRows; ++r, row += g.rowStride) {
        if (Aborted(g)) return;
        // Measures each line as it would be encoded, through the same LineOf the write uses, so
        // the total matches the bytes written.
        g.size += EncodedLength(LineOf(g, row), g.totalBytesPerLine, g.complement);
    }
    g.rowsDone += g.chunkRows;
    NextChunk(g);
    // More rows are still to come; the size is final only after the last chunk.
    if (s->pixels) return;
    // A size still equal to the header means the lines added nothing, so the image is refused.
    if (g.size == kHeaderSize) {
        g.result = resultUnsupported;
        return;
    }
    // Eight-bit layouts (greyscale and 256-colour indexed) end with a trailing palette, which
    // starts where the pixel data ends. Example: if the header and lines total 628 bytes,
    // paletteOffset is 628 and the palette's size is added after it.
    if (g.kind == kindByte) {
        g.paletteOffset = Clamp32(g.size);
        g.size += kTrailingPaletteSize;
    }
}

void DoEstimateFinish(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    fmtcommon::ReleaseBuffers(s, g.buffers);
    // Sizes are published only for a complete, error-free count. Min and max are equal because the
    // write encodes the same lines.
    if (g.result != noErr || g.rowsDone < g.height || g.size <= kHeaderSize) return;
    s->minFileBytes = s->maxFileBytes = Clamp32(g.size);
    WriteRevertInfo(g, Clamp32(g.size), g.paletteOffset);
}

void DoWritePrepare(PCXGlobals &g)
{
    g.stuff->memoryRequest = 0;
    g.stuff->pixels = nullptr;
}

void DoWriteStart(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    // A failed open is reported as resultNoMemory.
    g.file = FastOpen(FormatFileRefNum(s), kFastWrite);
    if (!g.file) {
        g.result = resultNoMemory;
        return;
    }
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(PCXRevertInfo))) {
        g.result = err;
        return;
    }
    // Without an estimate of this image, choose the layout here; the size
    // of the pixel data is then unknown.
    if (!LayoutStillHolds(g)) {
        // A size of 0 marks the pixel data size as unknown, which sends bytesToGo to the default
        // below.
        g.size = 0;
        if (!ChooseLayout(g)) return;
    }
    WriteHeader(g);
    if (g.result != noErr) return;
    // bytesToGo is the pixel data alone: the estimated size minus the header and, for eight-bit
    // layouts, the trailing palette. It sizes the file buffer. Example: an estimate of header +
    // 500 + palette gives 500.
    g.bytesToGo = g.size > kHeaderSize ? g.size - kHeaderSize - (g.kind == kindByte ? kTrailingPaletteSize : 0)
                                       : fmtcommon::kFileBufferBytes;
    if (g.bytesToGo <= 0) g.bytesToGo = fmtcommon::kFileBufferBytes;
    if (OSErr err = fmtcommon::AllocateBuffers(s, g.buffers, g.rowStride, g.bytesToGo, PlaneBufferBytes(g))) {
        g.result = err;
        return;
    }
    // The header went straight to the file; pixel data fills the buffer from position 0.
    g.bufferPosition = 0;
    SetLayout(g);
    NextChunk(g);
}

void DoWriteContinue(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (g.chunkRows <= 0 || !g.buffers.pixel) {
        s->pixels = nullptr;
        return;
    }
    const uint8_t *row = g.buffers.pixel;
    // Encoded bytes go to the scratch area after LineOf's values and planes, so the two never
    // overlap.
    uint8_t *encoded = EncodeScratch(g);
    for (int32_t r = 0; r < g.chunkRows; ++r, row += g.rowStride) {
        if (Aborted(g)) return;
        const int32_t n = EncodeLine(LineOf(g, row), g.totalBytesPerLine, g.complement, encoded);
        Put(g, encoded, n);
        if (g.result != noErr) return;
        // Progress counts rows across chunks: rowsDone + r + 1 out of height.
        if (s->progressProc) s->progressProc(g.rowsDone + r + 1, g.height);
    }
    g.rowsDone += g.chunkRows;
    NextChunk(g);
    if (s->pixels) return;
    // After the last row: what is left in the buffer, then the palette.
    if (g.bufferPosition > 0) fmtcommon::writeCount(File(g), g.buffers.file, g.bufferPosition, g.result);
    g.bufferPosition = 0;
    int32_t end = 0;
    if (g.result == noErr) g.result = FastGetPosition(g.file, &end);
    int32_t paletteOffset = -1;
    if (g.kind == kindByte && g.result == noErr) {
        paletteOffset = end;
        WriteTrailingPalette(g);
        end += kTrailingPaletteSize;
    }
    // Revert info records the final size. Without a trailing palette, the offset is the complement
    // of the end, a negative number.
    if (g.result == noErr) WriteRevertInfo(g, end, paletteOffset >= 0 ? paletteOffset : ~end);
}

void DoWriteFinish(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    fmtcommon::ReleaseBuffers(s, g.buffers);
    if (g.file) {
        OSErr err = FastClose(g.file);
        if (g.result == noErr && err != noErr) g.result = err;
    }
    g.file = nullptr;
    // Makes the next write without an estimate choose its layout afresh.
    g.layoutChosen = 0;
}

}  // namespace pcx
