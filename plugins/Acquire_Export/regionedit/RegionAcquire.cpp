// regionedit's acquire entry: the file, its checks, the selection dialog,
// then the rectangle's rows through a host strip buffer (all channels at
// once from an interleaved file, a channel per pass from a planar one), and
// the source tag on the new document.
#include <algorithm>
#include <cstring>

#include "RegionEdit.h"
#include "protocol/Entry.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

namespace regionedit {
namespace {

// The colour-mode, depth and layout checks of a file about to be acquired.
OSErr CheckAcquirable(const RasterFormatState &s)
{
    // The four modes listed pass. Any other mode from 0 to 11 returns its entry in the table, and
    // a mode outside that range returns 108.
    switch (s.mode) {
    case kModeGrey:
    case kModeRGB:
    case kModeCMYK:
    case kModeLab: break;
    default:
        // Bitmap, indexed, then modes 5 to 8, 10 and 11 in turn; the rest 108.
        static const int16_t kCodes[12] = {100, 0, 101, 0, 0, 102, 103, 104, 105, 0, 106, 107};
        return s.mode >= 0 && s.mode < 12 ? kCodes[s.mode] : 108;
    }
    // A file with fewer channels than its mode needs would make a document
    // lacking colour planes.
    const int16_t needed = s.mode == kModeGrey ? 1 : s.mode == kModeCMYK ? 4 : 3;
    if (s.channels < needed) return kCodeTooFewChannels;
    // 16-bit grey and RGB get their own codes before the general depth check.
    if (s.mode == kModeGrey && s.bits == 16) return 106;
    if (s.mode == kModeRGB && s.bits == 16) return 107;
    if (s.bits != 8) return kCodeBits;
    TIFFStorage t{};
    // The storage layout is checked only when the file has TIFF storage. It must be uncompressed,
    // chunky, without a predictor, with fill order 1, and in strips rather than tiles.
    if (RasterFormatTIFFStorage(s, &t)) {
        if (t.compression != 1) return kCodeCompressed;
        if (t.planarConfiguration != 1) return kCodePlanarTIFF;
        if (t.predictor != 1) return kCodePredictor;
        if (t.fillOrder != 1) return kCodeFillOrder;
        if (t.tiled) return kCodeTiled;
    }
    return noErr;
}

void Finish(AcquireState &st)
{
    AcquireRecord *r = st.record;
    OSErr err = noErr;
    // The tag is written only when Prepare armed it and nothing has failed since. The flag is then
    // cleared, so a second Finish tags nothing.
    if (st.tagOnFinish && st.info) err = TagTheDocument(r->resourceProcs, *st.info);
    st.tagOnFinish = false;
    if (st.info) {
        RasterFormatClose(&st.info->state);
        delete st.info;
        st.info = nullptr;
    }
    if (st.buffer) {
        // The strip buffer is unlocked before it is freed.
        HostUnlockBuffer(r->bufferProcs, st.buffer);
        HostFreeBuffer(r->bufferProcs, st.buffer);
        st.buffer = nullptr;
        st.bufferAddress = nullptr;
    }
    // A tagging error is reported only after everything is released.
    if (err) ReportResult(err);
}

OSErr StartSteps(AcquireState &st)
{
    AcquireRecord *r = st.record;
    // The info is allocated first so that Finish frees it whichever later step fails.
    st.info = new RasterFileInfo{};
    RasterFileInfo &info = *st.info;
    if (OSErr err = AskForFile(&info)) return err;
    if (OSErr err = RasterFormatOpen(&info.state, info.fileSpec)) return err;
    if (OSErr err = CheckAcquirable(info.state)) return err;
    // FileWriteState gives vLckdErr for a locked volume or folder, which is only a warning. A
    // locked file (fLckdErr) passes silently. Any other error stops the start.
    const OSErr writeable = FileWriteState(info.fileSpec);
    if (writeable == vLckdErr)
        ReportResult(kCodeReadOnlyWarning);  // a warning: the pixels still come
    else if (writeable != noErr && writeable != fLckdErr)
        return writeable;
    r->colorMode = info.state.mode;
    r->planeCount = info.state.channels;
    r->bitDepth = 8;
    // Both resolutions take the file's horizontal value.
    r->horizontalRes = r->verticalRes = ResolutionToFixed(info.state.hRes);
    if (OSErr err = AskForSelection(st)) return err;
    info.selectionHeight = info.selection.bottom - info.selection.top;
    info.selectionWidth = info.selection.right - info.selection.left;
    r->imageHeight = int16_t(info.selectionHeight);
    r->imageWidth = int16_t(info.selectionWidth);
    NameTheDocument(info, r->documentName);
    r->documentVolume = 0;
    r->documentChanged = 0;
    st.done = 0;
    // The total counts rows once per channel. A 100-row selection in 3 channels totals 300 with
    // either layout: interleaved strips add n*channels each, and planar passes add n per channel.
    st.total = info.selectionHeight * info.state.channels;
    return noErr;
}

OSErr Start(AcquireState &st)
{
    OSErr err = StartSteps(st);
    if (err == noErr) return noErr;
    // A user stop becomes a cancel, for which ReportResult stays silent.
    if (err == kCodeCancelled || err == resultUserStopped) err = kCodeCancelled;
    // Cleared so that Finish makes no tag for a failed start.
    st.tagOnFinish = false;
    Finish(st);
    return err;
}

OSErr Continue(AcquireState &st)
{
    AcquireRecord *r = st.record;
    RasterFileInfo *info = st.info;
    if (!info) return kCodeFailed;
    Progress(r, st.done, st.total);
    if (Aborted(r)) return kCodeCancelled;
    const bool interleaved = !info->state.planar;
    const int32_t channels = info->state.channels;
    const Rect &sel = info->selection;
    const int32_t width = info->selectionWidth;
    // The strip buffer is made on the first Continue after Prepare set the flag.
    if (st.firstContinue) {
        st.firstContinue = false;
        // Rows are padded to a multiple of 4 bytes. Ten pixels of 3 interleaved channels take 30
        // bytes, rounded to 32. A planar file holds one channel per row.
        const int64_t rowBytes = (int64_t(width) * (interleaved ? channels : 1) + 3) / 4 * 4;
        if (rowBytes > 0x7FFFFFFF) return resultNoMemory;
        int16_t rows = 0;
        BufferID id = nullptr;
        if (OSErr err = HostAllocateStripBuffer(r->bufferProcs, int32_t(rowBytes), 1, int16_t(info->selectionHeight),
                                                2, &rows, &id))
            return err;
        st.buffer = id;
        st.bufferAddress = reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferProcs, id, false));
        if (!st.bufferAddress) return resultNoMemory;
        // The strip height is kept at one row or more, so every call advances.
        st.bufferRows = std::max<int32_t>(rows, 1);
        st.bufferRowBytes = int32_t(rowBytes);
        st.currentPlane = 0;
        st.currentRow = sel.top;
    }
    if (st.currentPlane < channels) {
        // Each call delivers one strip. A 100-row selection with 40 buffer rows goes out as 40, 40
        // and 20.
        const int32_t n = std::min<int32_t>(st.bufferRows, sel.bottom - st.currentRow);
        // An interleaved file sends planes 0 to channels-1 together; a planar file sends only the
        // current plane.
        const int32_t first = interleaved ? 0 : st.currentPlane, limit = interleaved ? channels : first + 1;
        PixelTile tile;
        tile.base = st.bufferAddress;
        tile.area = TileArea{st.currentRow, sel.left, st.currentRow + n, sel.right, first, limit};
        tile.rowStep = st.bufferRowBytes;
        tile.columnStep = interleaved ? channels : 1;
        tile.channelStep = 1;  // channels of a pixel lie side by side
        if (OSErr err = RasterFormatGetTile(&info->state, tile, tile.area)) return err;
        r->pixels = st.bufferAddress;
        const int16_t top = int16_t(st.currentRow - sel.top);
        r->pixelRect = Rect{top, 0, int16_t(top + n), int16_t(width)};
        r->firstPlane = int16_t(first);
        r->lastPlane = int16_t(limit - 1);
        r->columnStride = int16_t(interleaved ? channels : 1);
        r->rowStride = st.bufferRowBytes;
        // A planar strip holds one plane, so its plane stride is 0.
        r->planeStride = interleaved ? 1 : 0;
        st.currentRow = int16_t(st.currentRow + n);
        st.done += n * (interleaved ? channels : 1);
        // After the last row the strip returns to the top and moves to the next plane. An
        // interleaved file jumps past all its channels, so it ends after one pass.
        if (st.currentRow >= sel.bottom) {
            st.currentRow = sel.top;
            st.currentPlane = int16_t(st.currentPlane + (interleaved ? channels : 1));
        }
    } else {
        // Once every plane is sent, no pixels and an empty rectangle end the transfer.
        r->pixels = nullptr;
        r->pixelRect = Rect{0, 0, 0, 0};
    }
    // Progress and abort are checked again once the strip is ready.
    Progress(r, st.done, st.total);
    if (Aborted(r)) return kCodeCancelled;
    return noErr;
}

