// Writing Pixar files: one raw tile of 8-bit samples covering the whole
// image, after a header and tile table padded to 1024 bytes; the file is
// padded with zeros to a multiple of 1024 bytes.
#include <cstring>

#include "PixarFormat.h"
#include "protocol/FilterRecord.h"

namespace pixar {

namespace {

// One byte a sample, as written.
int64_t PixelBytes(const PixarGlobals &g) { return int64_t(g.channels) * g.height * g.width; }

int64_t PaddedFileSize(const PixarGlobals &g)
{
    const int64_t end = kWrittenDataOffset + PixelBytes(g);
    // Rounded up to a whole block, e.g. 7 x 5 RGB: 1024 + 105 = 1129 becomes 2048.
    return (end + kWrittenBlockSize - 1) / kWrittenBlockSize * kWrittenBlockSize;
}

// The written layout: greyscale with up to one extra channel, RGB with up
// to one; one tile of the whole image, raw 8-bit samples.
bool ValidateInfo(PixarGlobals &g)
{
    const FormatBlock *s = g.stuff;
    int16_t most = 0, least = 0;
    // Greyscale takes 1 or 2 channels, RGB 3 or 4; planes beyond that number are not written.
    if (s->colorMode == kModeGrayScale) {
        most = 2;
        least = 1;
    } else if (s->colorMode == kModeRGBColor) {
        most = 4;
        least = 3;
    }
    if (most == 0 || s->planeCount < least || s->imageHeight <= 0 || s->imageWidth <= 0 || s->bitDepth != 8) {
        g.result = resultUnsupported;
        return false;
    }
    g.channels = s->planeCount < most ? s->planeCount : most;
    g.height = g.tileHeight = s->imageHeight;
    g.width = g.tileWidth = s->imageWidth;
    g.tilesDown = g.tilesAcross = 1;
    // Sets the top bits of the mask, one per channel, in the reader's 8 4 2 1 order. For 1 to 4
    // channels this gives 8, 12, 14 and 15.
    g.channelMask = int16_t((240 >> g.channels) & 15);
    g.storage = kStorageRaw;
    g.blockSize = kWrittenBlockSize;
    g.twelveBit = 0;
    g.encoded = 0;
    g.sampleBytes = 1;
    // Offsets and lengths in the file are 32-bit.
    if (PaddedFileSize(g) > 0x7FFFFFFF) {
        g.result = resultUnsupported;
        return false;
    }
    return true;
}

void KeepRevertInfo(PixarGlobals &g, int32_t fileSize)
{
    // A revert block smaller than the structure is left as it is.
    if (fmtcommon::RevertInfoSize(g.stuff) < int32_t(sizeof(PixarRevertInfo))) return;
    auto *r = reinterpret_cast<PixarRevertInfo *>(*g.stuff->revertInfo);
    r->height = g.height;
    r->width = g.width;
    r->tileHeight = g.tileHeight;
    r->tileWidth = g.tileWidth;
    r->tilesDown = g.tilesDown;
    r->tilesAcross = g.tilesAcross;
    r->channelMask = g.channelMask;
    r->storage = g.storage;
    r->blockSize = g.blockSize;
    r->fileSize = fileSize;
    r->twelveBit = 0;
    r->encoded = 0;
}

void WriteHeader(PixarGlobals &g)
{
    fmtcommon::FormatFile f = File(g);
    // Every write reports into g.result.
    OSErr &err = g.result;
    fmtcommon::SetFilePosition(f, 0, err);
    fmtcommon::writeDWORD(f, kMagic, err);
    fmtcommon::writeWORD(f, 1, err);
    // The byte counts are 4 + 2 + 410 = 416, where the fields start. The 7 fields end at 430; 82
    // zeros reach the table at 512.
    writeZEROS(f, 410, err);
    const int16_t fields[7] = {g.height, g.width, g.tileHeight, g.tileWidth, g.channelMask, g.storage, g.blockSize};
    for (int16_t v : fields) fmtcommon::writeWORD(f, uint16_t(v), err);
    writeZEROS(f, 82, err);
    fmtcommon::writeDWORD(f, uint32_t(kWrittenDataOffset), err);
    fmtcommon::writeDWORD(f, uint32_t(PixelBytes(g)), err);
    // One table entry (8 bytes) plus 504 zeros reaches 1024, where DoWriteContinue's rows follow.
    writeZEROS(f, 504, err);
}

void NextChunk(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    const int32_t left = g.height - g.rowsWritten;
    if (left <= 0) {
        s->pixels = nullptr;
        g.chunkRows = 0;
        // writeComplete tells DoWriteFinish that every row reached the file.
        g.writeComplete = 1;
        return;
    }
    g.chunkRows = left < g.rowsPerChunk ? left : g.rowsPerChunk;
    s->pixels = g.buffers.pixel;
    s->pixelRect = Rect{int16_t(g.rowsWritten), 0, int16_t(g.rowsWritten + g.chunkRows), g.width};
}

} // namespace

void writeZEROS(const fmtcommon::FormatFile &f, int64_t count, OSErr &result)
{
    static const uint8_t zeros[1024] = {};
    while (count > 0 && result == noErr) {
        // Written in pieces of up to 1024 bytes; it stops at the first error.
        const int32_t n = count < int64_t(sizeof zeros) ? int32_t(count) : int32_t(sizeof zeros);
        fmtcommon::writeCount(f, zeros, n, result);
        count -= n;
    }
}

void DoOptionsStart(PixarGlobals &g)
{
    if (!ValidateInfo(g)) return;
    // Revert space is requested as soon as the options are checked.
    g.result = fmtcommon::AllocateRevertInfo(g.stuff, sizeof(PixarRevertInfo));
}

void DoEstimatePrepare(PixarGlobals &g)
{
    g.stuff->memoryRequest = 0;
    g.stuff->pixels = nullptr;
}

void DoEstimateStart(PixarGlobals &g)
{
    g.stuff->pixels = nullptr;
    ValidateInfo(g);
}

void DoEstimateFinish(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    if (g.result != noErr || !ValidateInfo(g)) return;
    // The padding is part of the file: the estimate is its exact size.
    s->minFileBytes = s->maxFileBytes = int32_t(PaddedFileSize(g));
}

void DoWritePrepare(PixarGlobals &g)
{
    g.stuff->memoryRequest = 0;
    g.stuff->pixels = nullptr;
}

void DoWriteStart(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    g.writeComplete = 0;
    g.rowsWritten = 0;
    // Order matters: the header leaves the file position at 1024, where the first row goes.
    if (!ValidateInfo(g)) return;
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(PixarRevertInfo))) {
        g.result = err;
        return;
    }
    KeepRevertInfo(g, int32_t(PaddedFileSize(g)));
    WriteHeader(g);
    if (g.result != noErr) return;
    g.rowStride = g.channels * g.width;
    if (OSErr err = fmtcommon::AllocateBuffers(s, g.buffers, g.rowStride, 0, 0)) {
        g.result = err;
        return;
    }
    // At least one row a chunk, however wide.
    int32_t rows = 65536 / g.rowStride;
    if (rows < 1) rows = 1;
    if (rows > g.height) rows = g.height;
    if (rows > g.buffers.rowsPerChunk) rows = g.buffers.rowsPerChunk;
    g.rowsPerChunk = rows;
    s->firstPlane = 0;
    s->lastPlane = int16_t(g.channels - 1);
    s->columnStride = g.channels;
    s->planeStride = 1;
    s->rowStride = g.rowStride;
    // Plane p of the host goes to sample p of each pixel.
    for (int p = 0; p < g.channels; ++p) s->planeMap[p] = int16_t(p);
    NextChunk(g);
}

void DoWriteContinue(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (g.chunkRows <= 0 || !g.buffers.pixel) {
        s->pixels = nullptr;
        return;
    }
    for (int32_t r = 0; r < g.chunkRows; ++r) {
        if (s->abortProc && s->abortProc()) {
            g.result = resultUserStopped;
            return;
        }
        // Rows are written in order right after the previous ones.
        fmtcommon::writeCount(File(g), g.buffers.pixel + size_t(r) * size_t(g.rowStride), g.rowStride, g.result);
        if (g.result != noErr) return;
        if (s->progressProc) s->progressProc(g.rowsWritten + r + 1, g.height);
    }
    g.rowsWritten += g.chunkRows;
    NextChunk(g);
}

void DoWriteFinish(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    fmtcommon::ReleaseBuffers(s, g.buffers);
    // Padding is added only when every row was written without error.
    if (g.result == noErr && g.writeComplete) {
        const int64_t end = kWrittenDataOffset + PixelBytes(g);
        writeZEROS(File(g), PaddedFileSize(g) - end, g.result);
    }
    g.writeComplete = 0;
}

}  // namespace pixar
