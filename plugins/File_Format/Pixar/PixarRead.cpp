// Reading Pixar files: the header (or the revert information kept from an
// earlier read), then the tiles in row-major order, each delivered in
// chunks of its rows, raw or decoded from packets.
#include <cstring>

#include "PixarFormat.h"
#include "protocol/FilterRecord.h"

namespace pixar {

namespace {

// Stores resultUnreadable only when no error is recorded yet, so an I/O error that Fill already
// put in g.result is kept. It always returns false, so bool helpers can end with `return
// Unreadable(g);`.
bool Unreadable(PixarGlobals &g)
{
    if (g.result == noErr) g.result = resultUnreadable;
    return false;
}

// Checks the image description and derives the tile counts; false when it
// cannot be a Pixar image.
bool DescriptionHolds(PixarGlobals &g)
{
    // A tile may not be larger than the image. Because tileHeight must be positive and no more
    // than height, zero or negative image sizes fail here too.
    if (g.tileHeight <= 0 || g.tileWidth <= 0 || g.tileHeight > g.height || g.tileWidth > g.width) return false;
    // At least one of the four low bits and no others, so channels is 1 to 4. That keeps a pixel
    // within the 8-byte buffer DecodeRow uses for 12-bit samples.
    if ((g.channelMask & 15) == 0 || (g.channelMask & ~15) != 0) return false;
    if (g.storage < 0 || g.storage > 3) return false;
    g.twelveBit = (g.storage & kStorage12Bit) != 0;
    g.encoded = (g.storage & kStorageRaw) == 0;
    // blockSize is a divisor in DecodeRow, so encoded tiles need it positive; raw tiles never use
    // it.
    if (g.encoded && g.blockSize <= 0) return false;
    // Rounded-up division done in 32 bits, e.g. height 3 with tileHeight 2 gives (2 + 3 - 1) / 2 =
    // 2 tile rows.
    g.tilesDown = int16_t((int32_t(g.tileHeight) + g.height - 1) / g.tileHeight);
    g.tilesAcross = int16_t((int32_t(g.tileWidth) + g.width - 1) / g.tileWidth);
    g.channels = int16_t(__builtin_popcount(unsigned(g.channelMask)));
    g.sampleBytes = g.twelveBit ? 2 : 1;
    // The whole tile table must lie inside the file, e.g. 2 x 3 tiles end at 512 + 48 = 560, so
    // OpenTile never reads an entry past the end.
    const int64_t tableEnd = kHeaderSize + 8 * int64_t(g.tilesDown) * g.tilesAcross;
    return tableEnd <= g.fileSize;
}

// Reads the magic and the seven fields at 416. Errors collect in err and are checked once after
// all reads; the value at offset 4 is not checked.
void ReadHeader(PixarGlobals &g)
{
    fmtcommon::FormatFile f = File(g);
    OSErr err = noErr;
    fmtcommon::SetFilePosition(f, 0, err);
    const uint32_t magic = fmtcommon::readDWORD(f, err);
    fmtcommon::SetFilePosition(f, kFieldsOffset, err);
    int16_t v[7];
    for (auto &x : v) x = int16_t(fmtcommon::readWORD(f, err));
    if (err != noErr || magic != kMagic) {
        Unreadable(g);
        return;
    }
    g.height = v[0];
    g.width = v[1];
    g.tileHeight = v[2];
    g.tileWidth = v[3];
    g.channelMask = v[4];
    g.storage = v[5];
    g.blockSize = v[6];
    if (!DescriptionHolds(g)) Unreadable(g);
}

// Needs revertInfo allocated with at least sizeof(PixarRevertInfo) bytes, as DoReadStart does. The
// be_int16/be_int32 fields store the values big-endian, and the reserved bytes are left as they
// are.
void KeepRevertInfo(PixarGlobals &g)
{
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
    r->fileSize = g.fileSize;
    r->twelveBit = g.twelveBit;
    r->encoded = g.encoded;
}

// Takes the description from revert information handed back by the host:
// only when it describes this very file, checked like a header.
bool TakeRevertInfo(PixarGlobals &g)
{
    const auto *r = reinterpret_cast<const PixarRevertInfo *>(*g.stuff->revertInfo);
    // The file size is the only link between the kept description and the file.
    if (r->fileSize != g.fileSize) return false;
    g.height = r->height;
    g.width = r->width;
    g.tileHeight = r->tileHeight;
    g.tileWidth = r->tileWidth;
    g.channelMask = r->channelMask;
    g.storage = r->storage;
    g.blockSize = r->blockSize;
    // The tile counts kept with the description must match those recomputed from its fields.
    return DescriptionHolds(g) && r->tilesDown == g.tilesDown && r->tilesAcross == g.tilesAcross;
}

// Buffered bytes of the current tile through FSRead; nothing past the
// tile's end.
bool Fill(PixarGlobals &g)
{
    // Reads on from the end of the last fill: right after the previous buffer, or at the SeekTo
    // target when SeekTo emptied it. The read is at most fileLength bytes and stops at tileEnd. It
    // returns false at the tile's end without setting a result, so Take reports resultUnreadable.
    const int64_t at = g.bufferStart + g.bufferFill;
    int64_t want = g.tileEnd - at;
    if (want <= 0) return false;
    if (want > g.buffers.fileLength) want = g.buffers.fileLength;
    fmtcommon::FormatFile f = File(g);
    OSErr err = noErr;
    fmtcommon::SetFilePosition(f, at, err);
    fmtcommon::readCount(f, g.buffers.file, int32_t(want), err);
    if (err != noErr) {
        // End of file is left for Unreadable to turn into resultUnreadable; other errors are kept
        // as they are.
        if (err != eofErr) g.result = err;
        return false;
    }
    g.bufferStart = at;
    g.bufferFill = int32_t(want);
    g.bufferCursor = 0;
    return true;
}

// Absolute file offset of the next byte to be taken; DecodeRow's block rules use it.
int64_t Position(const PixarGlobals &g) { return g.bufferStart + g.bufferCursor; }

// Copies `n` bytes of the tile (or skips them when `out` is null).
bool Take(PixarGlobals &g, uint8_t *out, int64_t n)
{
    while (n > 0) {
        // A refill happens only when the buffer is used up, so a request longer than the buffer is
        // served in several fills.
        if (g.bufferCursor == g.bufferFill && !Fill(g)) return Unreadable(g);
        int64_t k = g.bufferFill - g.bufferCursor;
        if (k > n) k = n;
        if (out) {
            std::memcpy(out, g.buffers.file + g.bufferCursor, size_t(k));
            out += k;
        }
        g.bufferCursor += int32_t(k);
        n -= k;
    }
    return true;
}

bool SeekTo(PixarGlobals &g, int64_t position)
{
    // Only positions inside the current tile are allowed, its end included.
    if (position < g.tileStart || position > g.tileEnd) return Unreadable(g);
    // A target inside the buffered bytes just moves the cursor; the end of the buffer leaves
    // cursor == fill, so the next Take refills. Any other target empties the buffer, so Fill
    // starts reading there.
    if (position >= g.bufferStart && position <= g.bufferStart + g.bufferFill) {
        g.bufferCursor = int32_t(position - g.bufferStart);
    } else {
        g.bufferStart = position;
        g.bufferFill = g.bufferCursor = 0;
    }
    return true;
}

bool TakeWord(PixarGlobals &g, uint16_t &v)
{
    uint8_t b[2];
    if (!Take(g, b, 2)) return false;
    // Samples and packet headers are big-endian.
    v = uint16_t(b[0] << 8 | b[1]);
    return true;
}

// Decodes one row of `rowBytes` bytes from packets.
bool DecodeRow(PixarGlobals &g, uint8_t *row, int32_t rowBytes)
{
    // c is the bytes per pixel. Each packet starts with a word whose top 4 bits are the type and
    // whose low 12 bits hold the count minus one, so 1 to 4096. Every packet is checked against
    // the bytes left in the row before it writes.
    const int32_t c = g.channels * g.sampleBytes;
    const int32_t b = g.sampleBytes;
    const int32_t bs = g.blockSize;
    int32_t produced = 0;
    uint8_t pixel[8];
    while (produced < rowBytes) {
        // A packet header never starts on the last byte of a block; that byte is skipped. Blocks
        // are counted from the file start, e.g. with bs 16 the position 559 has 559 % 16 = 15 and
        // moves to 560.
        if (Position(g) % bs == bs - 1 && !Take(g, nullptr, 1)) return false;
        uint16_t header;
        if (!TakeWord(g, header)) return false;
        const int type = header >> 12;
        const int32_t n = (header & 4095) + 1;
        switch (type) {
        case 0: {
            const int64_t p = Position(g);
            // Type 0 jumps to the next block boundary, e.g. with bs 16 a position of 541 becomes
            // (541 + 15) / 16 * 16 = 544. At a boundary it stays where it is.
            if (!SeekTo(g, (p + bs - 1) / bs * bs)) return false;
            break;
        }
        case 1:
            // Type 1 holds n literal pixels.
            if (int64_t(n) * c > rowBytes - produced) return Unreadable(g);
            if (!Take(g, row + produced, int64_t(n) * c)) return false;
            produced += n * c;
            break;
        case 2:
        case 4: {
            // Runs: a count, then a pixel (type 4: all but the shared last
            // sample, which comes first) that appears count + 1 times.
            uint8_t shared[2] = {0, 0};
            if (type == 4 && !Take(g, shared, b)) return false;
            for (int32_t k = 0; k < n; ++k) {
                uint32_t f = 0;
                if (b == 2) {
                    uint16_t w;
                    if (!TakeWord(g, w)) return false;
                    f = w;
                } else {
                    uint8_t one;
                    if (!Take(g, &one, 1)) return false;
                    f = one;
                }
                const int32_t own = type == 4 ? c - b : c;
                if (!Take(g, pixel, own)) return false;
                if (type == 4) std::memcpy(pixel + own, shared, size_t(b));
                // Checked before expanding, so a count like 200 in a 2-pixel row is refused
                // instead of written past the row.
                if ((int64_t(f) + 1) * c > rowBytes - produced) return Unreadable(g);
                for (uint32_t r = 0; r <= f; ++r) {
                    std::memcpy(row + produced, pixel, size_t(c));
                    produced += c;
                }
            }
            break;
        }
        case 3: {
            uint8_t shared[2] = {0, 0};
            // Type 3: one shared last sample, then n pixels that each lack it. With 4 channels,
            // shared 99 and the bytes 1 2 3, the pixel becomes 1 2 3 99.
            if (!Take(g, shared, b)) return false;
            if (int64_t(n) * c > rowBytes - produced) return Unreadable(g);
            for (int32_t k = 0; k < n; ++k) {
                if (!Take(g, row + produced, c - b)) return false;
                // With one channel, c - b is 0: every pixel is just the shared sample.
                std::memcpy(row + produced + c - b, shared, size_t(b));
                produced += c;
            }
            break;
        }
        default:
            return Unreadable(g);
        }
    }
    return true;
}

int32_t TileWidthAt(const PixarGlobals &g, int32_t column)
{
    const int32_t left = column * g.tileWidth;
    // Clips the last tile column to the image, e.g. width 5, tileWidth 2, column 2: left 4, so 1
    // pixel.
    return g.width - left < g.tileWidth ? g.width - left : g.tileWidth;
}

int32_t TileHeightAt(const PixarGlobals &g, int32_t row)
{
    const int32_t top = row * g.tileHeight;
    return g.height - top < g.tileHeight ? g.height - top : g.tileHeight;
}

// Reads the table entry of the current tile and positions at its data.
bool OpenTile(PixarGlobals &g)
{
    fmtcommon::FormatFile f = File(g);
    OSErr err = noErr;
    // Entries are 8 bytes in row-major order from 512, e.g. tile row 1, column 2 of 3 across sits
    // at 512 + 8 * 5 = 552.
    const int64_t entry = kHeaderSize + 8 * (int64_t(g.tileRow) * g.tilesAcross + g.tileColumn);
    fmtcommon::SetFilePosition(f, entry, err);
    const uint32_t offset = fmtcommon::readDWORD(f, err);
    const uint32_t length = fmtcommon::readDWORD(f, err);
    if (err != noErr) return Unreadable(g);
    // Checked in 64 bits, so an offset plus a length that overflows 32 bits is still caught;
    // tileEnd therefore never passes the file's end.
    if (int64_t(offset) + int64_t(length) > g.fileSize) return Unreadable(g);
    g.tileStart = offset;
    g.tileEnd = int64_t(offset) + length;
    g.bufferStart = offset;
    g.bufferFill = g.bufferCursor = 0;
    g.rowInTile = 0;
    g.tileClipped = 0;
    // Only raw tiles have a known size. A length below the full size is accepted only if it holds
    // the rows clipped to the image, e.g. RGB 2 x 2 tiles with a 1 x 1 corner tile need 12 bytes,
    // or at least 3. Inner tiles have clipped equal to full, so any shortfall fails. Encoded tiles
    // are bounded by DecodeRow and Take instead.
    if (!g.encoded) {
        const int64_t c = g.channels * g.sampleBytes;
        const int64_t full = c * g.tileWidth * g.tileHeight;
        const int64_t clipped = c * TileWidthAt(g, g.tileColumn) * TileHeightAt(g, g.tileRow);
        if (length < full) {
            if (length < clipped) return Unreadable(g);
            g.tileClipped = 1;
        }
    }
    g.tileOpen = 1;
    return true;
}

} // namespace

void DoReadPrepare(PixarGlobals &g) { g.stuff->memoryRequest = 0; }

void DoReadStart(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    g.tileOpen = 0;
    g.tileRow = g.tileColumn = 0;
    g.progressDone = 0;
    int64_t size = 0;
    // Offsets and lengths in the file are 32-bit, and fileSize is kept in an int32_t.
    if (fmtcommon::FileSize(s, size) != noErr || size < kHeaderSize || size > 0x7FFFFFFF) {
        g.result = resultUnreadable;
        return;
    }
    g.fileSize = int32_t(size);
    bool created = false;
    if (OSErr err = fmtcommon::AllocateRevertInfo(s, sizeof(PixarRevertInfo), &created)) {
        g.result = err;
        return;
    }
    // Fresh revert information, or kept information that does not match this file, sends the read
    // to the header, whose description is then kept.
    if (created || !TakeRevertInfo(g)) {
        ReadHeader(g);
        if (g.result != noErr) return;
        KeepRevertInfo(g);
    }

    // 3 or 4 channels read as RGB, 1 or 2 as greyscale, with the last channel as an extra plane.
    const int16_t mode = g.channels > 2 ? kModeRGBColor : kModeGrayScale;
    if (!(s->acceptedModes & (1 << mode))) {
        g.result = resultUnsupported;
        return;
    }
    s->colorMode = mode;
    s->imageHeight = g.height;
    s->imageWidth = g.width;
    s->bitDepth = 8;
    s->firstPlane = 0;
    s->lastPlane = int16_t(g.channels - 1);
    s->columnStride = g.channels;
    s->planeStride = 1;
    // Each chunk lies inside one tile, so a row of pixels needs room only for tileWidth pixels.
    g.rowStride = g.channels * g.tileWidth;
    s->rowStride = g.rowStride;

    // One stored row of samples: tileWidth pixels at 1 or 2 bytes a sample.
    const int64_t fileRow = int64_t(g.channels) * g.sampleBytes * g.tileWidth;
    if (OSErr err = fmtcommon::AllocateBuffers(s, g.buffers, g.rowStride, fmtcommon::kFileBufferBytes, fileRow)) {
        g.result = err;
        return;
    }
    // About 64 KiB of pixels a chunk, but at least one row, and no more than a tile's height or
    // the buffer allows.
    int32_t rows = 65536 / g.rowStride;
    if (rows < 1) rows = 1;
    if (rows > g.tileHeight) rows = g.tileHeight;
    if (rows > g.buffers.rowsPerChunk) rows = g.buffers.rowsPerChunk;
    g.rowsPerChunk = rows;
    // Each image row is delivered once for every tile column.
    g.progressTotal = int32_t(g.height) * g.tilesAcross;
}

void DoReadContinue(PixarGlobals &g)
{
    FormatBlock *s = g.stuff;
    // A null pixels pointer tells the host the read has ended.
    if (!g.buffers.pixel || g.tileRow >= g.tilesDown) {
        s->pixels = nullptr;
        return;
    }
    if (!g.tileOpen && !OpenTile(g)) return;
    const int32_t tileRows = TileHeightAt(g, g.tileRow);
    const int32_t cols = TileWidthAt(g, g.tileColumn);
    const int32_t top = g.tileRow * g.tileHeight + g.rowInTile;
    const int32_t left = g.tileColumn * g.tileWidth;
    const int32_t rowsLeft = tileRows - g.rowInTile;
    g.chunkRows = rowsLeft < g.rowsPerChunk ? rowsLeft : g.rowsPerChunk;
    // The whole buffer is cleared, so bytes right of cols in each row are zero.
    std::memset(g.buffers.pixel, 0, size_t(g.rowsPerChunk) * size_t(g.rowStride));
    s->pixels = g.buffers.pixel;
    s->pixelRect = Rect{int16_t(top), int16_t(left), int16_t(top + g.chunkRows), int16_t(left + cols)};

    const int32_t c = g.channels * g.sampleBytes;
    // A full tile stores tileWidth pixels a row, and only cols of them are kept. A clipped tile
    // stores just cols.
    const int32_t storedCols = g.tileClipped ? cols : g.tileWidth;
    uint8_t *samples = g.buffers.plane;
    for (int32_t r = 0; r < g.chunkRows; ++r) {
        if (s->abortProc && s->abortProc()) {
            g.result = resultUserStopped;
            return;
        }
        const int32_t rowBytes = c * storedCols;
        const bool ok = g.encoded ? DecodeRow(g, samples, rowBytes) : Take(g, samples, rowBytes);
        if (!ok) return;
        uint8_t *out = g.buffers.pixel + size_t(r) * size_t(g.rowStride);
        const int32_t n = cols * g.channels;
        if (g.twelveBit) {
            // Pairs of bytes become one 8-bit value each through MapData, written to out.
            for (int32_t i = 0; i < n; ++i) out[i] = MapData(uint16_t(samples[2 * i] << 8 | samples[2 * i + 1]));
        } else {
            std::memcpy(out, samples, size_t(n));
        }
        ++g.progressDone;
        if (s->progressProc) s->progressProc(g.progressDone, g.progressTotal);
    }
    g.rowInTile += g.chunkRows;
    // After a tile's last row, the walk moves to the next tile column, then wraps to the next tile
    // row.
    if (g.rowInTile >= tileRows) {
        g.tileOpen = 0;
        if (++g.tileColumn >= g.tilesAcross) {
            g.tileColumn = 0;
            ++g.tileRow;
        }
    }
}

void DoReadFinish(PixarGlobals &g)
{
    // The buffers are released even after an error.
    g.stuff->pixels = nullptr;
    fmtcommon::ReleaseBuffers(g.stuff, g.buffers);
    g.tileOpen = 0;
}

}  // namespace pixar
