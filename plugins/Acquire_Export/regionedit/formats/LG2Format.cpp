// The native planar layout: the data fork holds only the pixels, channel
// after channel and row after row; the description is in "8BIM" resources
// of the resource fork.
#include <cstring>

#include "RasterFormatsInternal.h"
#include "ridedu/memory/Memory.h"

namespace regionedit {

namespace {

enum : int16_t {
    kResourceHeader = 1000,      // channels, rows, columns, (unused), mode
    kResourceColorTable = 1003,  // 768 bytes
    kResourceResolution = 1005,  // Fixed horizontal at 0, vertical at 8
    kResourceDuotone = 1018,
};

// Big-endian 16-bit read.
int16_t Word(const uint8_t *p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }
// Big-endian 32-bit read, taken as a 16.16 Fixed.
Fixed Long(const uint8_t *p) { return Fixed(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }

// A resource's data, or null when it is absent or shorter than what is read
// from it.
Handle ResourceOfAtLeast(const ImageResourceEntry *list, int16_t id, Size bytes)
{
    Handle h = GetImageResource(list, id);
    return h && GetHandleSize(h) >= bytes ? h : nullptr;
}

OSErr OpenSteps(LG2FileState &s)
{
    // Each failure returns at once; LG2FormatOpen then calls LG2FormatClose, which releases
    // whatever was set up so far.
    if (OSErr err = GetImageResourcesFromResourceFork(s.fileSpec, &s.resources)) return err;
    Handle header = ResourceOfAtLeast(s.resources, kResourceHeader, 10);
    if (!header) return kRasterFailed;
    const uint8_t *h = reinterpret_cast<const uint8_t *>(*header);
    s.channels = Word(h);
    s.rows = Word(h + 2);
    s.columns = Word(h + 4);
    s.unused = Word(h + 6);
    s.mode = Word(h + 8);
    // Accepted sizes are at least one channel and 1 to 30000 rows and columns.
    if (s.channels < 1 || s.rows < 1 || s.rows > 30000 || s.columns < 1 || s.columns > 30000) return kRasterFailed;

    // The table is copied into a block owned by s; only an indexed image requires one.
    if (Handle table = ResourceOfAtLeast(s.resources, kResourceColorTable, 768)) {
        s.colorTable = reinterpret_cast<uint8_t *>(NewPtr(768));
        if (!s.colorTable) return resultNoMemory;
        std::memcpy(s.colorTable, *table, 768);
    } else if (s.mode == kModeIndexed) {
        return kRasterFailed;
    }
    if (Handle res = ResourceOfAtLeast(s.resources, kResourceResolution, 12)) {
        const uint8_t *r = reinterpret_cast<const uint8_t *>(*res);
        s.hRes = Long(r);
        s.vRes = Long(r + 8);
    } else {
        // Without a resolution resource, both directions default to 72 dpi.
        s.hRes = s.vRes = 72 * kFixed1;
    }
    // Mode 8 needs a duotone resource. HandToHand gives s its own copy, since the original handle
    // belongs to the resource list.
    if (s.mode == 8) {
        Handle duotone = GetImageResource(s.resources, kResourceDuotone);
        if (!duotone) return kRasterFailed;
        s.resource1018 = duotone;
        if (HandToHand(&s.resource1018) != noErr) {
            s.resource1018 = nullptr;
            return kRasterFailed;
        }
    }
    // The data fork must hold every plane it describes.
    int64_t length = 0;
    if (OSErr err = GetFileLength(s.refNum, &length)) return err;
    // Example: 3 channels of 200 by 400 need at least 240000 bytes. This is only a lower bound on
    // the fork's length.
    if (int64_t(s.channels) * s.rows * s.columns > length) return kRasterFailed;
    return noErr;
}

TransferLayout LayoutOf(const LG2FileState &s)
{
    TransferLayout layout;
    layout.rows = s.rows;
    layout.columns = s.columns;
    layout.channels = s.channels;
    layout.unitChannels = 1;
    layout.channelOuter = true;
    const int64_t rows = s.rows, columns = s.columns;
    // Channel c, row r starts at (c*rows + r)*columns. Example: with 200 rows of 400, channel 1,
    // row 5 starts at (200+5)*400 = 82000.
    layout.unitStart = [rows, columns](int32_t row, int32_t channel) { return (channel * rows + row) * columns; };
    return layout;
}

}  // namespace

OSErr LG2FormatOpen(LG2FileState &state, const RasterFileSpec &fileSpec)
{
    state.fileSpec = fileSpec;
    if (OSErr err = OpenFile(fileSpec, &state.refNum)) return err;
    OSErr err = OpenSteps(state);
    // A partly opened state is released through LG2FormatClose.
    if (err) LG2FormatClose(state);
    return err;
}

void LG2FormatClose(LG2FileState &state)
{
    // Also used after a failed open: each field is released only when set and is nulled
    // afterwards.
    CloseFile(&state.refNum);
    if (state.colorTable) DisposePtr(reinterpret_cast<Ptr>(state.colorTable));
    state.colorTable = nullptr;
    if (state.resource1018) DisposeHandle(state.resource1018);
    state.resource1018 = nullptr;
    DisposeImageResources(&state.resources);
}

void LG2Describe(const LG2FileState &s, RasterFormatState &out)
{
    // Modes outside 0..11 are reported as kModeOther. Depth is always 8 bits and planar.
    out.mode = s.mode >= 0 && s.mode <= 11 ? s.mode : int16_t(kModeOther);
    out.bits = 8;
    out.planar = 1;
    out.columns = s.columns;
    out.rows = s.rows;
    out.channels = int16_t(s.channels);
    // The table pointer is shared, not copied, so it stays valid only until LG2FormatClose.
    out.colorTable = s.colorTable;
    // Fixed 16.16 is turned into a float by dividing by 65536.
    out.hRes = float(s.hRes / 65536.0);
    out.vRes = float(s.vRes / 65536.0);
}

OSErr LG2FormatGetTile(LG2FileState &state, const PixelTile &tile, const TileArea &area)
{
    // Reading and writing share one layout; the last argument selects the direction.
    return TransferArea(state.refNum, LayoutOf(state), tile, area, false);
}

OSErr LG2FormatPutTile(LG2FileState &state, const PixelTile &tile, const TileArea &area)
{
    return TransferArea(state.refNum, LayoutOf(state), tile, area, true);
}

}  // namespace regionedit
