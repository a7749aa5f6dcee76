// gifexport: entry, selector dispatch, the exporters' common steps, the
// band iterator and the output file.
#include "GifExport.h"
#include "GifPalette.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Selectors.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/files/StandardFile.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

namespace gifx {

namespace {

// When set, AskChoices calls this instead of the exporter's option dialog; it is shared by every
// context and set only through SetChoicesProc.
ChoicesProc gChoicesProc = nullptr;
void *gChoicesRefCon = nullptr;

// Appends a Pascal string, cutting it to fit 255 bytes: with `to` at length 250 and `more` at 10,
// room is 5, so 5 bytes are copied and the length becomes 255.
void AppendPString(Str255 to, ConstStr255Param more)
{
    const int room = 255 - to[0];
    const int n = more[0] < room ? more[0] : room;
    std::memcpy(to + 1 + to[0], more + 1, size_t(n));
    to[0] = uint8_t(to[0] + n);
}

}  // namespace

void SetChoicesProc(ChoicesProc proc, void *refCon)
{
    gChoicesProc = proc;
    gChoicesRefCon = refCon;
}

// Band height is the budget divided by the bytes one row of the area takes. For example, a budget
// of 30000 with width 100 and 3 planes gives perRow 300 and bands of 100 rows. A 250-row area then
// goes 0-100, 100-200, 200-250, reporting progress 100, 200 and 250 of 250.
OSErr IterateArea(ExportRecord *record, const Rect *area, int16_t loPlane, int16_t hiPlane, AreaProc proc,
                  void *refCon)
{
    const Rect whole{0, 0, record->imageHeight, record->imageWidth};
    const Rect a = area ? *area : whole;
    // An empty area returns noErr without asking the host for anything.
    if (a.bottom <= a.top || a.right <= a.left) return noErr;
    if (!record->advanceProc) return resultHostLacking;
    // Planes loPlane ... hiPlane: hiPlane - loPlane + 1 of them.
    const int64_t planes = int64_t(hiPlane) - loPlane + 1;
    // A reversed plane range counts as one plane, so perRow is never zero for a non-empty area.
    const int64_t perRow = int64_t(a.right - a.left) * (planes > 0 ? planes : 1);
    // With no budget, or one smaller than a row, each band is one row.
    int64_t band = record->memoryBudget > 0 ? record->memoryBudget / perRow : 0;
    if (band < 1) band = 1;
    const int32_t total = a.bottom - a.top;
    for (int32_t top = a.top; top < a.bottom;) {
        if (record->abortProc && record->abortProc()) return resultUserStopped;
        const int32_t bottom = int32_t(top + band < a.bottom ? top + band : a.bottom);
        const Rect rect{int16_t(top), a.left, int16_t(bottom), a.right};
        // The request fields are set before advanceProc, which answers through pixels and
        // rowStride.
        record->pixelRect = rect;
        record->firstPlane = loPlane;
        record->lastPlane = hiPlane;
        if (OSErr err = record->advanceProc()) return err;
        if (!record->pixels) return resultHostLacking;
        if (OSErr err = proc(rect, record->rowStride, static_cast<const uint8_t *>(record->pixels), refCon))
            return err;
        if (record->progressProc) record->progressProc(bottom - a.top, total);
        top = bottom;
    }
    return noErr;
}

GifexportContext::GifexportContext(ExportRecord *record) : exportRecord(record) {}

// The qualified call runs the base release of gifBuffer and commentText; a temporary file still
// present is deleted.
GifexportContext::~GifexportContext()
{
    GifexportContext::DeallocateBuffers();
    DiscardOutput();
}

// Result is reset on every call. Prepare ends the export only on a positive result. Start ends it
// on any error, after DoFinish has released everything. Finish and unknown selectors always end
// it.
bool GifexportContext::Dispatch(int16_t selector, ExportRecord *record, int16_t *resultOut)
{
    exportRecord = record;
    result = noErr;
    bool over = false;
    switch (selector) {
    case exportSelectorPrepare:
        DoPrepare();
        over = result > 0;
        break;
    case exportSelectorStart:
        DoStart();
        if (result != noErr) {
            DoFinish();
            over = true;
        }
        break;
    // Result was just reset to noErr, so continue never ends the export.
    case exportSelectorContinue: over = result > 0; break;
    case exportSelectorFinish:
        DoFinish();
        over = true;
        break;
    default:
        result = resultBadExportSelector;
        over = true;
        break;
    }
    if (resultOut) *resultOut = result;
    return over;
}

// Reserves the exporter's memory from the host budget: a budget of 1000000 with need 300000 leaves
// 700000. IterateArea later divides that remainder into bands.
void GifexportContext::DoPrepare()
{
    ExportRecord *r = exportRecord;
    if (!WarnHostHandleProcsAvailable(r->handleProcs)) {
        result = resultCancelled;
        return;
    }
    const int64_t need = SizeBuffers(bufferSize);
    if (need > r->memoryBudget) {
        result = resultNoMemory;
        return;
    }
    r->memoryBudget = int32_t(r->memoryBudget - need);
}

// Steps run in order, and each runs only if the one before succeeded. The steps are: size and
// allocate the buffer, ask for parameters, build the index image, write it to the temporary file,
// then move it into place. Any failure deletes the temporary file.
void GifexportContext::DoStart()
{
    ExportRecord *r = exportRecord;
    // Called again because bufferSize, not the returned need, decides the allocation.
    SizeBuffers(bufferSize);
    result = AllocateBuffers();
    if (result == noErr) {
        // Reset before GetParameters so a run without transparency writes no transparent entry.
        transparentIndex = -1;
        result = GetParameters();
        if (result == noErr) result = MakeGIFBuffer();
        if (result == noErr)
            result = WriteGIF89(tempFile_, Rows(), Columns(), gifBuffer, gifRowBytes, interlace, transparentIndex,
                                colorTable, colorCount, includeComment ? commentText : nullptr,
                                includeComment ? commentLength : 0);
        if (result == noErr) result = CommitOutput();
    }
    if (result != noErr) DiscardOutput();
    // Clears the pixel request so the host is left holding no band.
    r->pixelRect = Rect{0, 0, 0, 0};
    r->firstPlane = r->lastPlane = 0;
}

void GifexportContext::DoFinish()
{
    DeallocateBuffers();
    DiscardOutput();
}

OSErr GifexportContext::AllocateBuffers()
{
    // At least one byte is asked for, so a zero size still yields a non-null buffer and noErr.
    gifBuffer = reinterpret_cast<uint8_t *>(NewPtr(bufferSize > 0 ? bufferSize : 1));
    return gifBuffer ? noErr : resultNoMemory;
}

void GifexportContext::DeallocateBuffers()
{
    if (gifBuffer) DisposePtr(reinterpret_cast<Ptr>(gifBuffer));
    gifBuffer = nullptr;
    if (commentText) DisposePtr(reinterpret_cast<Ptr>(commentText));
    commentText = nullptr;
    commentLength = 0;
}

// RunDialog's 0 maps to noErr, -128 to resultUserStopped, and anything else, such as -1 for
// missing resources, to resNotFound.
OSErr GifexportContext::AskChoices(GifExportChoices &choices)
{
    if (gChoicesProc) return gChoicesProc(*exportRecord, choices, gChoicesRefCon);
    switch (RunDialog(choices)) {
    case 0: return noErr;
    case -128: return resultUserStopped;
    default: return resNotFound;
    }
}

// Without a given file, the put dialog opens with the document name plus suffix string 2. Cancel
// returns resultUserStopped, and the reply's script is used when the file is created.
OSErr GifexportContext::GetOutputFile(const GifExportChoices &choices)
{
    int16_t script = 0;
    if (choices.haveOutputFile) {
        outputSpec = choices.outputFile;
    } else {
        Str255 name, suffix, prompt;
        std::memcpy(name, exportRecord->documentName, size_t(exportRecord->documentName[0]) + 1);
        GetIndString(suffix, kStringsID, 2);
        GetIndString(prompt, kStringsID, 3);
        AppendPString(name, suffix);
        StandardFileReply reply{};
        StandardPutFile(prompt, name, &reply);
        if (!reply.sfGood) return resultUserStopped;
        outputSpec = reply.sfFile;
        script = reply.sfScript;
    }
    // The file is made under a hidden temporary name in the same folder;
    // an existing file of the chosen name stays as it is until the new one
    // is complete.
    DiscardOutput();
    // Tries .gifexport-1 to .gifexport-999 in the target folder. A name that resolves, or one
    // created meanwhile (dupFNErr), moves to the next. Any other error stops the search, and if
    // all names are taken the result is dupFNErr.
    for (int n = 1; n < 1000; ++n) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, ".gifexport-%d", n);
        Str255 tempName;
        tempName[0] = uint8_t(length);
        std::memcpy(tempName + 1, text, size_t(length));
        FSSpec tempFile{};
        OSErr err = FSMakeFSSpec(outputSpec.vRefNum, outputSpec.parID, tempName, &tempFile);
        if (err == noErr) continue;  // taken
        if (err != fnfErr) return err;
        err = FSpCreate(&tempFile, kGIFCreator, kGIFFileType, script);
        if (err == dupFNErr) continue;
        if (err != noErr) return err;
        tempFile_ = tempFile;
        haveTemp_ = true;
        return noErr;
    }
    return dupFNErr;
}

