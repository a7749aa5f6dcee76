// Reading the texture: a native document's header, its three skipped
// sections, then the first channel, raw or as PackBits rows. Every size is
// checked against its bounds and against the bytes the file still holds
// before anything is allocated for it, so a short or damaged file costs no
// more memory than its data could fill.
#include "GT_Texture.h"

#include "PackBits.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"

// ---- GT_tile ----

void GT_tile::Free()
{
    if (pixels) DisposePtr(reinterpret_cast<Ptr>(pixels));
    pixels = nullptr;
    width = height = 0;
    rowBytes = 0;
}

// ---- GT_istream ----

GT_istream::GT_istream(const FSSpec &fileSpec)
{
    int16_t refNum = 0;
    if (FSpOpenDF(&fileSpec, fsRdPerm, &refNum) == noErr) refNum_ = refNum;
}

GT_istream::~GT_istream() { Close(); }

void GT_istream::Close()
{
    if (refNum_) FSClose(refNum_);
    refNum_ = 0;
}

int GT_istream::ReadBytes(void *buffer, int64_t count)
{
    if (!refNum_ || count < 0) return 0;
    if (count == 0) return 1;
    int64_t mark = 0;
    if (GetFPos64(refNum_, &mark) != noErr) return 0;
    int64_t got = count;
    const OSErr err = FSRead64(refNum_, mark, &got, buffer);
    return err == noErr && got == count ? 1 : 0;
}

bool GT_istream::ReadUint8(uint8_t &value) { return ReadBytes(&value, 1) == 1; }

bool GT_istream::ReadUint16(uint16_t &value)
{
    uint8_t b[2];
    if (ReadBytes(b, 2) != 1) return false;
    value = uint16_t(b[0] << 8 | b[1]);
    return true;
}

bool GT_istream::ReadUint32(uint32_t &value)
{
    uint8_t b[4];
    if (ReadBytes(b, 4) != 1) return false;
    value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

// The signed values: the unsigned ones reinterpreted.
template <typename Signed, typename Unsigned>
static bool GT_ReadSigned(GT_istream &in, bool (GT_istream::*read)(Unsigned &), Signed &value)
{
    Unsigned v = 0;
    if (!(in.*read)(v)) return false;
    value = Signed(v);
    return true;
}

bool GT_istream::ReadSint8(int8_t &value) { return GT_ReadSigned(*this, &GT_istream::ReadUint8, value); }
bool GT_istream::ReadSint16(int16_t &value) { return GT_ReadSigned(*this, &GT_istream::ReadUint16, value); }
bool GT_istream::ReadSint32(int32_t &value) { return GT_ReadSigned(*this, &GT_istream::ReadUint32, value); }

bool GT_istream::Skip(int64_t count)
{
    if (!refNum_ || count < 0) return false;
    return SetFPos64(refNum_, fsFromMark, count) == noErr;
}

int64_t GT_istream::Remaining() const
{
    int64_t eof = 0, mark = 0;
    if (!refNum_ || GetEOF64(refNum_, &eof) != noErr || GetFPos64(refNum_, &mark) != noErr) return 0;
    return eof > mark ? eof - mark : 0;
}

// ---- Reading ----

namespace {

struct GT_header {
    uint16_t channels;
    uint32_t rows, columns;
    uint16_t depth, mode;
};

bool GT_SideInRange(uint32_t side) { return side >= 1 && side <= uint32_t(kGTMaxSide); }

// Frees a block from NewPtr when it goes out of scope.
struct GT_block {
    Ptr p = nullptr;
    ~GT_block()
    {
        if (p) DisposePtr(p);
    }
};

// The first channel as PackBits rows. The mark is at the first channel's
// byte counts; after them come the other channels' counts (skipped), then
// the first channel's rows, each decoded from exactly its own count of
// bytes to exactly the width.
int16_t GT_ReadRLETile(GT_istream &in, uint16_t channels, GT_tile &texture)
{
    const int64_t rows = texture.height, width = texture.width;
    if (in.Remaining() < 2 * rows) return kGTLoadAlertID;
    GT_block countBlock;
    countBlock.p = NewPtr(Size(2 * rows));
    if (!countBlock.p) return resultNoMemory;
    auto *counts = reinterpret_cast<uint8_t *>(countBlock.p);
    if (in.ReadBytes(counts, 2 * rows) != 1) return kGTLoadAlertID;
    // The other channels' counts: up to 2 x 30000 x 65534 bytes, past 2^31.
    if (!in.Skip(2 * rows * (int64_t(channels) - 1))) return kGTLoadAlertID;

    // Before the texture is allocated: the rows' bytes must be in the file,
    // and a row needs two bytes for every 128 pixels it fills at the least.
    const int64_t least = 2 * ((width + 127) / 128);
    int64_t total = 0, longest = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t count = counts[2 * r] << 8 | counts[2 * r + 1];
        if (count < least) return kGTDataAlertID;
        total += count;
        if (count > longest) longest = count;
    }
    if (in.Remaining() < total) return kGTLoadAlertID;

    GT_block rowBlock;
    rowBlock.p = NewPtr(Size(longest));
    if (!rowBlock.p) return resultNoMemory;
    texture.pixels = reinterpret_cast<uint8_t *>(NewPtr(Size(rows * width)));
    if (!texture.pixels) return resultNoMemory;
    auto *row = reinterpret_cast<uint8_t *>(rowBlock.p);
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t count = counts[2 * r] << 8 | counts[2 * r + 1];
        if (in.ReadBytes(row, count) != 1) return kGTLoadAlertID;
        if (packbits::DecodeRow(row, size_t(count), texture.pixels + r * width, size_t(width)) !=
            packbits::RowStatus::ok)
            return kGTDataAlertID;
    }
    return noErr;
}

