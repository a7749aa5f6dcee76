// Reading GIF files: the image description for the host, then every image
// of the file decoded onto the logical screen band by band, after a
// background pass when the images leave parts of the screen uncovered.
// Each image is clipped to the screen; an indexed document takes its
// indices as they are, an RGB one the colours of each image's own table.
#include <cstring>

#include "GIFFormat.h"
#include "protocol/FilterRecord.h"
#include "ridedu/memory/Memory.h"

namespace gif {

namespace {

constexpr int32_t kPassStart[5] = {0, 0, 4, 2, 1};
constexpr int32_t kPassStep[5] = {0, 8, 8, 4, 2};

// ---------------------------------------------------------------------------
// Image data: the bytes of the data sub-blocks, which the decoder unpacks.

// Reads the next data sub-block's bytes into `into` (room for 255) and
// answers how many. 0 when the zero-length block that ends the data has
// been read, or the file ends or fails.
int32_t NextDataBlock(GIFGlobals &g, uint8_t *into)
{
    if (g.dataEnded) return 0;
    uint8_t length = 0;
    int32_t n = 1;
    OSErr err = FastRead(g.file, &n, &length);
    if (err != noErr || n != 1 || length == 0) {
        g.dataEnded = 1;
        if (err != noErr && err != eofErr && g.result == noErr) g.result = err;
        return 0;
    }
    n = length;
    err = FastRead(g.file, &n, into);
    if (err != noErr) {
        g.dataEnded = 1;
        if (err != eofErr && g.result == noErr) g.result = err;
        if (n <= 0) return 0;
    }
    return n;
}

// The decoder's source of code bytes: one sub-block at a time. Data that
// ends before the decoder has its end code is a damaged file; the image
// then decodes as index 0.
int32_t GetDataBytes(void *refCon, uint8_t *buffer, int32_t capacity)
{
    GIFGlobals &g = *static_cast<GIFGlobals *>(refCon);
    const int32_t n = capacity >= 255 ? NextDataBlock(g, buffer) : 0;
    if (n == 0 && g.result == noErr) g.result = resultUnreadable;
    return n;
}

// Skips what is left of the current image's data, through its zero-length
// block. A file that ends first has simply lost its trailer.
void SkipRestOfData(GIFGlobals &g)
{
    while (NextDataBlock(g, g.block) > 0) {
    }
}

bool Aborted(GIFGlobals &g)
{
    if (g.stuff->abortProc && g.stuff->abortProc()) {
        g.result = resultUserStopped;
        return true;
    }
    return false;
}

void Progress(GIFGlobals &g)
{
    if (g.stuff->progressProc) g.stuff->progressProc(g.rowsDone, g.totalRows);
}

// ---------------------------------------------------------------------------
// Images

void EndImage(GIFGlobals &g)
{
    if (lzw::LZWExpandEnd(*g.lzw) != 0 && g.result == noErr) g.result = resultUnreadable;
    // Rows below the screen were never decoded.
    if (g.pass == 0 && g.imageRow < g.height) g.rowsDone += g.height - g.imageRow;
    SkipRestOfData(g);
    g.state = stateScanning;
}

// One image row into `row`: its columns inside the screen, as indices or
// as colours of the image's table; the rest decoded and dropped.
void DecodeRow(GIFGlobals &g, uint8_t *row)
{
    const int32_t visible = g.visibleColumns;
    if (row && visible > 0) {
        if (g.rgb) {
            // The indices go at the end of the row and are expanded forwards:
            // each is read before its three bytes can overwrite it.
            uint8_t *indices = row + 2 * visible;
            lzw::LZWExpand(*g.lzw, indices, visible);
            const uint8_t *table = g.imageTable;
            for (int32_t x = 0; x < visible; ++x) {
                const uint8_t *c = table + 3 * indices[x];
                row[3 * x] = c[0];
                row[3 * x + 1] = c[1];
                row[3 * x + 2] = c[2];
            }
        } else {
            lzw::LZWExpand(*g.lzw, row, visible);
        }
    } else if (visible > 0) {
        lzw::LZWExpand(*g.lzw, nullptr, visible);
    }
    if (g.width > visible) lzw::LZWExpand(*g.lzw, nullptr, g.width - (visible > 0 ? visible : 0));
}

// Reads the next image's descriptor, table and code size, or finds the
// end of the file. True when an image is ready to decode.
bool NextImage(GIFGlobals &g)
{
    fmtcommon::FormatFile f = File(g);
    for (;;) {
        if (Aborted(g)) return false;
        OSErr err = noErr;
        const uint8_t introducer = fmtcommon::readBYTE(f, err);
        if (err != noErr) {
            if (err != eofErr) g.result = err;
            g.state = stateDone;
            return false;
        }
        if (introducer == 0) continue;
        if (introducer == kExtensionIntroducer) {
            // Graphic control, comment, application and text blocks are not
            // shown.
            fmtcommon::readBYTE(f, err);
            g.dataEnded = 0;
            if (err == noErr) SkipRestOfData(g);
            continue;
        }
        if (introducer != kImageIntroducer) {
            g.state = stateDone;
            return false;
        }
        uint8_t d[9];
        fmtcommon::readCount(f, d, 9, err);
        const uint8_t packed = d[8];
        if (err == noErr && (packed & 0x80)) {
            const int32_t entries = 2 << (packed & 7);
            std::memset(g.imageTable, 0, sizeof g.imageTable);
            fmtcommon::readCount(f, g.imageTable, 3 * entries, err);
        } else {
            std::memcpy(g.imageTable, g.globalTable, sizeof g.imageTable);
        }
        const uint8_t dataSize = fmtcommon::readBYTE(f, err);
        if (err != noErr || dataSize < lzw::kMinDataSize || dataSize > lzw::kMaxDataSize) {
            g.result = err == noErr || err == eofErr ? resultUnreadable : err;
            g.state = stateDone;
            return false;
        }
        g.left = d[0] | d[1] << 8;
        g.top = d[2] | d[3] << 8;
        g.width = d[4] | d[5] << 8;
        g.height = d[6] | d[7] << 8;
        g.right = g.left + g.width;
        g.bottom = g.top + g.height;
        g.dataSize = dataSize;
        g.pass = (packed & 0x40) ? 1 : 0;
        g.imageRow = 0;
        // Only what lies on the screen is handed to the host.
        const int32_t columns = g.screenWidth - g.left, rows = g.screenHeight - g.top;
        g.visibleColumns = columns <= 0 ? 0 : columns < g.width ? columns : g.width;
        g.visibleRows = rows <= 0 ? 0 : rows < g.height ? rows : g.height;
        g.dataEnded = 0;
        lzw::LZWExpandStart(*g.lzw, dataSize, 0, GetDataBytes, &g);
        if (g.visibleColumns == 0 || g.visibleRows == 0) {
            // Nothing of it shows.
            g.rowsDone += g.height;
            SkipRestOfData(g);
            continue;
        }
        g.state = stateDecoding;
        return true;
    }
}

// Decodes the next band of the current image into the buffer and hands it
// to the host. False when the image has no rows left (it is then ended).
bool DecodeBand(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    uint8_t *buffer = g.buffers.pixel;
    if (g.pass == 0) {
        if (g.imageRow >= g.visibleRows) {
            EndImage(g);
            return false;
        }
        int32_t n = g.visibleRows - g.imageRow;
        if (n > g.rowsPerBuffer) n = g.rowsPerBuffer;
        for (int32_t r = 0; r < n; ++r) {
            if (Aborted(g)) return true;
            DecodeRow(g, buffer + size_t(r) * size_t(g.rowBytes));
            if (g.result != noErr) return true;
            ++g.rowsDone;
            Progress(g);
        }
        const int32_t y = g.top + g.imageRow;
        s->pixelRect = Rect{int16_t(y), int16_t(g.left), int16_t(y + n), int16_t(g.left + g.visibleColumns)};
        g.imageRow += n;
        return true;
    }
    // Interlaced: one row per call, in the four passes' order.
    for (;;) {
        if (g.pass > 4) {
            EndImage(g);
            return false;
        }
        if (g.imageRow >= g.height) {
            ++g.pass;
            if (g.pass <= 4) g.imageRow = kPassStart[g.pass];
            continue;
        }
        const int32_t y = g.imageRow;
        g.imageRow += kPassStep[g.pass];
        if (Aborted(g)) return true;
        const bool visible = y < g.visibleRows;
        DecodeRow(g, visible ? buffer : nullptr);
        if (g.result != noErr) return true;
        ++g.rowsDone;
        Progress(g);
        if (!visible) continue;
        s->pixelRect =
            Rect{int16_t(g.top + y), int16_t(g.left), int16_t(g.top + y + 1), int16_t(g.left + g.visibleColumns)};
        return true;
    }
}

void FillBackground(GIFGlobals &g)
{
    const size_t bytes = size_t(g.rowsPerBuffer) * size_t(g.rowBytes);
    uint8_t *p = g.buffers.pixel;
    if (!g.rgb) {
        std::memset(p, g.backgroundIndex, bytes);
        return;
    }
    const uint8_t *c = g.globalTable + 3 * g.backgroundIndex;
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
        p[i] = c[0];
        p[i + 1] = c[1];
        p[i + 2] = c[2];
    }
}

// The global table, or with none the one local table of an indexed file.
void LoadTables(GIFGlobals &g, const GIFInfo &info)
{
    FormatBlock *s = g.stuff;
    fmtcommon::FormatFile f = File(g);
    OSErr err = noErr;
    std::memset(g.globalTable, 0, sizeof g.globalTable);
    if (info.hasGlobalTable) {
        fmtcommon::SetFilePosition(f, info.globalTablePos, err);
        fmtcommon::readCount(f, g.globalTable, 3 << info.globalTableBits, err);
    } else if (info.localTablePos > 0 && !info.needsRGB) {
        // The image descriptor's packed byte just before the table gives its size.
        fmtcommon::SetFilePosition(f, int32_t(info.localTablePos) - 1, err);
        const uint8_t packed = fmtcommon::readBYTE(f, err);
        if (err == noErr && (packed & 0x80)) fmtcommon::readCount(f, g.globalTable, 3 << ((packed & 7) + 1), err);
    }
    if (err != noErr) {
        g.result = err == eofErr ? resultUnreadable : err;
        return;
    }
    for (int i = 0; i < 256; ++i) {
        s->redTable[i] = g.globalTable[3 * i];
        s->greenTable[i] = g.globalTable[3 * i + 1];
        s->blueTable[i] = g.globalTable[3 * i + 2];
    }
}

}  // namespace

