// Writing GIF87a files of indexed, greyscale and bitmap documents: the
// colour count and table (trailing black or white entries trimmed), the
// size estimate, and one image of LZW data in 255-byte sub-blocks.
#include <cstring>

#include "GIFFormat.h"
#include "protocol/FilterRecord.h"
#include "ridedu/memory/Memory.h"

namespace gif {

namespace {

bool Aborted(GIFGlobals &g)
{
    if (g.stuff->abortProc && g.stuff->abortProc()) {
        g.result = resultUserStopped;
        return true;
    }
    return false;
}

int16_t BitsFor(int32_t count)
{
    int16_t bits = 1;
    while (bits < 8 && (1 << bits) < count) ++bits;
    return bits;
}

struct Colour {
    uint8_t r, g, b;
    bool operator==(const Colour &o) const { return r == o.r && g == o.g && b == o.b; }
};

Colour EntryOf(const FormatBlock *s, int i) { return {s->redTable[i], s->greenTable[i], s->blueTable[i]}; }

int FirstEntryOf(const FormatBlock *s, Colour c)
{
    for (int i = 0; i < 256; ++i)
        if (EntryOf(s, i) == c) return i;
    return -1;
}

// The colours an indexed table needs. When entry 255 is black or white, the
// run of entries equal to it at the end of the table is left out, except
// that the first black and the first white entry are always kept. Indices
// past the table written take the first entry of the trimmed colour, which
// looks the same.
void CountIndexedColours(GIFGlobals &g)
{
    const FormatBlock *s = g.stuff;
    const Colour black{0, 0, 0}, white{255, 255, 255};
    const Colour tail = EntryOf(s, 255);
    int trimTo = 0;
    if (tail == black || tail == white) {
        int last = 255;
        while (last >= 0 && EntryOf(s, last) == tail) --last;
        if (last < 0) {
            g.colorCount = 0;
        } else {
            int keep = last;
            const int firstBlack = FirstEntryOf(s, black), firstWhite = FirstEntryOf(s, white);
            if (firstBlack > keep) keep = firstBlack;
            if (firstWhite > keep) keep = firstWhite;
            g.colorCount = keep + 1;
        }
        trimTo = FirstEntryOf(s, tail);
    } else {
        g.colorCount = 256;
    }
    g.bitsPerPixel = BitsFor(g.colorCount);
    const int limit = 1 << g.bitsPerPixel;
    for (int i = 0; i < 256; ++i) g.characterOf[i] = uint8_t(i < limit ? i : trimTo);
}

// Checks the document and describes the file to be written: colour count,
// bits per pixel, and the revert information of that file (its length is
// known only once it is written).
bool ValidateInfo(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    switch (s->colorMode) {
    case kModeBitmap:
        g.colorCount = 2;
        g.bitsPerPixel = 1;
        break;
    case kModeGrayScale:
        g.colorCount = 256;
        g.bitsPerPixel = 8;
        break;
    case kModeIndexedColor:
        CountIndexedColours(g);
        break;
    default:
        g.result = resultUnsupported;
        return false;
    }
    if (s->colorMode != kModeIndexedColor)
        for (int i = 0; i < 256; ++i) g.characterOf[i] = uint8_t(i);
    if (s->imageWidth <= 0 || s->imageHeight <= 0) {
        g.result = resultUnsupported;
        return false;
    }
    g.writeWidth = s->imageWidth;
    g.writeHeight = s->imageHeight;
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(GIFInfo))) {
        g.result = err;
        return false;
    }
    GIFInfo info;
    std::memset(&info, 0, sizeof info);
    info.screenWidth = int16_t(g.writeWidth);
    info.screenHeight = int16_t(g.writeHeight);
    info.hasGlobalTable = 1;
    info.colorBits = g.bitsPerPixel;
    info.globalTableBits = g.bitsPerPixel;
    info.totalRows = g.writeHeight;
    info.globalTablePos = kHeaderBytes;
    info.firstBlockPos = kHeaderBytes + (3 << g.bitsPerPixel);
    std::memcpy(*s->revertInfo, &info, sizeof info);
    return true;
}

void EmitBlock(void *refCon, const uint8_t *bytes, int32_t count)
{
    GIFGlobals &g = *static_cast<GIFGlobals *>(refCon);
    fmtcommon::writeCount(File(g), bytes, count, g.result);
}

