// The selection dialog's preview: an off-screen 32-bit picture of the
// preview's size, first a quick preview (the file's own preview picture) or
// a pattern, then replaced from the file five rows at a time on idle events.
#include <algorithm>
#include <cstring>

#include "RegionEdit.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"

namespace regionedit {

namespace {

// Preview rows filled per ContinueImagePreview call, so each idle event reads at most this many
// file rows and the dialog stays responsive.
constexpr int32_t kRowsPerStep = 5;

// The file's own preview: 'pnot' 1 of version below 2 naming a 'PICT'.
bool DrawQuickPreview(RasterFileInfo *info, const Rect &frame)
{
    // The current resource file is saved so the caller's resource chain is restored on every exit,
    // including when the file has no fork to open.
    const int16_t saved = CurResFile();
    int16_t ref = -1;
    if (OpenResourceFile(info->fileSpec, &ref) != noErr) {
        UseResFile(saved);
        return false;
    }
    bool drawn = false;
    Handle note = Get1IndResource(FourCC("pnot"), 1);
    // The note is read as a big-endian version at bytes 4–5, a resource type at 6–9 and an id at
    // 10–11, so anything shorter than 12 bytes is not used.
    if (note && GetHandleSize(note) >= 12) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(*note);
        const int16_t version = int16_t(p[4] << 8 | p[5]);
        const OSType type = OSType(p[6]) << 24 | OSType(p[7]) << 16 | OSType(p[8]) << 8 | p[9];
        const int16_t id = int16_t(p[10] << 8 | p[11]);
        // The picture is looked up only in the file just opened (Get1Resource), and only for a
        // version below 2 that names a 'PICT'.
        Handle pic = version < 2 && type == FourCC("PICT") ? Get1Resource(FourCC("PICT"), id) : nullptr;
        if (pic && GetHandleSize(pic) >= 10) {
            const uint8_t *q = reinterpret_cast<const uint8_t *>(*pic);
            auto s16 = [&](int at) { return int32_t(int16_t(q[at] << 8 | q[at + 1])); };
            // A PICT begins with a 2-byte size and then its frame as top, left, bottom, right at
            // offsets 2 to 9, so ph is bottom minus top and pw is right minus left.
            const int32_t ph = s16(6) - s16(2), pw = s16(8) - s16(4);
            Rect dst = frame;
            // A square preview of an image that is not square is letterboxed.
            const int32_t fw = frame.right - frame.left, fh = frame.bottom - frame.top;
            // The picture's own frame only decides whether it is square. DrawPicture scales it to
            // dst either way.
            if (pw == ph && pw > 0 && info->state.columns != info->state.rows) {
                if (info->state.columns > info->state.rows) {
                    // Example: a 100 by 100 frame for a 400 by 200 image gives h = 100*200/400 =
                    // 50 and top = 25, so the picture covers rows 25 to 75. max(h, 1) keeps a very
                    // wide image from getting an empty rectangle.
                    const int32_t h = int32_t(int64_t(fh) * info->state.rows / info->state.columns);
                    dst.top = int16_t(frame.top + (fh - h) / 2);
                    dst.bottom = int16_t(dst.top + std::max(h, 1));
                } else {
                    const int32_t w = int32_t(int64_t(fw) * info->state.columns / info->state.rows);
                    dst.left = int16_t(frame.left + (fw - w) / 2);
                    dst.right = int16_t(dst.left + std::max(w, 1));
                }
            }
            DrawPicture(reinterpret_cast<PicHandle>(pic), &dst);
            drawn = true;
        }
    }
    // The file is closed whether or not anything was drawn. When nothing is drawn, the pattern
    // laid down by FillStart stays visible.
    CloseResFile(ref);
    UseResFile(saved);
    return drawn;
}

// Resets the off-screen picture to its starting look: a pattern fill (or a plain erase when the
// pattern resource is missing) with the file's quick preview drawn over it when one exists.
// nextRow goes back to 0 so the idle steps redraw from the top.
void FillStart(ImagePreview &preview)
{
    CGrafPtr savePort = nullptr;
    GDHandle saveDevice = nullptr;
    // Drawing is redirected into the world; the previous port and device are restored afterwards
    // so the dialog's port is unchanged.
    GetGWorld(&savePort, &saveDevice);
    SetGWorld(preview.world, nullptr);
    const Rect all = preview.world->portRect;
    if (PixPatHandle pattern = GetPixPat(kPreviewPattern)) {
        FillCRect(&all, pattern);
        DisposePixPat(pattern);
    } else {
        EraseRect(&all);
    }
    DrawQuickPreview(preview.info, all);
    SetGWorld(savePort, saveDevice);
    preview.nextRow = 0;
}

}  // namespace