void ReleaseCodec(GIFGlobals &g)
{
    if (!g.lzw) return;
    lzw::DeallocateLZW(*g.lzw);
    DisposePtr(reinterpret_cast<Ptr>(g.lzw));
    g.lzw = nullptr;
}

void DoReadPrepare(GIFGlobals &g)
{
    g.stuff->memoryRequest = int32_t(sizeof(lzw::LZWData)) + lzw::LZWTableBytes(true);
    g.stuff->pixels = nullptr;
}

void DoReadStart(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    g.state = stateDone;
    g.file = FastOpen(FormatFileRefNum(s), kFastRead);
    if (!g.file) {
        g.result = resultNoMemory;
        return;
    }
    bool created = false;
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(GIFInfo), &created)) {
        g.result = err;
        return;
    }
    int64_t fileLength = 0;
    if (OSErr err = fmtcommon::FileSize(s, fileLength)) {
        g.result = err;
        return;
    }
    // The revert information is copied out and back: the handle may move
    // while this module allocates.
    GIFInfo info;
    std::memcpy(&info, *s->revertInfo, sizeof info);
    if (created || fileLength > 0x7FFFFFFF || !InfoDescribes(info, int32_t(fileLength))) {
        ReadHeader(g, info);
        if (g.result != noErr) return;
        std::memcpy(*s->revertInfo, &info, sizeof info);
    }

    g.lzw = reinterpret_cast<lzw::LZWData *>(NewPtrClear(sizeof(lzw::LZWData)));
    OSErr err = g.lzw ? lzw::AllocateLZW(*g.lzw, true) : MemError();
    if (err != noErr || !g.lzw) {
        ReleaseCodec(g);
        g.result = err != noErr ? err : resultNoMemory;
        return;
    }

    g.screenWidth = info.screenWidth;
    g.screenHeight = info.screenHeight;
    g.rgb = info.needsRGB ? 1 : 0;
    g.composite = info.composite ? 1 : 0;
    g.backgroundIndex = int16_t(info.backgroundIndex & 0xFF);
    g.totalRows = info.totalRows;
    g.rowsDone = 0;
    const int16_t mode = g.rgb ? kModeRGBColor : kModeIndexedColor;
    if (!(s->acceptedModes & (1 << mode))) {
        g.result = resultUnsupported;
        return;
    }
    s->colorMode = mode;
    s->bitDepth = 8;
    s->planeCount = int16_t(g.rgb ? 3 : 1);
    s->imageWidth = int16_t(g.screenWidth);
    s->imageHeight = int16_t(g.screenHeight);
    if (info.aspectByte != 0) {
        s->horizontalRes = Fixed(72 << 16);
        s->verticalRes = Fixed((int64_t(72 << 16) * (info.aspectByte + 15)) >> 6);
    }
    g.rowBytes = g.screenWidth * (g.rgb ? 3 : 1);
    if (OSErr e = fmtcommon::AllocateBuffers(s, g.buffers, g.rowBytes, 0, 0)) {
        g.result = e;
        return;
    }
    g.rowsPerBuffer = g.buffers.rowsPerChunk;
    LoadTables(g, info);
    if (g.result != noErr) return;

    fmtcommon::SetFilePosition(File(g), info.firstBlockPos, g.result);
    if (g.result != noErr) return;
    s->firstPlane = 0;
    s->lastPlane = int16_t(g.rgb ? 2 : 0);
    s->columnStride = int16_t(g.rgb ? 3 : 1);
    s->rowStride = g.rowBytes;
    s->planeStride = g.rgb ? 1 : 0;
    for (int p = 0; p < 3; ++p) s->planeMap[p] = int16_t(p);
    s->pixelRect = Rect{0, 0, 0, 0};
    g.backgroundRow = 0;
    if (g.composite) {
        FillBackground(g);
        g.state = stateBackground;
    } else {
        g.state = stateScanning;
    }
}

