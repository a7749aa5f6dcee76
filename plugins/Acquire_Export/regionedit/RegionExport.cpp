// regionedit's export entry: the document's tag, the source file reopened
// and checked (asking for it when it moved or does not fit), then the
// document's pixels written over the rectangle band by band, and the file
// flushed before the document is marked unchanged.
//
// Nothing is written before every check has passed; afterwards only the
// rectangle's bytes are, and the file's length never changes. A failure, an
// abort or a killed process therefore leaves everything outside the
// rectangle as it was and the document still changed: exporting it again
// completes the write.
#include <algorithm>
#include <cstring>
#include <string>

#include "RegionEdit.h"
#include "protocol/Entry.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

namespace regionedit {
namespace {

void Argument(Str255 out, int32_t value)
{
    const std::string s = std::to_string(value);
    out[0] = uint8_t(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

bool Supported(int32_t mode) { return mode == kModeGrey || mode == kModeRGB || mode == kModeCMYK || mode == kModeLab; }

OSErr GetImageInfo(ExportState &st)
{
    ExportRecord *r = st.record;
    if (HostCountResources(r->resourceProcs, kTagType) != 1) return kCodeNoTag;
    Handle h = HostGetIndResource(r->resourceProcs, kTagType, 1);
    if (!h) return kCodeNoTag;
    SourceTag tag;
    const OSErr err = TagFromBytes(reinterpret_cast<const uint8_t *>(*h), size_t(GetHandleSize(h)), tag);
    DisposeHandle(h);
    if (err) return err;
    RasterFileInfo &info = *st.info;
    info.fileSpec = tag.fileSpec;
    info.selection = tag.rect;
    info.rememberedColumns = tag.columns;
    info.rememberedRows = tag.rows;
    info.selectionHeight = tag.rect.bottom - tag.rect.top;
    info.selectionWidth = tag.rect.right - tag.rect.left;
    return noErr;
}

// Checks a to g of one attempt to open the source; the file stays open only
// when all of them pass.
OSErr OpenChecks(ExportState &st)
{
    ExportRecord *r = st.record;
    RasterFileInfo &info = *st.info;
    const RasterFormatState &s = info.state;
    if (OSErr err = RasterFormatOpen(&info.state, info.fileSpec)) return err;
    if (OSErr err = FileWriteState(info.fileSpec)) return err;
    if (info.selectionWidth != r->imageWidth || info.selectionHeight != r->imageHeight) {
        Argument(st.argument0, info.selectionWidth);
        Argument(st.argument1, info.selectionHeight);
        return kCodeSizeDiffers;
    }
    if (s.columns != info.rememberedColumns || s.rows != info.rememberedRows) {
        Argument(st.argument0, info.rememberedColumns);
        Argument(st.argument1, info.rememberedRows);
        return kCodeFileResized;
    }
    if (!(r->colorMode == s.mode && Supported(s.mode))) {
        if (Supported(r->colorMode) && !Supported(s.mode)) return kCodeFileModeUnwritable;
        if (!Supported(r->colorMode) && !Supported(s.mode)) return kCodeNeitherMode;
        switch (s.mode) {
        case kModeGrey: return kCodeFileGrey;
        case kModeRGB: return kCodeFileRGB;
        case kModeCMYK: return kCodeFileCMYK;
        default: return kCodeFileLab;
        }
    }
    if (s.bits != 8) {
        Argument(st.argument0, s.bits);
        return kCodeFileBits;
    }
    if (s.channels != r->planeCount) {
        Argument(st.argument0, s.channels);
        return kCodeChannelsDiffer;
    }
    TIFFStorage t{};
    if (RasterFormatTIFFStorage(s, &t)) {
        if (t.compression != 1 || t.predictor != 1) return kCodeCompressedExport;
        if (t.planarConfiguration != 1 || t.tiled || t.fillOrder != 1) return kCodeTIFFLayout;
    }
    return noErr;
}

// Mismatches of the document itself: no other file can mend them.
bool EndsTheExport(OSErr code)
{
    return code == kCodeSizeDiffers || code == kCodeChannelsDiffer || code == kCodeFileGrey || code == kCodeFileRGB ||
           code == kCodeFileCMYK || code == kCodeFileLab;
}

OSErr OpenImageFile(ExportState &st)
{
    for (;;) {
        st.argument0[0] = st.argument1[0] = 0;
        OSErr code = OpenChecks(st);
        if (code == noErr) return noErr;
        RasterFormatClose(&st.info->state);
        if (code == vLckdErr)
            code = kCodeFolderLocked;
        else if (code == fLckdErr)
            code = kCodeFileLocked;
        else if (EndsTheExport(code))
            return code;
        else if (!st.picked && code == fnfErr)
            code = noErr;  // moved: straight to the file dialog
        else if (st.picked)
            code = kCodeWrongPick;
        if (code != noErr) ExportReportResult(code, st.argument0, st.argument1);
        if (OSErr err = ExportAskForFile(st.info, 0)) return err;
        st.picked = true;
    }
}

void SetupNextPartialBand(ExportState &st)
{
    ExportRecord *r = st.record;
    const RasterFileInfo &info = *st.info;
    const int32_t channels = info.state.channels;
    if (st.currentPlane >= channels) {
        r->pixelRect = Rect{0, 0, 0, 0};
        return;
    }
    int32_t rows;
    if (info.state.planar) {
        r->firstPlane = r->lastPlane = st.currentPlane;
        rows = BandRows(r->memoryBudget, r->imageWidth);
    } else {
        r->firstPlane = 0;
        r->lastPlane = int16_t(channels - 1);
        rows = BandRows(r->memoryBudget, int64_t(r->imageWidth) * channels);
    }
    const int32_t top = st.currentRow - info.selection.top;
    const int32_t bottom = std::min<int32_t>(r->imageHeight, top + rows);
    r->pixelRect = Rect{int16_t(top), 0, int16_t(bottom), r->imageWidth};
    st.bandRows = int16_t(bottom - top);
}

void Finish(ExportState &st)
{
    if (st.clearChangedOnFinish && st.written) st.record->documentChanged = 0;
    st.clearChangedOnFinish = false;
    if (st.info) {
        RasterFormatClose(&st.info->state);
        delete st.info;
        st.info = nullptr;
    }
}

OSErr StartSteps(ExportState &st)
{
    st.info = new RasterFileInfo{};
    st.picked = false;
    st.written = false;
    if (OSErr err = GetImageInfo(st)) return err;
    if (OSErr err = OpenImageFile(st)) return err;
    if (st.picked)
        if (OSErr err = TagTheDocument(st.record->resourceProcs, *st.info)) return err;
    const RasterFileInfo &info = *st.info;
    st.currentPlane = 0;
    st.currentRow = info.selection.top;
    st.done = 0;
    st.total = info.selectionHeight * info.state.channels;
    SetupNextPartialBand(st);
    return noErr;
}

OSErr Start(ExportState &st)
{
    OSErr err = StartSteps(st);
    if (err == noErr) return noErr;
    st.clearChangedOnFinish = false;
    Finish(st);
    return err;
}

OSErr Continue(ExportState &st)
{
    ExportRecord *r = st.record;
    RasterFileInfo *info = st.info;
    if (!info) return kCodeFailed;
    Progress(r, st.done, st.total);
    if (Aborted(r)) return kCodeCancelled;
    const bool interleaved = !info->state.planar;
    const int32_t channels = info->state.channels;
    const Rect &sel = info->selection;
    if (st.currentPlane < channels && st.bandRows > 0) {
        const int32_t first = interleaved ? 0 : st.currentPlane, limit = interleaved ? channels : first + 1;
        PixelTile tile;
        tile.base = static_cast<uint8_t *>(r->pixels);
        tile.area = TileArea{st.currentRow, sel.left, st.currentRow + st.bandRows, sel.right, first, limit};
        tile.rowStep = r->rowStride;
        tile.columnStep = interleaved ? channels : 1;
        tile.channelStep = 1;  // channels of a pixel lie side by side
        if (!tile.base) return kCodeFailed;
        if (OSErr err = RasterFormatPutTile(&info->state, tile, tile.area)) return err;
        st.currentRow = int16_t(st.currentRow + st.bandRows);
        st.done += st.bandRows * (interleaved ? channels : 1);
        if (st.currentRow >= sel.bottom) {
            st.currentRow = sel.top;
            st.currentPlane = int16_t(st.currentPlane + (interleaved ? channels : 1));
        }
    }
    Progress(r, st.done, st.total);
    if (Aborted(r)) return kCodeCancelled;
    SetupNextPartialBand(st);
    // After the last band the rectangle is made durable; only then may the
    // document count as saved.
    if (st.currentPlane >= channels && !st.written) {
        if (OSErr err = FlushVol(nullptr, info->fileSpec.vRefNum)) return err;
        st.written = true;
    }
    return noErr;
}

OSErr Prepare(ExportState &st)
{
    ExportRecord *r = st.record;
    if (OSErr err = PrepareHostAndFormats(r->bufferProcs, r->resourceProcs)) return err;
    // In 64 bits: a 27000 x 27000 RGB document holds more than 2^31 bytes.
    r->memoryBudget = ExportBudget(r->memoryBudget, r->imageWidth, r->imageHeight, r->planeCount);
    st.clearChangedOnFinish = true;
    return noErr;
}

}  // namespace
}  // namespace regionedit

PLUGIN_ENTRY(regionedit_export_main, RegionExportEntry, ExportRecord)
{
    using namespace regionedit;
    if (!*data) *data = reinterpret_cast<intptr_t>(new ExportState);
    ExportState &st = *reinterpret_cast<ExportState *>(*data);
    st.record = record;
    OSErr code = noErr;
    switch (selector) {
    case exportSelectorAbout:
        *result = noErr;
        return;
    case exportSelectorStart:
        code = Start(st);
        break;
    case exportSelectorContinue:
        code = Continue(st);
        break;
    case exportSelectorFinish:
        Finish(st);
        break;
    case exportSelectorPrepare:
        code = Prepare(st);
        break;
    default:
        *result = resultBadExportSelector;
        return;
    }
    if (code != noErr) st.clearChangedOnFinish = false;
    if (code != 1) ExportReportResult(code, st.argument0, st.argument1);  // 1: the user has been told already
    *result = code < 0 ? 1 : code;
}