OSErr Prepare(AcquireState &st)
{
    AcquireRecord *r = st.record;
    if (OSErr err = PrepareHostAndFormats(r->bufferProcs, r->resourceProcs)) return err;
    r->memoryBudget = 0;
    // Arms both the buffer allocation and the tagging for the transaction that follows.
    st.firstContinue = true;
    st.tagOnFinish = true;
    return noErr;
}

}  // namespace
}  // namespace regionedit

PLUGIN_ENTRY(regionedit_acquire_main, RegionAcquireEntry, AcquireRecord)
{
    using namespace regionedit;
    // The state is made on the first call and kept in *data across calls. The record is refreshed
    // on each call.
    if (!*data) *data = reinterpret_cast<intptr_t>(new AcquireState);
    AcquireState &st = *reinterpret_cast<AcquireState *>(*data);
    st.record = record;
    OSErr code = noErr;
    switch (selector) {
    case acquireSelectorAbout:
        ShowAbout(kAboutDialog);
        break;
    case acquireSelectorStart:
        code = Start(st);
        break;
    case acquireSelectorContinue:
        code = Continue(st);
        break;
    case acquireSelectorFinish:
        Finish(st);
        break;
    case acquireSelectorPrepare:
        code = Prepare(st);
        break;
    default:
        *result = resultBadAcquireSelector;
        return;
    }
    // Any failing selector disarms tagging, so a failed or cancelled acquire leaves no tag at
    // Finish.
    if (code != noErr) st.tagOnFinish = false;
    // ReportResult itself stays silent for noErr and kCodeCancelled. Negative codes are handed
    // back as 1.
    if (code != 1) ReportResult(code);  // 1: the user has been told already
    *result = code < 0 ? 1 : code;
}
