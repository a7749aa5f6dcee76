// hamexport: writes the document as a hold-and-modify ILBM picture. Two
// passes over the rows, a band of rows a call: the first samples colours
// for the palette, the second codes and writes each band. Entry, selectors, the put
// dialog and the state kept between calls.
#include "HamExport.h"

#include <climits>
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

// Rows asked for at a time: enough for the coder to take several side by
// side and to write in large pieces.
constexpr int32_t kBandRows = 16;

// One export's state, from start to finish.
struct Export {
    int32_t width = 0, height = 0;
    int16_t mode = 0;
    bool interlace = false;
    bool pass2 = false;
    bool complete = false;
    int16_t plane = 0;  // of an RGB band, asked for one at a time
    int32_t row = 0;
    OutputFile file;
    Sampler sampler;
    Colour palette[kPaletteSize]{};
    std::unique_ptr<RowCoder> coder;
    RowBuffer band;                // the band's rows
    std::vector<uint8_t> rowImage; // the band's rows as bit planes
};
Export *gExport = nullptr;

void EndExport()
{
    delete gExport;
    gExport = nullptr;
}

// The band from `row`: kBandRows rows, fewer at the bottom.
int32_t BandRows(const Export &e) { return e.height - e.row < kBandRows ? e.height - e.row : kBandRows; }

void RequestBand(ExportRecord *r, const Export &e)
{
    const int32_t row = e.row, bottom = row + BandRows(e);
    r->pixelRect = Rect{int16_t(row), 0, int16_t(bottom), r->imageWidth};
    r->firstPlane = r->lastPlane = e.plane;
}

void NoMoreRows(ExportRecord *r)
{
    r->pixelRect = Rect{0, 0, 0, 0};
    r->firstPlane = r->lastPlane = 0;
}

// The delivered rows into the band's rows: RGB a channel a call (each
// handed over as it is kept, with nothing to interleave and separate
// again), grey and indexed documents all three at once. True when the
// band is complete.
bool TakeBand(const ExportRecord *r, Export &e)
{
    const int32_t rows = BandRows(e);
    const size_t width = size_t(e.width);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *p = static_cast<const uint8_t *>(r->pixels) + size_t(y) * size_t(r->rowStride);
        switch (e.mode) {
        case kModeRGBColor: std::memcpy(e.band.Row(e.plane, y), p, width); break;
        case kModeIndexedColor: {
            uint8_t *red = e.band.Row(0, y), *green = e.band.Row(1, y), *blue = e.band.Row(2, y);
            for (size_t x = 0; x < width; ++x)
                red[x] = r->redTable[p[x]], green[x] = r->greenTable[p[x]], blue[x] = r->blueTable[p[x]];
            break;
        }
        default:
            for (int c = 0; c < 3; ++c) std::memcpy(e.band.Row(c, y), p, width);
            break;
        }
    }
    if (e.mode == kModeRGBColor && e.plane < 2) {
        ++e.plane;
        return false;
    }
    e.plane = 0;
    return true;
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
    // A band's colours and bit planes, the error row, the lanes' colours
    // and codes by step, and the coder's codes.
    const int64_t need = int64_t(r->imageWidth) * (4 * kBandRows + 6 + 8 * 2 * 4 + RowCoder::kLanes) + 60000;
    r->memoryBudget = int32_t(need < INT32_MAX ? need : INT32_MAX);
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
        e.band.Resize(e.width, kBandRows);
        e.rowImage.resize(size_t(6 * (((e.width + 15) >> 4) * 2)) * kBandRows);
    } catch (const std::bad_alloc &) {
        *result = resultNoMemory;
        return;
    }
    e.row = 0;
    RequestBand(r, e);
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
    if (!TakeBand(r, e)) {
        RequestBand(r, e);
        return;
    }
    const int32_t rows = BandRows(e);
    if (!e.pass2) {
        if (r->progressProc) r->progressProc(e.row, 2 * e.height);
        e.sampler.AddRows(e.band, 0, rows);
        if ((e.row += rows) < e.height) {
            RequestBand(r, e);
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
        RequestBand(r, e);
        return;
    }
    if (r->progressProc) r->progressProc(e.height + e.row, 2 * e.height);
    e.coder->CodeRows(e.band, rows, e.rowImage.data());
    if (OSErr err = e.file.Write(e.rowImage.data(), rows * e.coder->RowBytes())) {
        NoMoreRows(r);
        *result = err;
        return;
    }
    if ((e.row += rows) < e.height) {
        RequestBand(r, e);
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