void WriteHeader(GIFGlobals &g)
{
    const FormatBlock *s = g.stuff;
    const int bits = g.bitsPerPixel;
    const int entries = 1 << bits;
    uint8_t head[kHeaderBytes + 768 + 11];
    uint8_t *p = head;
    std::memcpy(p, "GIF87a", 6);
    p += 6;
    auto word = [&p](int32_t v) {
        *p++ = uint8_t(v);
        *p++ = uint8_t(v >> 8);
    };
    word(g.writeWidth);
    word(g.writeHeight);
    *p++ = uint8_t(0x80 | (bits - 1) << 4 | (bits - 1));
    *p++ = 0;  // background index
    *p++ = 0;  // aspect
    for (int i = 0; i < entries; ++i) {
        uint8_t r = 0, gr = 0, b = 0;
        if (s->colorMode == kModeIndexedColor) {
            r = s->redTable[i];
            gr = s->greenTable[i];
            b = s->blueTable[i];
        } else if (i < g.colorCount) {
            int v = (i * 255 + (g.colorCount - 1) / 2) / (g.colorCount - 1);
            if (s->colorMode == kModeBitmap) v = 255 - v;
            r = gr = b = uint8_t(v);
        }
        *p++ = r;
        *p++ = gr;
        *p++ = b;
    }
    *p++ = kImageIntroducer;
    word(0);
    word(0);
    word(g.writeWidth);
    word(g.writeHeight);
    *p++ = 0;  // no local table, not interlaced
    *p++ = uint8_t(bits < 2 ? 2 : bits);
    fmtcommon::writeCount(File(g), head, int32_t(p - head), g.result);
}

void NextBand(GIFGlobals &g, int32_t firstRow)
{
    FormatBlock *s = g.stuff;
    const int32_t left = g.writeHeight - firstRow;
    if (left <= 0) {
        s->pixels = nullptr;
        s->pixelRect = Rect{0, 0, 0, 0};
        return;
    }
    const int32_t n = left < g.rowsPerBuffer ? left : g.rowsPerBuffer;
    s->pixels = g.buffers.pixel;
    s->pixelRect = Rect{int16_t(firstRow), 0, int16_t(firstRow + n), int16_t(g.writeWidth)};
}

// The codec and the packer keep pointers into the globals, which may have
// moved since the last call.
void Rebind(GIFGlobals &g)
{
    if (g.lzw) g.lzw->refCon = &g.packer;
    g.packer.refCon = &g;
}

}  // namespace

void DoOptionsPrepare(GIFGlobals &g)
{
    g.stuff->memoryRequest = 0;
    g.stuff->pixels = nullptr;
}

void DoOptionsStart(GIFGlobals &g) { ValidateInfo(g); }

void DoEstimatePrepare(GIFGlobals &g)
{
    g.stuff->memoryRequest = 0;
    g.stuff->pixels = nullptr;
}

void DoEstimateStart(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    if (!ValidateInfo(g)) return;
    // The smallest file: the table and a few bytes of everything else. The
    // largest: (2^bits + 1) bits a pixel, rows rounded to even bytes, with
    // the header, descriptor and trailer and a length byte per sub-block on
    // top, so that even the smallest images stay within it.
    const int64_t tableBytes = int64_t(3) << g.bitsPerPixel;
    const int64_t minBytes = tableBytes + 16;
    const int64_t rowBytes = ((((int64_t(1) << g.bitsPerPixel) + 1) * g.writeWidth + 15) / 8) & ~int64_t(1);
    const int64_t dataBytes = int64_t(g.writeHeight) * rowBytes;
    int64_t maxBytes = dataBytes + dataBytes / 255 + 1 + tableBytes + kHeaderBytes + 10 + 1 + 2;
    if (maxBytes > 0x7FFFFFFF) maxBytes = 0x7FFFFFFF;
    s->minFileBytes = int32_t(minBytes);
    s->maxFileBytes = int32_t(maxBytes);
}

void DoWritePrepare(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    int32_t need = int32_t(sizeof(lzw::LZWData)) + lzw::LZWTableBytes(false);
    if (s->colorMode == kModeBitmap && s->imageWidth > 0) need += s->imageWidth;
    s->memoryRequest = need;
    s->pixels = nullptr;
}