int16_t GT_ReadTileSteps(GT_istream &in, OSType signature, GT_tile &tile)
{
    uint8_t sig[4];
    if (in.ReadBytes(sig, 4) != 1) return kGTLoadAlertID;
    const OSType got = OSType(sig[0]) << 24 | OSType(sig[1]) << 16 | OSType(sig[2]) << 8 | sig[3];
    if (got != signature) return kGTFormatAlertID;
    uint16_t version = 0;
    if (!in.ReadUint16(version)) return kGTLoadAlertID;
    if (version != 1) return kGTFormatAlertID;
    GT_header h{};
    if (!in.Skip(6) || !in.ReadUint16(h.channels) || !in.ReadUint32(h.rows) || !in.ReadUint32(h.columns) ||
        !in.ReadUint16(h.depth) || !in.ReadUint16(h.mode))
        return kGTLoadAlertID;
    if (h.depth != 8 || (h.mode != 1 && h.mode != 8)) return kGTFormatAlertID;
    // The texture's sides are 16 bits and the tile walk steps by them: no
    // empty side, none beyond the largest document.
    if (h.channels < 1 || !GT_SideInRange(h.rows) || !GT_SideInRange(h.columns)) return kGTFormatAlertID;

    // Colour-mode data, resources, layers and masks: a 32-bit length
    // (unsigned, so never backwards), then that many bytes.
    for (int section = 0; section < 3; ++section) {
        uint32_t length = 0;
        if (!in.ReadUint32(length) || !in.Skip(int64_t(length))) return kGTLoadAlertID;
    }
    uint16_t compression = 0;
    if (!in.ReadUint16(compression)) return kGTLoadAlertID;

    tile.width = uint16_t(h.columns);
    tile.height = uint16_t(h.rows);
    tile.rowBytes = tile.width;
    if (compression != 0) return GT_ReadRLETile(in, h.channels, tile);

    const int64_t bytes = int64_t(tile.width) * tile.height;
    if (in.Remaining() < bytes) return kGTLoadAlertID;
    tile.pixels = reinterpret_cast<uint8_t *>(NewPtr(Size(bytes)));
    if (!tile.pixels) return resultNoMemory;
    return in.ReadBytes(tile.pixels, bytes) == 1 ? int16_t(noErr) : kGTLoadAlertID;
}

}  // namespace

int16_t GT_ReadTile(GT_istream &in, OSType signature, GT_tile &tile)
{
    tile.Free();
    if (!in.IsOpen()) return kGTLoadAlertID;
    const int16_t result = GT_ReadTileSteps(in, signature, tile);
    if (result != noErr) tile.Free();
    return result;
}
