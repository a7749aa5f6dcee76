// Reading PCX files: the header and palettes, the image description for
// the host, and the scan lines decoded chunk by chunk into the pixel
// buffer.
#include <cstring>

#include "PCXCodec.h"
#include "PCXFormat.h"
#include "protocol/FilterRecord.h"
#include "ridedu/files/Files.h"

namespace pcx {

namespace {

// The 16 colours of a version-3 file, by host entry (red, green, blue).
constexpr uint8_t kFixedPalette[16][3] = {
    {255, 255, 255}, {255, 255, 85}, {255, 85, 255}, {255, 85, 85}, {85, 255, 255}, {85, 255, 85},
    {85, 85, 255},   {198, 198, 198}, {132, 132, 132}, {170, 170, 0}, {170, 0, 170}, {170, 0, 0},
    {0, 170, 170},   {0, 170, 0},    {0, 0, 170},     {0, 0, 0}};

void ClearTables(FormatBlock *s)
{
    std::memset(s->redTable, 0, sizeof s->redTable);
    std::memset(s->greenTable, 0, sizeof s->greenTable);
    std::memset(s->blueTable, 0, sizeof s->blueTable);
}

// Host entry n - 1 - j takes header colour j; in a version-3 file the
// fixed colours stand in for the header's.
void TakeHeaderPalette(PCXGlobals &g, const PCXHeader &h, int n)
{
    FormatBlock *s = g.stuff;
    ClearTables(s);
    if (h.version == 3) {
        for (int i = 0; i < 16; ++i) {
            s->redTable[i] = kFixedPalette[i][0];
            s->greenTable[i] = kFixedPalette[i][1];
            s->blueTable[i] = kFixedPalette[i][2];
        }
        return;
    }
    for (int j = 0; j < n; ++j) {
        s->redTable[n - 1 - j] = h.headerPalette[3 * j];
        s->greenTable[n - 1 - j] = h.headerPalette[3 * j + 1];
        s->blueTable[n - 1 - j] = h.headerPalette[3 * j + 2];
    }
}

// The trailing palette: host entry 255 - i takes file colour i. False when
// the file has none (too short for one, or no mark).
bool ReadTrailingPalette(PCXGlobals &g, int64_t fileSize)
{
    if (fileSize < kHeaderSize + kTrailingPaletteSize) return false;
    uint8_t bytes[kTrailingPaletteSize];
    OSErr err = noErr;
    fmtcommon::FormatFile f = File(g);
    fmtcommon::SetFilePosition(f, fileSize - kTrailingPaletteSize, err);
    fmtcommon::readCount(f, bytes, kTrailingPaletteSize, err);
    if (err != noErr || bytes[0] != kTrailingPaletteMark) return false;
    FormatBlock *s = g.stuff;
    for (int i = 0; i < 256; ++i) {
        s->redTable[255 - i] = bytes[1 + 3 * i];
        s->greenTable[255 - i] = bytes[2 + 3 * i];
        s->blueTable[255 - i] = bytes[3 + 3 * i];
    }
    return true;
}

bool PaletteIsGreyRamp(const FormatBlock *s)
{
    // Host entry 255 - i holds file colour i: a ramp in the file is i, i, i.
    for (int i = 0; i < 256; ++i) {
        const int e = 255 - i;
        if (s->redTable[e] != i || s->greenTable[e] != i || s->blueTable[e] != i) return false;
    }
    return true;
}

void SetGreyRampTables(FormatBlock *s)
{
    for (int i = 0; i < 256; ++i) s->redTable[i] = s->greenTable[i] = s->blueTable[i] = uint8_t(i);
}

// Reads and checks the header, fills the colour table and decides the kind
// of scan line. Sets g.result on failure.
void ReadHeader(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    int64_t fileSize = 0;
    if (fmtcommon::FileSize(s, fileSize) != noErr || fileSize <= kHeaderSize || fileSize > 0x7FFFFFFF) {
        g.result = resultUnreadable;
        return;
    }
    WriteRevertInfo(g, int32_t(fileSize), int32_t(fileSize - kTrailingPaletteSize));
    g.bytesToGo = fileSize;

    PCXHeader h{};
    OSErr err = noErr;
    fmtcommon::FormatFile f = File(g);
    fmtcommon::SetFilePosition(f, 0, err);
    fmtcommon::readCount(f, &h, kHeaderSize, err);
    const int32_t width = int32_t(h.xMax) - int32_t(h.xMin) + 1;
    const int32_t height = int32_t(h.yMax) - int32_t(h.yMin) + 1;
    // A scan line of no bytes would let every declared row decode without
    // reading anything.
    if (err != noErr || h.manufacturer != 10 || width <= 0 || height <= 0 || h.bytesPerLine == 0) {
        g.result = resultUnreadable;
        return;
    }
    // The host's image is at most 32767 on a side.
    if (width > 0x7FFF || height > 0x7FFF) {
        g.result = resultUnsupported;
        return;
    }
    g.width = width;
    g.height = height;
    g.bitsPerPixel = h.bitsPerPixel;
    g.nPlanes = h.nPlanes;
    g.paletteInfo = int16_t(h.paletteInfo);
    g.bytesPerLine = h.bytesPerLine;
    g.totalBytesPerLine = int32_t(h.bytesPerLine) * int32_t(h.nPlanes);
    s->horizontalRes = Fixed(int32_t(h.hRes) << 16);
    s->verticalRes = Fixed(int32_t(h.vRes) << 16);
    ClearTables(s);

    switch (h.bitsPerPixel) {
    case 1:
        if (h.nPlanes < 1 || h.nPlanes > 4) {
            g.result = resultUnreadable;
            return;
        }
        if (h.nPlanes == 1) {
            // Black and white (or no palette, all zero) is a bitmap whose
            // set bits are white; white and black one whose set bits are
            // black. Any other two colours make an indexed image.
            const uint8_t *p = h.headerPalette;
            auto is = [p](int j, uint8_t v) { return p[3 * j] == v && p[3 * j + 1] == v && p[3 * j + 2] == v; };
            if (h.version == 3 || (is(0, 0) && (is(1, 0) || is(1, 255)))) {
                g.kind = kindBitmap;
                g.complement = 1;
            } else if (is(0, 255) && is(1, 0)) {
                g.kind = kindBitmap;
                g.complement = 0;
            } else {
                g.kind = kindPlanes1;
                TakeHeaderPalette(g, h, 2);
            }
        } else {
            g.kind = int16_t(kindPlanes1 + h.nPlanes - 1);
            TakeHeaderPalette(g, h, 1 << h.nPlanes);
        }
        break;
    case 2:
        if (h.nPlanes != 1) {
            g.result = resultUnreadable;
            return;
        }
        g.kind = kindPacked2;
        TakeHeaderPalette(g, h, 4);
        break;
    case 4:
        if (h.nPlanes != 1) {
            g.result = h.nPlanes == 3 ? resultUnsupported : resultUnreadable;
            return;
        }
        g.kind = kindPacked4;
        TakeHeaderPalette(g, h, 16);
        break;
    case 8:
        if (h.nPlanes == 3) {
            g.kind = kindRGB;
        } else if (h.nPlanes == 1) {
            g.kind = kindByte;
            // Any version may carry the trailing palette; version 5 must.
            if (ReadTrailingPalette(g, fileSize)) {
                g.bytesToGo -= kTrailingPaletteSize;
                // Greyscale only when the palette agrees; otherwise the
                // palette says what the pixels look like.
                g.paletteInfo = (g.paletteInfo == 2 && PaletteIsGreyRamp(s)) ? 2 : 1;
            } else if (h.version >= 5) {
                g.result = resultUnreadable;
                return;
            } else {
                // An older file without one holds grey levels.
                WriteRevertInfo(g, int32_t(fileSize), ~int32_t(fileSize));
                g.paletteInfo = 2;
            }
        } else if (h.nPlanes == 4 || h.nPlanes == 2) {
            g.result = resultUnsupported;
            return;
        } else {
            g.result = resultUnreadable;
            return;
        }
        break;
    default:
        g.result = resultUnreadable;
        return;
    }
    if (g.kind != kindByte) WriteRevertInfo(g, int32_t(fileSize), ~int32_t(fileSize));
    if (g.totalBytesPerLine >= kMaxLineBytes) g.result = resultUnreadable;
}

// The next byte of pixel data, refilling the file buffer; filler bytes of
// 255 once the data is used up (the alert is shown the first time).
inline bool NextByte(PCXGlobals &g, uint8_t &b)
{
    if (g.bufferPosition < g.bufferFill) {
        b = g.buffers.file[g.bufferPosition++];
        return true;
    }
    if (g.exhausted) {
        b = 0xFF;
        return false;
    }
    int32_t want = g.bytesToGo < g.buffers.fileLength ? int32_t(g.bytesToGo) : g.buffers.fileLength;
    int32_t got = 0;
    if (want > 0 && g.buffers.file) {
        got = want;
        OSErr err = FastRead(g.file, &got, g.buffers.file);
        if (err != noErr && err != eofErr) {
            g.result = err;
            got = 0;
        }
        if (got < 0) got = 0;
    }
    if (got == 0) {
        g.exhausted = 1;
        g.bytesToGo = 0;
        b = 0xFF;
        return false;
    }
    g.bytesToGo -= got;
    g.bufferFill = got;
    g.bufferPosition = 1;
    b = g.buffers.file[0];
    return true;
}

// Decodes one scan line into the line buffer (total bytes, complemented
// where the mode needs it). Bytes of a run past the line are dropped.
// False when the file had no byte left for this line.
bool DecodeLine(PCXGlobals &g)
{
    uint8_t *line = g.buffers.plane;
    const int32_t total = g.totalBytesPerLine;
    int32_t produced = 0;
    while (produced < total) {
        // The common case: a whole token in the buffer.
        if (g.bufferPosition + 1 < g.bufferFill) {
            const uint8_t *in = g.buffers.file;
            int32_t p = g.bufferPosition;
            const int32_t end = g.bufferFill - 1;
            while (produced < total && p < end) {
                const uint8_t b = in[p++];
                if (b < kRunFlag) {
                    line[produced++] = b;
                } else {
                    const int32_t count = b & 0x3F;
                    std::memset(line + produced, in[p++], size_t(count));
                    produced += count;
                }
            }
            g.bufferPosition = p;
            continue;
        }
        uint8_t b;
        if (!NextByte(g, b)) break;
        if (b < kRunFlag) {
            line[produced++] = b;
            continue;
        }
        uint8_t d;
        if (!NextByte(g, d)) break;
        const int32_t count = b & 0x3F;
        std::memset(line + produced, d, size_t(count));
        produced += count;
    }
    if (produced < total) {
        // The file ended inside the pixels: the rest of the line comes
        // from filler.
        if (!g.truncatedAlertShown && g.result == noErr) {
            g.truncatedAlertShown = 1;
            ShowTruncatedAlert();
        }
        if (produced == 0) return false;
        std::memset(line + produced, 0xFF, size_t(total - produced));
    }
    if (g.complement)
        for (int32_t i = 0; i < total; ++i) line[i] = uint8_t(~line[i]);
    return true;
}

// Moves the decoded line into one row of the pixel buffer.
void StoreRow(PCXGlobals &g, uint8_t *row)
{
    const uint8_t *line = g.buffers.plane;
    const int32_t w = g.width;
    const int32_t bpl = g.bytesPerLine;
    auto fit = [](int32_t a, int32_t b) { return a < b ? a : b; };
    switch (g.kind) {
    case kindBitmap:
        std::memcpy(row, line, size_t(fit(bpl, g.rowStride)));
        break;
    case kindByte:
        std::memcpy(row, line, size_t(fit(bpl, w)));
        break;
    case kindRGB: {
        const int32_t planeStride = g.rowStride / 3;
        for (int p = 0; p < 3; ++p) std::memcpy(row + p * planeStride, line + size_t(p) * size_t(bpl), size_t(fit(bpl, w)));
        break;
    }
    case kindPacked2:
        UnpackPixels(line, bpl, 2, w, row);
        break;
    case kindPacked4:
        UnpackPixels(line, bpl, 4, w, row);
        break;
    default:
        JoinPlanes(line, bpl, g.nPlanes, w, row);
        break;
    }
}

} // namespace

void DoReadPrepare(PCXGlobals &g) { g.stuff->memoryRequest = 0; }

void DoReadStart(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    g.layoutChosen = 0;
    g.truncatedAlertShown = 0;
    g.exhausted = 0;
    g.bufferPosition = g.bufferFill = 0;
    g.rowsDone = 0;
    g.file = FastOpen(FormatFileRefNum(s), kFastRead);
    if (!g.file) {
        g.result = resultNoMemory;
        return;
    }
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(PCXRevertInfo))) {
        g.result = err;
        return;
    }
    ReadHeader(g);
    if (g.result != noErr) return;
    g.bytesToGo -= kHeaderSize;

    const int32_t evenWidth = (g.width + 1) & ~1;
    g.rowStride = evenWidth;
    int16_t mode = kModeIndexedColor;
    switch (g.kind) {
    case kindBitmap:
        mode = kModeBitmap;
        g.rowStride = ((g.width + 15) >> 4) * 2;
        break;
    case kindRGB:
        mode = kModeRGBColor;
        g.rowStride = evenWidth * 3;
        break;
    case kindByte:
        mode = g.paletteInfo == 2 ? kModeGrayScale : kModeIndexedColor;
        if (mode == kModeGrayScale) SetGreyRampTables(s);
        break;
    default:
        break;
    }
    if (mode != kModeBitmap) g.complement = mode != kModeGrayScale && mode != kModeRGBColor;
    if (!(s->acceptedModes & (1 << mode))) {
        g.result = resultUnsupported;
        return;
    }
    s->colorMode = mode;
    s->imageWidth = int16_t(g.width);
    s->imageHeight = int16_t(g.height);
    s->bitDepth = mode == kModeBitmap ? 1 : 8;
    s->planeCount = mode == kModeRGBColor ? 3 : 1;

    g.planeBufferSize = g.totalBytesPerLine + kLineSlack;
    if (OSErr err = fmtcommon::AllocateBuffers(s, g.buffers, g.rowStride, g.bytesToGo, g.planeBufferSize)) {
        g.result = err;
        return;
    }
    g.rowsPerChunk = g.buffers.rowsPerChunk;
    OSErr err = FastSetPosition(g.file, fsFromStart, kHeaderSize);
    if (err != noErr) {
        fmtcommon::ReleaseBuffers(s, g.buffers);
        g.result = err;
        return;
    }
    s->firstPlane = 0;
    s->lastPlane = int16_t(mode == kModeRGBColor ? 2 : 0);
    s->columnStride = 1;
    s->rowStride = g.rowStride;
    s->planeStride = mode == kModeRGBColor ? g.rowStride / 3 : 0;
    for (int p = 0; p < 3; ++p) s->planeMap[p] = int16_t(p);
    s->pixelRect = Rect{0, 0, 0, int16_t(g.width)};
}

