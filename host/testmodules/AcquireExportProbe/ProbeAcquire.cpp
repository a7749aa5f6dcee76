// The acquire probe: makes a small image in one of several band layouts so
// that tests can check every path of the host's acquire driver.
//
// Scenarios (chosen in the dialog):
//   0  RGB, all channels interleaved in each band
//   1  RGB and one extra channel, planar: all channels of a band at once,
//      rows padded to width + 3 bytes
//   2  CMYK, one channel per pass over all rows
//   3  indexed, 16 colours, 300 pixels per inch
//   4  RGB, the second continue fails with resultNoMemory
//   5  RGB, delivers the first band again and again, never ending
//   6  RGB, a band that reaches below the image
// Every scenario names the document "Probe N", clears documentChanged, adds
// a 'prob' document resource, reports progress after each band and stops
// with result 1 when abortProc says so.
#include <cstring>

#include "ProbeScenario.h"
#include "protocol/AcquireExport.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

namespace {

constexpr int kWidth = 40, kHeight = 30, kBandRows = 7;

struct AcquireState {
    int scenario = 0;
    int planes = 3;
    int nextRow = 0;
    int plane = 0;  // scenario 2: the channel now passing
    int bands = 0;
    Ptr band = nullptr;
};
AcquireState gState;

void FreeBand()
{
    if (gState.band) DisposePtr(gState.band);
    gState.band = nullptr;
}

uint8_t Sample(int x, int y, int c)
{
    if (gState.scenario == 3) return uint8_t((x + y) % 16);
    return ProbeSample(x, y, c);
}

int16_t DoStart(AcquireRecord *r)
{
    const int scenario = ProbeAskScenario(r->hostSignature, r->eventProc);
    if (scenario < 0) return resultCancelled;
    gState = AcquireState{};
    gState.scenario = scenario;
    int16_t mode = kModeRGBColor;
    gState.planes = 3;
    if (scenario == 1) gState.planes = 4;
    if (scenario == 2) {
        mode = kModeCMYKColor;
        gState.planes = 4;
    }
    if (scenario == 3) {
        mode = kModeIndexedColor;
        gState.planes = 1;
        for (int i = 0; i < 256; ++i) {
            r->redTable[i] = uint8_t(i < 16 ? i * 16 : 0);
            r->greenTable[i] = uint8_t(i < 16 ? 255 - i * 16 : 0);
            r->blueTable[i] = uint8_t(i < 16 ? i * 8 : 0);
        }
    }
    r->colorMode = mode;
    r->imageWidth = kWidth;
    r->imageHeight = kHeight;
    r->bitDepth = 8;
    r->planeCount = int16_t(gState.planes);
    r->horizontalRes = r->verticalRes = Fixed((scenario == 3 ? 300 : 72) << 16);
    const char *name = "Probe ";
    r->documentName[0] = uint8_t(std::strlen(name) + 1);
    std::memcpy(r->documentName + 1, name, std::strlen(name));
    r->documentName[r->documentName[0]] = uint8_t('0' + scenario % 10);
    r->documentVolume = 0;
    r->pixels = nullptr;

    if (r->resourceProcs) {
        Handle h = NewHandle(8);
        if (!h) return resultNoMemory;
        std::memcpy(*h, "probe  ", 8);
        (*h)[6] = char('0' + scenario % 10);
        OSErr err = r->resourceProcs->addProc(FourCC("prob"), h);
        DisposeHandle(h);
        if (err) return err;
    }
    return noErr;
}

int16_t DoContinue(AcquireRecord *r)
{
    FreeBand();
    r->pixels = nullptr;
    if (gState.nextRow >= kHeight) {
        if (gState.scenario != 2 || gState.plane == 3) {
            r->pixelRect = Rect{0, 0, 0, 0};
            return noErr;
        }
        gState.plane++;
        gState.nextRow = 0;
    }
    if (gState.scenario == 4 && gState.bands == 1) return resultNoMemory;
    if (gState.scenario == 5) gState.nextRow = 0;

    const int top = gState.nextRow;
    const int rows = top + kBandRows > kHeight ? kHeight - top : kBandRows;
    int first = 0, last = gState.planes - 1;
    int32_t colStride = gState.planes, rowStride = kWidth * gState.planes, planeStride = 1;
    if (gState.scenario == 1) {
        colStride = 1;
        rowStride = kWidth + 3;
        planeStride = rowStride * rows;
    } else if (gState.scenario == 2) {
        first = last = gState.plane;
        colStride = 1;
        rowStride = kWidth;
        planeStride = 0;
    }
    const int channels = last - first + 1;
    gState.band = NewPtrClear(Size(rowStride) * rows * channels + 16);
    if (!gState.band) return resultNoMemory;
    uint8_t *base = reinterpret_cast<uint8_t *>(gState.band);
    for (int y = 0; y < rows; ++y)
        for (int c = first; c <= last; ++c)
            for (int x = 0; x < kWidth; ++x)
                base[y * rowStride + x * colStride + (c - first) * planeStride] = Sample(x, top + y, c);

    r->pixels = base;
    r->pixelRect = Rect{int16_t(top), 0, int16_t(gState.scenario == 6 ? kHeight + 1 : top + rows), kWidth};
    r->firstPlane = int16_t(first);
    r->lastPlane = int16_t(last);
    r->columnStride = int16_t(colStride);
    r->rowStride = rowStride;
    r->planeStride = planeStride;
    gState.nextRow = top + rows;
    gState.bands++;

    r->progressProc(gState.nextRow, kHeight);
    if (r->abortProc()) {
        FreeBand();
        r->pixels = nullptr;
        return resultCancelled;
    }
    r->documentChanged = 0;
    return noErr;
}

}  // namespace

PLUGIN_ENTRY(probe_acquire_main, ProbeAcquireEntry, AcquireRecord)
{
    (void)data;
    switch (selector) {
    case acquireSelectorAbout:
        ShowAbout(16000);
        *result = noErr;
        return;
    case acquireSelectorPrepare:
        record->memoryBudget = 0;
        *result = noErr;
        return;
    case acquireSelectorStart:
        *result = DoStart(record);
        return;
    case acquireSelectorContinue:
        *result = DoContinue(record);
        return;
    case acquireSelectorFinish:
        FreeBand();
        *result = noErr;
        return;
    default:
        *result = resultBadAcquireSelector;
        return;
    }
}
