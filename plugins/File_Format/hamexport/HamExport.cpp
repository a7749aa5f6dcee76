// hamexport: writes the document as a hold-and-modify ILBM picture. Two
// passes over the rows, one row a call: the first samples colours for the
// palette, the second codes and writes each row. Entry, selectors, the put
// dialog and the state kept between calls.
#include "HamExport.h"

#include <cstring>
#include <memory>
#include <new>

#include "FormatDialogs.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Selectors.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "utils/DialogUtilities.h"

namespace ham {

namespace {

// Kept in the host's data handle between calls.
struct Permanent {
    uint8_t version;
    uint8_t lastInterlace;  // the choice of the last export
};
static_assert(sizeof(Permanent) == 2);
Permanent gPermanent;

// One export's state, from start to finish.
struct Export {
    int32_t width = 0, height = 0;
    int16_t mode = 0;
    bool interlace = false;
    bool pass2 = false;
    bool complete = false;
    int32_t row = 0;
    OutputFile file;
    Sampler sampler;
    Colour palette[kPaletteSize]{};
    std::unique_ptr<RowCoder> coder;
    std::vector<Colour> colours;
    std::vector<uint8_t> rowImage;
};
Export *gExport = nullptr;

void EndExport()
{
    delete gExport;
    gExport = nullptr;
}

void RequestRow(ExportRecord *r, int32_t row)
{
    const int32_t bottom = row + 1 < r->imageHeight ? row + 1 : r->imageHeight;
    r->pixelRect = Rect{int16_t(row), 0, int16_t(bottom), r->imageWidth};
    r->firstPlane = 0;
    r->lastPlane = int16_t(r->colorMode == kModeRGBColor ? 2 : 0);
}

void NoMoreRows(ExportRecord *r)
{
    r->pixelRect = Rect{0, 0, 0, 0};
    r->firstPlane = r->lastPlane = 0;
}

// The delivered row as colours.
void TakeRow(const ExportRecord *r, Export &e)
{
    const uint8_t *p = static_cast<const uint8_t *>(r->pixels);
    Colour *out = e.colours.data();
    switch (e.mode) {
    case kModeRGBColor:
        for (int32_t x = 0; x < e.width; ++x) out[x] = Colour{p[3 * x], p[3 * x + 1], p[3 * x + 2]};
        break;
    case kModeIndexedColor:
        for (int32_t x = 0; x < e.width; ++x) out[x] = Colour{r->redTable[p[x]], r->greenTable[p[x]], r->blueTable[p[x]]};
        break;
    default:
        for (int32_t x = 0; x < e.width; ++x) out[x] = Colour{p[x], p[x], p[x]};
        break;
    }
}

struct PutDialogData {
    bool interlace;
};

int16_t PutHook(int16_t item, DialogPtr dialog, void *refCon)
{
    auto *data = static_cast<PutDialogData *>(refCon);
    if (GetWRefCon(dialog) != sfMainDialogRefCon) return item;
    int16_t type;
    Handle h;
    Rect box;
    GetDialogItem(dialog, kInterlaceItem, &type, &h, &box);
    auto control = reinterpret_cast<ControlHandle>(h);
    if (item == sfHookFirstCall) {
        SetControlValue(control, data->interlace ? 1 : 0);
    } else if (item == kInterlaceItem) {
        data->interlace = !data->interlace;
        SetControlValue(control, data->interlace ? 1 : 0);
    }
    return item;
}

// Asks where to write; false when the user cancels.
bool AskForFile(ExportRecord *r, FSSpec &target, int16_t &script, bool &interlace)
{
    Str255 prompt, suffix, name;
    GetIndString(prompt, kPromptStringsID, 1);
    GetIndString(suffix, kSuffixStringsID, 1);
    DefaultName(r->documentName, suffix, name);
    Point where{-1, -1};
    if (Handle t = GetResource(FourCC("DLOG"), kPutTemplateID)) {
        if (GetHandleSize(t) >= 8) {
            const uint8_t *b = reinterpret_cast<const uint8_t *>(*t);
            auto word = [b](int i) { return int16_t((b[2 * i] << 8) | b[2 * i + 1]); };
            const Rect bounds{word(0), word(1), word(2), word(3)};
            const Rect placed = fmtcommon::CenteredBounds(bounds, qd.screenBits.bounds);
            where = Point{placed.top, placed.left};
        }
    }
    PutDialogData data{interlace};
    StandardFileReply reply{};
    CustomPutFile(prompt, name, &reply, kPutDialogID, where, PutHook, nullptr, nullptr, nullptr, &data);
    if (!reply.sfGood) return false;
    target = reply.sfFile;
    script = reply.sfScript;
    interlace = data.interlace;
    return true;
}

void DoPrepare(ExportRecord *r, int16_t *result)
{
    (void)result;
    r->memoryBudget = int32_t(int64_t(r->imageWidth) * 13 + 5000);
}

void DoStart(ExportRecord *r, int16_t *result)
{
    EndExport();
    NoMoreRows(r);
    if (!IsScreenSize(r->imageWidth, r->imageHeight)) {
        if (NoteAlert(kSizeAlertID, nullptr) == kSizeAlertStop) {
            *result = resultCancelled;
            return;
        }
    }
    if (r->colorMode != kModeGrayScale && r->colorMode != kModeIndexedColor && r->colorMode != kModeRGBColor) {
        *result = resultBadExportMode;
        return;
    }
    if (r->imageWidth < 1 || r->imageHeight < 1) {
        *result = resultBadExportMode;
        return;
    }
    gExport = new (std::nothrow) Export;
    if (!gExport) {
        *result = resultNoMemory;
        return;
    }
    Export &e = *gExport;
    e.width = r->imageWidth;
    e.height = r->imageHeight;
    e.mode = r->colorMode;
    e.interlace = e.height > e.width;
    FSSpec target{};
    int16_t script = 0;
    if (!AskForFile(r, target, script, e.interlace)) {
        // Cancelled in the dialog: the user knows.
        *result = resultCancelled;
        return;
    }
    gPermanent.lastInterlace = e.interlace;
    if (OSErr err = e.file.Open(target, script)) {
        *result = err;
        return;
    }
    try {
        e.colours.resize(size_t(e.width));
        e.rowImage.resize(size_t(6 * (((e.width + 15) >> 4) * 2)));
    } catch (const std::bad_alloc &) {
        *result = resultNoMemory;
        return;
    }
    e.row = 0;
    RequestRow(r, 0);
}

void DoContinue(ExportRecord *r, int16_t *result)
{
    if (!gExport || !r->pixels) {
        NoMoreRows(r);
        *result = gExport ? resultHostLacking : noErr;
        return;
    }
    Export &e = *gExport;
    if (r->abortProc && r->abortProc()) {
        NoMoreRows(r);
        *result = resultCancelled;
        return;
    }
    TakeRow(r, e);
    if (!e.pass2) {
        if (r->progressProc) r->progressProc(e.row, 2 * e.height);
        e.sampler.AddRow(e.colours.data(), e.width);
        if (++e.row < e.height) {
            RequestRow(r, e.row);
            return;
        }
        e.sampler.ChoosePalette(e.palette);
        e.sampler = Sampler();
        e.coder.reset(new RowCoder(e.width, e.palette));
        uint8_t header[kHeaderBytes];
        MakeHeader(header, e.width, e.height, e.coder->RowBytes(), e.interlace, e.palette);
        if (OSErr err = e.file.Write(header, kHeaderBytes)) {
            NoMoreRows(r);
            *result = err;
            return;
        }
        e.pass2 = true;
        e.row = 0;
        RequestRow(r, 0);
        return;
    }
    if (r->progressProc) r->progressProc(e.height + e.row, 2 * e.height);
    e.coder->CodeRow(e.colours.data(), e.rowImage.data());
    if (OSErr err = e.file.Write(e.rowImage.data(), int32_t(e.rowImage.size()))) {
        NoMoreRows(r);
        *result = err;
        return;
    }
    if (++e.row < e.height) {
        RequestRow(r, e.row);
        return;
    }
    e.complete = true;
    NoMoreRows(r);
}

void DoFinish(ExportRecord *r, int16_t *result)
{
    NoMoreRows(r);
    if (gExport && gExport->complete && *result == noErr) {
        if (OSErr err = gExport->file.Commit()) {
            *result = err;
        } else {
            r->documentChanged = 0;
        }
    }
    // Whatever was not committed goes, with every buffer.
    EndExport();
}

void Dispatch(int16_t selector, ExportRecord *r, int16_t *result)
{
    switch (selector) {
    case exportSelectorAbout: ShowAbout(kAboutDialogID); break;
    case exportSelectorStart: DoStart(r, result); break;
    case exportSelectorContinue: DoContinue(r, result); break;
    case exportSelectorFinish: DoFinish(r, result); break;
    case exportSelectorPrepare: DoPrepare(r, result); break;
    default: *result = resultBadExportSelector; break;
    }
}

}  // namespace

}  // namespace ham

PLUGIN_ENTRY(main_entry, HamExportEntry, ExportRecord)
{
    using namespace ham;
    *result = noErr;
    // The data cell holds a handle of gPermanent, made on the first call.
    Handle h = data ? reinterpret_cast<Handle>(*data) : nullptr;
    if (!h) {
        h = NewHandleClear(sizeof(Permanent));
        if (!h) {
            *result = resultNoMemory;
            return;
        }
        reinterpret_cast<Permanent *>(*h)->version = 1;
        if (data) *data = reinterpret_cast<intptr_t>(h);
    }
    std::memcpy(&gPermanent, *h, sizeof gPermanent);
    Dispatch(selector, record, result);
    std::memcpy(*h, &gPermanent, sizeof gPermanent);
    if (!data) DisposeHandle(h);
}
