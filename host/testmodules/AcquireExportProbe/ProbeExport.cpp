// The export probe: takes every channel of the document from the host and
// writes them to a PAM file chosen in a file dialog, with a text file
// beside it (NAME.txt) that records what the host told it.
//
// Scenarios (chosen in the dialog):
//   0  bands between calls: start asks for the first band, each continue
//      takes one and asks for the next (all channels interleaved), rows per
//      band from memoryBudget
//   1  everything in start through advanceProc, one channel per pass
//   2  as 0, and asks the host's colour picker for a colour
//   3  asks advanceProc for a band below the image and gives up with its error
#include <cstdio>
#include <cstring>
#include <string>

#include "ProbeScenario.h"
#include "protocol/AcquireExport.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/files/StandardFile.h"
#include "utils/DialogUtilities.h"

namespace {

// The request colorPickerProc takes.
struct PickRequest {
    int32_t size;
    int16_t selector, sourceSpace, resultSpace, reserved_10;
    int32_t reserved_12, reserved_16;
    // red, green and blue carry the starting colour in. DoStart logs them after the call, along
    // with the result, to record what the picker returned.
    int16_t red, green, blue, reserved_26;
    int32_t reserved_28;
    const uint8_t *prompt;
};

// There is one export's state in gState. DoStart resets it, continues fill it band by band, and
// Finish frees the image and clears the log.
struct ExportState {
    int scenario = 0;
    int planes = 0, width = 0, height = 0;
    // Comes from memoryBudget in DoStart, clamped between 1 and the image height.
    int rowsPerBand = 1;
    int nextRow = 0;
    int bands = 0;
    Ptr image = nullptr;  // planar: planes x height x width
    // Lines gathered during the export, written to the text file beside the image at the end.
    std::string log;
};
ExportState gState;

void Log(const std::string &line) { gState.log += line + "\n"; }

void FreeImage()
{
    if (gState.image) DisposePtr(gState.image);
    gState.image = nullptr;
}

// Stores the band now in the record's pixels.
void TakeBand(const ExportRecord *r)
{
    // The incoming band is read as channel-interleaved, n bytes per column, with rows rowStride
    // apart. Each byte is written into the planar image. For example, with channels 0 to 2, the
    // pixel at x = 5 in the band's second row has channel 1 at in[rowStride + 16].
    const int n = r->lastPlane - r->firstPlane + 1;
    const uint8_t *in = static_cast<const uint8_t *>(r->pixels);
    uint8_t *img = reinterpret_cast<uint8_t *>(gState.image);
    for (int y = r->pixelRect.top; y < r->pixelRect.bottom; ++y)
        for (int x = r->pixelRect.left; x < r->pixelRect.right; ++x)
            for (int c = 0; c < n; ++c)
                img[(size_t(r->firstPlane + c) * gState.height + y) * gState.width + x] =
                    in[size_t(y - r->pixelRect.top) * r->rowStride + size_t(x - r->pixelRect.left) * n + c];
    gState.bands++;
}

// Writes pixelRect for the band after the one taken last, or empties it.
void NextBand(ExportRecord *r, int first, int last)
{
    // An empty pixelRect tells the host that no more data is wanted. DoContinue checks for it with
    // RectIsEmpty.
    if (gState.nextRow >= gState.height) {
        r->pixelRect = Rect{0, 0, 0, 0};
        r->firstPlane = r->lastPlane = 0;
        return;
    }
    const int top = gState.nextRow;
    // With height 30 and 7 rows per band, the bands are rows 0–7, 7–14, 14–21, 21–28 and 28–30.
    const int bottom = top + gState.rowsPerBand > gState.height ? gState.height : top + gState.rowsPerBand;
    r->pixelRect = Rect{int16_t(top), 0, int16_t(bottom), int16_t(gState.width)};
    r->firstPlane = int16_t(first);
    r->lastPlane = int16_t(last);
    gState.nextRow = bottom;
}

// Copies the handle's bytes into a string and then disposes of the handle, through the host's
// handleProcs when present. Every handle passed in is consumed. A null handle gives "(none)".
std::string HandleText(const ExportRecord *r, Handle h)
{
    if (!h) return "(none)";
    const int32_t n = r->handleProcs ? r->handleProcs->getSizeProc(h) : GetHandleSize(h);
    std::string s(*h, size_t(n));
    if (r->handleProcs)
        r->handleProcs->disposeProc(h);
    else
        DisposeHandle(h);
    return s;
}

void LogDocument(const ExportRecord *r)
{
    Log("mode " + std::to_string(r->colorMode));
    Log("size " + std::to_string(r->imageWidth) + " " + std::to_string(r->imageHeight));
    Log("depth " + std::to_string(r->bitDepth));
    Log("planes " + std::to_string(r->planeCount));
    Log("transparency " + std::to_string(r->hasTransparency));
    Log("name " + std::string(reinterpret_cast<const char *>(r->documentName + 1), r->documentName[0]));
    Log("budget " + std::string(r->memoryBudget > 0 ? "yes" : "no"));
    if (r->colorMode == kModeIndexedColor)
        Log("palette1 " + std::to_string(r->redTable[1]) + " " + std::to_string(r->greenTable[1]) + " " +
            std::to_string(r->blueTable[1]));
    // Asks for each channel's nmch property. It logs either the text or the error code.
    if (r->propertyProcs && r->propertyProcs->getPropertyProc) {
        for (int k = 0; k < r->planeCount; ++k) {
            Handle h = nullptr;
            OSErr err = r->propertyProcs->getPropertyProc(FourCC("8BIM"), FourCC("nmch"), k, nullptr, &h);
            Log("channel " + std::to_string(k) + " " + (err ? "error " + std::to_string(err) : HandleText(r, h)));
        }
    }
    if (r->propertyProc) {
        int32_t count = 0, work = 0, clip = 0, target = 0;
        // The path count starts at 0, so if the host does not fill it, no paths are read or
        // logged.
        r->propertyProc(FourCC("8BIM"), FourCC("nupa"), 0, &count, nullptr);
        for (int k = 0; k < count; ++k) {
            Handle name = nullptr, data = nullptr;
            r->propertyProc(FourCC("8BIM"), FourCC("nmpa"), k, nullptr, &name);
            r->propertyProc(FourCC("8BIM"), FourCC("path"), k, nullptr, &data);
            const std::string bytes = HandleText(r, data);
            Log("path " + std::to_string(k) + " " + HandleText(r, name) + " " + std::to_string(bytes.size()));
        }
        r->propertyProc(FourCC("8BIM"), FourCC("wkpa"), 0, &work, nullptr);
        r->propertyProc(FourCC("8BIM"), FourCC("clpa"), 0, &clip, nullptr);
        r->propertyProc(FourCC("8BIM"), FourCC("tgpa"), 0, &target, nullptr);
        Log("roles " + std::to_string(work) + " " + std::to_string(clip) + " " + std::to_string(target));
    }
    if (r->resourceProcs) Log("resources prob " + std::to_string(r->resourceProcs->countProc(FourCC("prob"))));
}

// Any existing file is deleted first, with the error ignored, so the create starts afresh. A write
// error takes precedence over a close error.
OSErr WriteFile(const FSSpec &file, OSType type, const void *data, size_t size, int16_t script)
{
    FSpDelete(&file);
    OSErr err = FSpCreate(&file, FourCC("pHst"), type, script);
    if (err) return err;
    int16_t ref = 0;
    if ((err = FSpOpenDF(&file, fsWrPerm, &ref))) return err;
    int32_t count = int32_t(size);
    err = FSWrite(ref, &count, data);
    OSErr closeErr = FSClose(ref);
    return err ? err : closeErr;
}

int16_t WriteOutput(ExportRecord *r)
{
    Str255 prompt, name;
    GetIndString(prompt, kProbeStrings, 1);
    const char *ext = ".pam";
    // The name is capped at 200 bytes, so appending ".pam" stays within a Str255. For example,
    // "Probe 3" becomes "Probe 3.pam".
    const uint8_t n = r->documentName[0] > 200 ? 200 : r->documentName[0];
    name[0] = uint8_t(n + 4);
    std::memcpy(name + 1, r->documentName + 1, n);
    std::memcpy(name + 1 + n, ext, 4);
    StandardFileReply reply{};
    StandardPutFile(prompt, name, &reply);
    if (!reply.sfGood) return resultUserStopped;

    const int w = gState.width, h = gState.height, d = gState.planes;
    // Only 1 to 4 channels get a standard tuple type; any other count is written as PROBE.
    const char *tuple = d == 1 ? "GRAYSCALE" : d == 2 ? "GRAYSCALE_ALPHA" : d == 3 ? "RGB" : d == 4 ? "RGB_ALPHA" : "PROBE";
    std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                      std::to_string(d) + "\nMAXVAL 255\nTUPLTYPE " + tuple + "\nENDHDR\n";
    const size_t header = pam.size();
    pam.resize(header + size_t(w) * h * d);
    const uint8_t *img = reinterpret_cast<const uint8_t *>(gState.image);
    // Converts the planar buffer, channel by channel, to PAM's interleaved order with all channels
    // of a pixel together.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < d; ++c)
                pam[header + (size_t(y) * w + x) * d + c] = char(img[(size_t(c) * h + y) * w + x]);
    if (OSErr err = WriteFile(reply.sfFile, FourCC("PAM "), pam.data(), pam.size(), reply.sfScript)) return err;

    // The band count is logged only after the image is written, so it appears in the text file.
    Log("bands " + std::to_string(gState.bands));
    FSSpec text = reply.sfFile;
    // The chosen name is capped at 59 bytes, so adding ".txt" fits the 63-byte file name. The
    // suffix is appended to the full name, so "Probe 3.pam" becomes "Probe 3.pam.txt".
    const uint8_t len = text.name[0] > 59 ? 59 : text.name[0];
    std::memcpy(text.name + 1 + len, ".txt", 4);
    text.name[0] = uint8_t(len + 4);
    return WriteFile(text, FourCC("TEXT"), gState.log.data(), gState.log.size(), reply.sfScript);
}

// State is reset and any earlier image is freed before the depth check, so a refused start leaves
// nothing allocated. Only 8-bit documents are accepted.
int16_t DoStart(ExportRecord *r)
{
    FreeImage();
    gState = ExportState{};
    if (r->bitDepth != 8) return resultBadExportMode;
    const int scenario = ProbeAskScenario(FourCC("8BIM"), r->eventProc);
    if (scenario < 0) return resultCancelled;
    gState.scenario = scenario;
    gState.planes = r->planeCount;
    gState.width = r->imageWidth;
    gState.height = r->imageHeight;
    gState.image = NewPtrClear(Size(gState.planes) * gState.width * gState.height);
    if (!gState.image) return resultNoMemory;
    LogDocument(r);

    const int perBand = scenario == 1 ? 1 : gState.planes;
    // Rows per band is the budget divided by the bytes in one row of a band. For example, a budget
    // of 1000 with width 40 and 3 channels gives 8 rows. A zero budget gives 1 row, and a large
    // budget is clamped to the height.
    const int64_t rows = int64_t(r->memoryBudget) / (int64_t(gState.width) * perBand);
    gState.rowsPerBand = rows < 1 ? 1 : rows > gState.height ? gState.height : int(rows);

    if (scenario == 2) {
        Str255 prompt;
        GetIndString(prompt, kProbeStrings, 2);
        PickRequest q{};
        q.size = 36;
        q.red = 10;
        q.green = 20;
        q.blue = 30;
        q.prompt = prompt;
        OSErr err = r->colorPickerProc ? r->colorPickerProc(&q) : OSErr(resultHostLacking);
        Log("color " + std::to_string(err) + " " + std::to_string(q.red) + " " + std::to_string(q.green) + " " +
            std::to_string(q.blue));
    }
    if (scenario == 3) {
        // Asks for one row past the image. It returns the host's error, or resultModuleException
        // if the host accepted the request.
        r->pixelRect = Rect{0, 0, int16_t(gState.height + 1), int16_t(gState.width)};
        r->firstPlane = r->lastPlane = 0;
        OSErr err = r->advanceProc();
        r->pixelRect = Rect{0, 0, 0, 0};
        return err ? err : int16_t(resultModuleException);
    }
    if (scenario == 1) {
        // Each channel is fetched in turn, from the top row. Progress counts over all channels:
        // with 3 channels of 30 rows, the band ending at row 7 of channel 1 reports 37 of 90.
        for (int c = 0; c < gState.planes; ++c) {
            gState.nextRow = 0;
            while (gState.nextRow < gState.height) {
                NextBand(r, c, c);
                if (OSErr err = r->advanceProc()) return err;
                TakeBand(r);
                r->progressProc(c * gState.height + gState.nextRow, gState.planes * gState.height);
                if (r->abortProc()) return resultCancelled;
            }
        }
        r->pixelRect = Rect{0, 0, 0, 0};
        return WriteOutput(r);
    }
    // Scenarios 0 and 2 only name the first band here. The host fills it and calls continue.
    NextBand(r, 0, gState.planes - 1);
    return noErr;
}

int16_t DoContinue(ExportRecord *r)
{
    // A continue needs the image from DoStart and a band from the host.
    if (!gState.image || !r->pixels) return resultModuleException;
    TakeBand(r);
    r->progressProc(gState.nextRow, gState.height);
    if (r->abortProc()) return resultCancelled;
    NextBand(r, 0, gState.planes - 1);
    // After the last band, the next rect comes back empty. The file is then written, and its
    // result is returned.
    if (RectIsEmpty(r->pixelRect)) return WriteOutput(r);
    return noErr;
}

}  // namespace

PLUGIN_ENTRY(probe_export_main, ProbeExportEntry, ExportRecord)
{
    (void)data;
    switch (selector) {
    case exportSelectorAbout:
        ShowAbout(16000);
        *result = noErr;
        return;
    case exportSelectorPrepare:
        *result = noErr;
        return;
    case exportSelectorStart:
        *result = DoStart(record);
        return;
    case exportSelectorContinue:
        *result = DoContinue(record);
        return;
    // Frees the image and empties the log, so nothing remains between exports.
    case exportSelectorFinish:
        FreeImage();
        gState.log.clear();
        *result = noErr;
        return;
    default:
        *result = resultBadExportSelector;
        return;
    }
}