void DoWriteStart(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    g.encoderStarted = 0;
    g.rowsDone = 0;
    g.file = FastOpen(FormatFileRefNum(s), kFastWrite);
    if (!g.file) {
        g.result = resultNoMemory;
        return;
    }
    if (!ValidateInfo(g)) return;
    WriteHeader(g);
    if (g.result != noErr) return;

    const bool bitmap = s->colorMode == kModeBitmap;
    g.writeRowBytes = bitmap ? ((g.writeWidth + 15) / 8) & ~1 : g.writeWidth;
    if (OSErr err = fmtcommon::AllocateBuffers(s, g.buffers, g.writeRowBytes, 0, 0)) {
        g.result = err;
        return;
    }
    g.rowsPerBuffer = g.buffers.rowsPerChunk;
    if (bitmap) {
        g.rowCharacters = reinterpret_cast<uint8_t *>(NewPtr(g.writeWidth));
        if (!g.rowCharacters) {
            g.result = MemError() != noErr ? MemError() : resultNoMemory;
            return;
        }
    }
    g.lzw = reinterpret_cast<lzw::LZWData *>(NewPtrClear(sizeof(lzw::LZWData)));
    OSErr err = g.lzw ? lzw::AllocateLZW(*g.lzw, false) : MemError();
    if (err != noErr || !g.lzw) {
        ReleaseCodec(g);
        g.result = err != noErr ? err : resultNoMemory;
        return;
    }
    lzw::PackerStart(g.packer, EmitBlock, &g);
    const int dataSize = g.bitsPerPixel < 2 ? 2 : g.bitsPerPixel;
    g.result = lzw::LZWCompressStart(*g.lzw, dataSize, true, 0, lzw::PutCodeword, &g.packer);
    if (g.result != noErr) return;
    g.encoderStarted = 1;

    s->firstPlane = 0;
    s->lastPlane = 0;
    s->columnStride = 1;
    s->rowStride = g.writeRowBytes;
    s->planeStride = 0;
    s->planeMap[0] = 0;
    NextBand(g, 0);
}

void DoWriteContinue(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (!g.encoderStarted || !g.buffers.pixel || RectIsEmpty(s->pixelRect)) {
        s->pixels = nullptr;
        return;
    }
    Rebind(g);
    const Rect band = s->pixelRect;
    const bool bitmap = s->colorMode == kModeBitmap;
    const int32_t width = g.writeWidth;
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i) identity = g.characterOf[i] == i;
    uint8_t *row = g.buffers.pixel;
    for (int32_t y = band.top; y < band.bottom; ++y, row += g.writeRowBytes) {
        if (Aborted(g)) return;
        if (bitmap) {
            // Each bit is one character, most significant first: 1 is black, entry 1.
            uint8_t *c = g.rowCharacters;
            for (int32_t x = 0; x < width; ++x) c[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            lzw::LZWCompress(*g.lzw, c, width);
        } else {
            if (!identity)
                for (int32_t x = 0; x < width; ++x) row[x] = g.characterOf[row[x]];
            lzw::LZWCompress(*g.lzw, row, width);
        }
        if (g.result != noErr) return;
        ++g.rowsDone;
        if (s->progressProc) s->progressProc(g.rowsDone, g.writeHeight);
    }
    NextBand(g, band.bottom);
}

void DoWriteFinish(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    Rebind(g);
    // The end of the data and the trailer only after every row went in: a
    // failed write leaves no file that looks whole.
    if (g.encoderStarted && g.result == noErr && g.rowsDone == g.writeHeight) {
        lzw::LZWCompressEnd(*g.lzw);
        lzw::PackerFlush(g.packer);
        const uint8_t trailer[2] = {0, kTrailer};
        fmtcommon::writeCount(File(g), trailer, 2, g.result);
        int32_t end = 0;
        if (g.result == noErr) g.result = FastGetPosition(g.file, &end);
        // The revert information now describes the file written, so that a
        // revert reads it without scanning again.
        if (g.result == noErr && fmtcommon::RevertInfoSize(s) >= int32_t(sizeof(GIFInfo))) {
            GIFInfo info;
            std::memcpy(&info, *s->revertInfo, sizeof info);
            info.fileLength = end;
            std::memcpy(*s->revertInfo, &info, sizeof info);
        }
    }
    s->pixels = nullptr;
    fmtcommon::ReleaseBuffers(s, g.buffers);
    if (g.rowCharacters) DisposePtr(reinterpret_cast<Ptr>(g.rowCharacters));
    g.rowCharacters = nullptr;
    ReleaseCodec(g);
    g.encoderStarted = 0;
    if (g.file) {
        OSErr err = FastClose(g.file);
        if (g.result == noErr && err != noErr) g.result = err;
    }
    g.file = nullptr;
}

}  // namespace gif