OSErr StartImagePreview(RasterFileInfo *info, ImagePreview &preview, const Rect &bounds, PixelDisplayProc display)
{
    // Any earlier world and its buffers are released first, so starting again on the same preview
    // does not leak.
    FinishImagePreview(preview);
    preview.info = info;
    preview.bounds = bounds;
    preview.display = display;
    // The world has the size of bounds but an origin of 0,0. If it cannot be made, world stays
    // null, and then Restart and Continue do nothing.
    const Rect local{0, 0, int16_t(bounds.bottom - bounds.top), int16_t(bounds.right - bounds.left)};
    if (NewGWorld(&preview.world, 32, &local, nullptr, nullptr, 0) != noErr || !preview.world) {
        preview.world = nullptr;
        return resultNoMemory;
    }
    FillStart(preview);
    return noErr;
}

void RestartImagePreview(ImagePreview &preview)
{
    // Without a world (a failed start) this does nothing.
    if (preview.world) FillStart(preview);
}

bool ContinueImagePreview(ImagePreview &preview, bool *changed)
{
    // One idle step: up to kRowsPerStep preview rows are scaled from the file by nearest neighbour
    // and handed to the host's display proc, drawing into the world. Returns true while rows
    // remain; changed tells the caller whether to repaint.
    if (changed) *changed = false;
    if (!preview.world || !preview.info || !preview.display) return false;
    const int32_t pw = preview.bounds.right - preview.bounds.left, ph = preview.bounds.bottom - preview.bounds.top;
    if (preview.nextRow >= ph) return false;
    const RasterFormatState &s = preview.info->state;
    const int32_t channels = s.channels, columns = s.columns, rows = s.rows;
    const int32_t first = preview.nextRow, last = std::min(ph, first + kRowsPerStep);
    // fileRow holds one whole file row with interleaved channels; rows holds up to five scaled
    // preview rows of pw*channels bytes each.
    preview.fileRow.resize(size_t(columns) * channels);
    preview.rows.resize(size_t(pw) * channels * kRowsPerStep);
    // Source columns in 16.16 steps, nearest neighbour.
    const int64_t step = (int64_t(columns) << 16) / std::max(pw, 1);
    for (int32_t y = first; y < last; ++y) {
        // Preview row y reads file row y*rows/ph, clamped to the last row. For example, 200 file
        // rows in a 100-row preview read file rows 0, 2, 4 and so on.
        const int32_t fileRow = std::min(rows - 1, int32_t(float(y) * float(rows) / float(ph)));
        PixelTile tile;
        tile.base = preview.fileRow.data();
        // The tile requests one file row, all columns and all channels, interleaved into fileRow.
        tile.area = TileArea{fileRow, 0, fileRow + 1, columns, 0, channels};
        tile.rowStep = columns * channels;
        tile.columnStep = channels;
        tile.channelStep = 1;
        if (RasterFormatGetTile(&preview.info->state, tile, tile.area) != noErr) {
            preview.nextRow = ph;  // an unreadable file keeps its pattern
            return false;
        }
        uint8_t *out = &preview.rows[size_t(y - first) * pw * channels];
        for (int32_t x = 0; x < pw; ++x) {
            // Example: 400 columns into a 100-pixel preview give step = 4<<16, so x = 10 maps to
            // (10*4<<16 + 0x8000)>>16 = 40. The added half rounds to the nearest column.
            const int32_t column = std::min<int64_t>(columns - 1, (x * step + 0x8000) >> 16);
            std::memcpy(out + size_t(x) * channels, &preview.fileRow[size_t(column) * channels], size_t(channels));
        }
    }
    LGPixelMap map{};
    map.version = 0;
    // Bounds are in preview coordinates first..last, so the display proc places the strip at the
    // right rows of the world.
    map.bounds = VRect{first, 0, last, pw};
    map.imageMode = s.mode;
    map.rowBytes = pw * channels;
    map.colBytes = channels;
    map.planeBytes = 1;
    map.baseAddr = preview.rows.data();
    const VRect area = map.bounds;
    CGrafPtr savePort = nullptr;
    GDHandle saveDevice = nullptr;
    GetGWorld(&savePort, &saveDevice);
    SetGWorld(preview.world, nullptr);
    preview.display(&map, &area, first, 0, nullptr);
    SetGWorld(savePort, saveDevice);
    // nextRow advances only after the strip was drawn; a read failure above instead jumps it to
    // ph, which ends all later steps.
    preview.nextRow = last;
    if (changed) *changed = true;
    return preview.nextRow < ph;
}

void FinishImagePreview(ImagePreview &preview)
{
    // Can be called on a preview that was never started or is already finished; it then only
    // clears empty fields.
    if (preview.world) DisposeGWorld(preview.world);
    preview.world = nullptr;
    preview.fileRow.clear();
    preview.rows.clear();
    preview.nextRow = 0;
}

}  // namespace regionedit