void DoReadContinue(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t left = g.height - g.rowsDone;
    // Once the data has ended no row is decoded: the rows it never reached
    // keep what the host holds for them.
    if (left <= 0 || !g.buffers.pixel || g.exhausted) {
        s->pixels = nullptr;
        return;
    }
    g.chunkRows = left < g.rowsPerChunk ? left : g.rowsPerChunk;
    s->pixels = g.buffers.pixel;
    s->pixelRect = Rect{int16_t(g.rowsDone), 0, int16_t(g.rowsDone + g.chunkRows), int16_t(g.width)};
    std::memset(g.buffers.pixel, 0, size_t(g.chunkRows) * size_t(g.rowStride));
    uint8_t *row = g.buffers.pixel;
    for (int32_t r = 0; r < g.chunkRows; ++r) {
        if (s->abortProc && s->abortProc()) {
            g.result = resultUserStopped;
            return;
        }
        const bool hadData = DecodeLine(g);
        if (g.result != noErr) return;
        if (!hadData) {
            // Deliver the rows decoded so far, or none.
            g.chunkRows = r;
            break;
        }
        StoreRow(g, row);
        row += g.rowStride;
        if (s->progressProc) s->progressProc(g.rowsDone + r + 1, g.height);
        if (g.exhausted) {
            g.chunkRows = r + 1;
            break;
        }
    }
    if (g.chunkRows == 0) {
        s->pixels = nullptr;
        return;
    }
    s->pixelRect.bottom = int16_t(g.rowsDone + g.chunkRows);
    g.rowsDone += g.chunkRows;
}

void DoReadFinish(PCXGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    fmtcommon::ReleaseBuffers(s, g.buffers);
    if (g.file) FastClose(g.file);
    g.file = nullptr;
}

}  // namespace pcx
