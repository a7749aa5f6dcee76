// smoothpict's entry: the file, the size dialog, then one strip per
// continue. Each strip is drawn at four times its size into the big world,
// in slices 2048 big pixels wide, and reduced onto the small world by the
// averaging CopyBits.
#include <algorithm>
#include <cstring>

#include "PictCommon.h"
#include "SmoothPict.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "utils/DialogUtilities.h"

namespace smoothpict {
namespace {

// Bytes skipped at the start of the file before the picture data is read.
constexpr int32_t kFileHeader = 512;
// Widest slice of the four-times picture drawn at once, and so the big world's width limit.
constexpr int32_t kSliceBig = 2048;
// Pixel budget of the big world: rows per strip are kStripPixels / bigW / 4, so bigW x 4 rows
// stays near this count. For a width of 512, bigW is 2048 and a strip is 32 final rows, a 2048 x
// 128 big world.
constexpr int32_t kStripPixels = 262144;

// State of one acquire session, shared by DoStart, DoContinue and Release. DoStart fills it, and
// each continue advances nextRow by one strip.
struct Transaction {
    Handle picture = nullptr;
    int32_t picW = 0, picH = 0;
    SizeChoice size;
    Rect bigRect{};          // the whole picture at four times the size
    GWorldPtr big = nullptr, small = nullptr;
    int32_t smallStrip = 0;  // final rows per strip
    int32_t bigW = 0;
    Ptr buffer = nullptr;
    int32_t nextRow = 0;
    bool done = false;
};
Transaction gT;

// Frees whatever the session allocated and resets every field. DoStart can therefore call it
// first, and Finish can call it last, even after a start that failed halfway.
void Release()
{
    if (gT.big) DisposeGWorld(gT.big);
    if (gT.small) DisposeGWorld(gT.small);
    if (gT.buffer) DisposePtr(gT.buffer);
    if (gT.picture) DisposeHandle(gT.picture);
    gT = Transaction{};
}

// The remembered colour flag: a 1-byte handle in the data cell.
bool RememberedColour(intptr_t *data)
{
    // The first call allocates the handle with colour on. If that allocation fails the answer is
    // colour and nothing is stored, so Remember later does nothing.
    if (!*data) {
        Handle h = NewHandle(1);
        if (!h) return true;
        **h = 1;
        *data = reinterpret_cast<intptr_t>(h);
    }
    return **reinterpret_cast<Handle>(*data) != 0;
}

void Remember(intptr_t *data, bool colour)
{
    if (*data) **reinterpret_cast<Handle>(*data) = colour ? 1 : 0;
}

// Reads the file's data after its 512-byte header into gT.picture.
OSErr ReadPicture(const FSSpec &fileSpec)
{
    int16_t ref = 0;
    OSErr err = FSpOpenDF(&fileSpec, fsRdPerm, &ref);
    if (err) return err;
    int32_t eof = 0;
    err = GetEOF(ref, &eof);
    // A file no longer than the header gives a zero-byte handle and skips the read; the frame
    // check in DoStart then turns it away.
    const int32_t size = std::max<int32_t>(0, eof - kFileHeader);
    if (!err) {
        gT.picture = NewHandle(size);
        if (!gT.picture) {
            SysBeep(1);
            err = resultNoMemory;
        }
    }
    if (!err && size > 0) {
        int32_t count = size;
        err = SetFPos(ref, fsFromStart, kFileHeader);
        if (!err) {
            HLock(gT.picture);
            err = FSRead(ref, &count, *gT.picture);
            HUnlock(gT.picture);
        }
    }
    // Once opened, the file is closed on every path.
    FSClose(ref);
    return err;
}

int16_t DoStart(AcquireRecord *r, intptr_t *data)
{
    // Clears any state left from an earlier session before allocating.
    Release();
    StandardFileReply reply{};
    if (!pictc::ChooseFile(true, reply)) return resultCancelled;
    // Copies the Pascal name together with its length byte.
    std::memcpy(r->documentName, reply.sfFile.name, size_t(reply.sfFile.name[0]) + 1);

    if (OSErr err = ReadPicture(reply.sfFile)) return err;
    // A picture needs its 10 header bytes for a frame.
    int32_t fw = 0, fh = 0;
    if (!pictc::PictureSize(gT.picture, fw, fh) || fw <= 0 || fh <= 0) {
        ShowAlert(kEmptyAlert);
        return resultCancelled;
    }
    gT.picW = fw;
    gT.picH = fh;
    gT.size.colour = RememberedColour(data);
    if (!AskSize(r, fw, fh, gT.size)) return resultCancelled;
    Remember(data, gT.size.colour);

    // The dialog already caps both sides at kMaxSide; capping again keeps 4 x side within int16_t
    // Rect coordinates (4 x 2048 = 8192).
    const int32_t w = std::min(gT.size.width, kMaxSide), h = std::min(gT.size.height, kMaxSide);
    gT.size.width = w;
    gT.size.height = h;
    gT.bigRect = {0, 0, int16_t(4 * h), int16_t(4 * w)};
    gT.bigW = std::min(4 * w, kSliceBig);
    // At least one row, even when bigW is at its largest.
    gT.smallStrip = std::max(1, kStripPixels / gT.bigW / 4);
    Rect bigWorld{0, 0, int16_t(4 * h + 4), int16_t(gT.bigW)};
    Rect smallWorld{0, 0, int16_t(h), int16_t(w)};
    // A picture shorter than one strip gets a single strip of all h rows, and worlds of the full
    // height.
    if (gT.smallStrip < h) {
        bigWorld.bottom = int16_t(4 * gT.smallStrip);
        smallWorld.bottom = int16_t(gT.smallStrip);
    } else {
        gT.smallStrip = h;
    }
    // On failure the world pointers stay in gT and are freed by the next Release.
    if (NewGWorld(&gT.big, 32, &bigWorld, nullptr, nullptr, 0) != noErr || !gT.big) return resultNoMemory;
    if (NewGWorld(&gT.small, 32, &smallWorld, nullptr, nullptr, 0) != noErr || !gT.small) return resultNoMemory;
    const int32_t planes = gT.size.colour ? 3 : 1;
    // Output is planar: planes of w x strip rows, placed back to back.
    gT.buffer = NewPtr(Size(w) * (gT.smallStrip + 1) * planes);
    if (!gT.buffer) return resultNoMemory;

    r->colorMode = int16_t(gT.size.colour ? kModeRGBColor : kModeGrayScale);
    r->planeCount = int16_t(planes);
    r->imageWidth = int16_t(w);
    r->imageHeight = int16_t(h);
    r->bitDepth = 8;
    // 72 dpi as a 16.16 Fixed value.
    r->horizontalRes = r->verticalRes = Fixed(72 << 16);
    r->pixels = nullptr;
    return noErr;
}

// Draws final rows [top, top + rows) into the small world.
void RenderStrip(int32_t top, int32_t rows)
{
    // The caller's port and device are saved here and restored at the end.
    CGrafPtr savePort = nullptr;
    GDHandle saveDevice = nullptr;
    GetGWorld(&savePort, &saveDevice);
    const int32_t bigTotal = 4 * gT.size.width;
    HLock(gT.picture);
    // For a width of 1000, the 4000 big columns go in two slices, [0, 2048) and [2048, 4000),
    // landing on final columns [0, 512) and [512, 1000). Because x0 is a multiple of 2048, x0 / 4
    // is exact.
    for (int32_t x0 = 0; x0 < bigTotal; x0 += kSliceBig) {
        const int32_t x1 = std::min(x0 + kSliceBig, bigTotal);
        SetGWorld(gT.big, nullptr);
        // Moving the origin makes the big world show the part of bigRect that starts at column x0
        // and big row 4 x top, so drawing the whole picture fills just this slice.
        SetOrigin(int16_t(x0), int16_t(4 * top));
        EraseRect(&gT.big->portRect);
        DrawPicture(reinterpret_cast<PicHandle>(gT.picture), &gT.bigRect);
        SetGWorld(gT.small, nullptr);
        // Given in the big world's shifted coordinates, with 4 big rows and 4 big columns for each
        // final pixel.
        const Rect src{int16_t(4 * top), int16_t(x0), int16_t(4 * (top + rows)), int16_t(x1)};
        const Rect dst{0, int16_t(x0 / 4), int16_t(rows), int16_t(x1 / 4)};
        CopyBits(&gT.big->portBits, &gT.small->portBits, &src, &dst, srcCopy, nullptr);
    }
    HUnlock(gT.picture);
    // Leaves the big world's origin back at zero.
    SetGWorld(gT.big, nullptr);
    SetOrigin(0, 0);
    SetGWorld(savePort, saveDevice);
}

int16_t DoContinue(AcquireRecord *r)
{
    if (r->abortProc && r->abortProc()) return resultCancelled;
    const int32_t w = gT.size.width, h = gT.size.height;
    // The end is signalled by null pixels and an empty rectangle. This is also reached when the
    // start failed before the small world existed.
    if (gT.done || !gT.small || gT.nextRow >= h) {
        gT.done = true;
        r->pixels = nullptr;
        r->pixelRect = Rect{0, 0, 0, 0};
        return noErr;
    }
    // The last strip is shorter: h = 100 with 32-row strips gives 32, 32, 32 and 4.
    const int32_t rows = std::min(gT.smallStrip, h - gT.nextRow);
    const int32_t planes = gT.size.colour ? 3 : 1;
    r->pixels = gT.buffer;
    r->pixelRect = Rect{int16_t(gT.nextRow), 0, int16_t(gT.nextRow + rows), int16_t(w)};
    r->firstPlane = 0;
    r->lastPlane = int16_t(planes - 1);
    r->columnStride = 1;
    r->rowStride = w;
    // Each plane starts w x rows bytes after the previous one, using this strip's row count.
    r->planeStride = w * rows;
    if (r->progressProc) r->progressProc(gT.nextRow + rows, h);

    // The buffer is filled before returning, since the host reads it after this call.
    RenderStrip(gT.nextRow, rows);
    uint8_t *out = reinterpret_cast<uint8_t *>(gT.buffer);
    if (gT.size.colour) pictc::WorldPlanes(gT.small, 0, rows, w, out);
    else pictc::WorldGrey(gT.small, 0, rows, w, out);
    gT.nextRow += rows;
    return noErr;
}

}  // namespace
}  // namespace smoothpict

PLUGIN_ENTRY(main, SmoothPictEntry, AcquireRecord)
{
    using namespace smoothpict;
    switch (selector) {
    case acquireSelectorAbout:
        pictc::ShowAboutBox();
        *result = noErr;
        return;
    case acquireSelectorPrepare:
        *result = noErr;
        return;
    case acquireSelectorStart:
        *result = DoStart(record, data);
        return;
    case acquireSelectorContinue:
        *result = DoContinue(record);
        return;
    case acquireSelectorFinish:
        // Finish frees the session whatever state it is in, and reports the document unchanged.
        Release();
        record->documentChanged = 0;
        *result = noErr;
        return;
    default:
        *result = resultBadAcquireSelector;
        return;
    }
}