// haveTemp_ is cleared only on success, so after a failed exchange or rename DiscardOutput still
// deletes the temporary file.
OSErr GifexportContext::CommitOutput()
{
    if (!haveTemp_) return fnfErr;
    FInfo info{};
    OSErr err;
    if (FSpGetFInfo(&outputSpec, &info) == noErr) {
        // Replacing: the new file and its Finder information take the old
        // name at once, and the old contents go with the temporary name.
        err = FSpExchangeFiles(&tempFile_, &outputSpec);
        // After the exchange the temporary name holds the old contents, which are deleted.
        if (err == noErr) FSpDelete(&tempFile_);
    } else {
        err = FSpRename(&tempFile_, outputSpec.name);
    }
    if (err == noErr) haveTemp_ = false;
    return err;
}

void GifexportContext::DiscardOutput()
{
    if (haveTemp_) FSpDelete(&tempFile_);
    haveTemp_ = false;
}

void ReportLoadError(OSErr error)
{
    Str255 text;
    GetIndString(text, kStringsID, error == kPaletteNotRGB ? 6 : 5);
    ParamText(text, nullptr, nullptr, nullptr);
    ShowAlert(kLoadErrorAlertID);
}

}  // namespace gifx

// The about selector needs no context. Otherwise the context is created on the first call from the
// document's colour mode and kept in *data between calls; it is deleted when Dispatch reports the
// export over.
PLUGIN_ENTRY(main, GifExportEntry, ExportRecord)
{
    using namespace gifx;
    *result = noErr;
    if (selector == exportSelectorAbout) {
        ShowAbout(kAboutDialogID);
        return;
    }
    GifexportContext *context = data ? reinterpret_cast<GifexportContext *>(*data) : nullptr;
    // Any selector numbered outside exportSelectorStart to exportSelectorPrepare is refused.
    if (selector < exportSelectorStart || selector > exportSelectorPrepare) {
        // Nothing else happens; an export under way ends with what it holds released.
        *result = resultBadExportSelector;
        if (context) {
            delete context;
            *data = 0;
        }
        return;
    }
    if (!context) {
        switch (record->colorMode) {
        case kModeRGBColor: context = new (std::nothrow) GIF89RGBExport(record); break;
        case kModeIndexedColor: context = new (std::nothrow) GIF89IndexedExport(record); break;
        default: *result = resultBadExportMode; return;
        }
        if (!context) {
            *result = resultNoMemory;
            return;
        }
        // Without data to keep the context, it cannot outlive this call and is deleted after the
        // one dispatch.
        if (data) *data = reinterpret_cast<intptr_t>(context);
    }
    const bool over = context->Dispatch(selector, record, result);
    if (over || !data) {
        delete context;
        if (data) *data = 0;
    }
}