void DoReadContinue(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    if (!g.buffers.pixel || !g.lzw) {
        s->pixels = nullptr;
        return;
    }
    s->pixels = g.buffers.pixel;
    if (Aborted(g)) return;
    // The globals may have moved since the last call.
    g.lzw->refCon = &g;
    for (;;) {
        switch (g.state) {
        case stateBackground:
            if (g.backgroundRow < g.screenHeight) {
                int32_t n = g.screenHeight - g.backgroundRow;
                if (n > g.rowsPerBuffer) n = g.rowsPerBuffer;
                s->pixelRect = Rect{int16_t(g.backgroundRow), 0, int16_t(g.backgroundRow + n), int16_t(g.screenWidth)};
                g.backgroundRow += n;
                g.rowsDone += n;
                Progress(g);
                return;
            }
            g.state = stateScanning;
            break;
        case stateScanning:
            if (!NextImage(g)) {
                if (g.result != noErr) return;
                g.state = stateDone;
            }
            break;
        case stateDecoding:
            if (DecodeBand(g)) return;
            if (g.result != noErr) return;
            break;
        default:
            s->pixels = nullptr;
            return;
        }
    }
}

void DoReadFinish(GIFGlobals &g)
{
    FormatBlock *s = g.stuff;
    s->pixels = nullptr;
    fmtcommon::ReleaseBuffers(s, g.buffers);
    ReleaseCodec(g);
    if (g.file) FastClose(g.file);
    g.file = nullptr;
    g.state = stateDone;
}

}  // namespace gif
