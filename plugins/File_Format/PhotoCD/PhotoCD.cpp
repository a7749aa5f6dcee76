// PhotoCD: reads PhotoCD image packs through the image library. Read start
// opens the pack, asks in a Motif dialog which of its resolutions to open,
// and describes that image as 8-bit RGB; read continue walks its pages. A
// pack to be turned a quarter is handed over transposed (the image
// library's reorienting wrapper) with imageReoriented set, and the host
// swaps rows and columns. Nothing is written: the options, estimate and
// write selectors do nothing. State is static, one file at a time.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ImageLib.h"
#include "PhotoCD.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/FormatBlock.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/FileSpecNative.h"

namespace photocd {

const char *const kResolutionLabels[kMaxImages] = {
    "      96x64",     "      192x128",   "      384x256",   "      768x512",
    "      1536x1024", "      3072x2048", "      6144x4096",
};

namespace {

constexpr int64_t kLargestBuffer = 0x7FFFFFFF;

FormatBlock *gStuff = nullptr;
int16_t gResult = 0;
ilFileImg *imagefile = nullptr;
ilImage *image = nullptr;     // the RGB view, owned by imagefile, or tmpimage
ilImage *tmpimage = nullptr;  // the reorienting wrapper, when one was made
std::string fileName;
int xPageSize = 0, yPageSize = 0;
int gNextRow = 0, gNextCol = 0;
bool allDone = false;
uint8_t *gBuffer = nullptr;
ImageOpener gOpener = nullptr;

void FreeBuffer()
{
    std::free(gBuffer);
    gBuffer = nullptr;
    if (gStuff) gStuff->pixels = nullptr;
}

// Frees everything a read holds and clears the state.
void Release()
{
    FreeBuffer();
    if (tmpimage && image == tmpimage) delete tmpimage;
    tmpimage = nullptr;
    image = nullptr;
    delete imagefile;
    imagefile = nullptr;
    fileName.clear();
    xPageSize = yPageSize = 0;
    gNextRow = gNextCol = 0;
    allDone = false;
}

void Fail(int16_t code)
{
    Release();
    gResult = code;
}

bool NativePath(char *path)
{
    return gStuff->fileSpec && ql_ridedu_fsspec_to_native(gStuff->fileSpec, path) == 0;
}

// The page at (gNextCol, gNextRow) clipped to the image.
Rect NextPage()
{
    Rect r;
    r.top = int16_t(gNextRow);
    r.left = int16_t(gNextCol);
    r.bottom = int16_t(gNextRow + std::min(yPageSize, gStuff->imageHeight - gNextRow));
    r.right = int16_t(gNextCol + std::min(xPageSize, gStuff->imageWidth - gNextCol));
    return r;
}

// ---------------------------------------------------------------------------

void DoReadPrepare()
{
    gStuff->memoryRequest = 0;
    ilHwAccelerate(0);
    ilMpSetMaxProcs(0, 0);
}

void DoReadStart()
{
    Release();
    char path[PATH_MAX];
    if (!NativePath(path)) return Fail(openErr);
    fileName = path;
    imagefile = gOpener ? gOpener(path) : ilOpenImgFile(path, "r");
    if (!imagefile || imagefile->getStatus() != ilStatusOK ||
        std::string(imagefile->getFileFormatName()) != "PhotoCD" || imagefile->getNumImgs() < 1)
        return Fail(openErr);
    if (!(gStuff->acceptedModes & (1 << kModeRGBColor))) return Fail(resultUnsupported);

    const int answer = call_ui(imagefile);
    if (answer < 0) return Fail(openErr);  // no display to ask on
    if (answer > 0) return Fail(resultCancelled);

    image = getColorImg(imagefile, ilRGB, 0);
    if (!image || image->getCsize() != 3) return Fail(openErr);
    const int width = image->getXsize(), height = image->getYsize();
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return Fail(openErr);
    gStuff->colorMode = kModeRGBColor;
    gStuff->planeCount = 3;
    gStuff->bitDepth = 8;
    for (int k = 0; k < 3; ++k) gStuff->planeMap[k] = int16_t(k);
    gStuff->horizontalRes = gStuff->verticalRes = 0x480000;
    gStuff->imageWidth = int16_t(width);
    gStuff->imageHeight = int16_t(height);
    const ilSize page = image->getPageSize();
    xPageSize = std::max(1, std::min(page.x, width));
    yPageSize = std::max(1, std::min(page.y, height));

    // Turned a quarter: handed over transposed, the host swaps rows and
    // columns. Sizes stay those of the image as stored.
    const int orientation = image->getOrientation();
    gStuff->imageReoriented = 0;
    if (orientation >= 5 && orientation <= 8) {
        tmpimage = ilRotZoomImg(image, 0.0, 1.0, 1.0, 1, 6);
        if (!tmpimage) return Fail(openErr);
        image = tmpimage;
        gStuff->imageReoriented = 1;
    }

    gStuff->firstPlane = 0;
    gStuff->lastPlane = 2;
    gStuff->planeStride = 1;
    gStuff->columnStride = 3;
    gStuff->rowStride = width * 3;
    const int64_t bytes = int64_t(width) * yPageSize * 3;
    gBuffer = bytes <= kLargestBuffer ? static_cast<uint8_t *>(std::calloc(size_t(bytes), 1)) : nullptr;
    if (!gBuffer) return Fail(openErr);
    gNextRow = gNextCol = 0;
    allDone = false;
}

void DoReadContinue()
{
    if (allDone || !image || !gBuffer) {
        FreeBuffer();
        return;
    }
    if (gStuff->abortProc && gStuff->abortProc()) {
        gResult = resultUserStopped;
        return;
    }
    const Rect r = NextPage();
    const int nx = r.right - r.left, ny = r.bottom - r.top;
    const ilConfig config(ilUChar, ilInterleaved, 3, nullptr, 0, ilStoredOrigin, 0);
    if (image->readRect(r.left, r.top, 0, nx, ny, 1, gBuffer, 0, 0, gStuff->imageWidth, config) != ilStatusOK) {
        FreeBuffer();
        gResult = ioErr;
        return;
    }
    gStuff->pixelRect = r;
    gStuff->pixels = gBuffer;
    gNextCol += nx;
    if (gNextCol >= gStuff->imageWidth) {
        gNextCol = 0;
        gNextRow += ny;
        if (gNextRow >= gStuff->imageHeight) allDone = true;
    }
    if (gStuff->progressProc) gStuff->progressProc(gNextRow, gStuff->imageHeight);
}

// Options, estimate and write: nothing to do, nothing written.
void DoNothing()
{
    gStuff->pixels = nullptr;
    gStuff->memoryRequest = 0;
}

}  // namespace

void SetImageOpener(ImageOpener opener) { gOpener = opener; }

}  // namespace photocd

PLUGIN_ENTRY(main_entry, PhotoCDEntry, FormatBlock)
{
    using namespace photocd;
    (void)data;
    gStuff = record;
    gResult = 0;
    switch (selector) {
    case formatSelectorAbout: do_about(); break;
    case formatSelectorReadPrepare: DoReadPrepare(); break;
    case formatSelectorReadStart: DoReadStart(); break;
    case formatSelectorReadContinue: DoReadContinue(); break;
    case formatSelectorReadFinish: Release(); break;
    case formatSelectorOptionsPrepare:
    case formatSelectorOptionsStart:
    case formatSelectorOptionsContinue:
    case formatSelectorOptionsFinish:
    case formatSelectorEstimatePrepare:
    case formatSelectorEstimateStart:
    case formatSelectorEstimateContinue:
    case formatSelectorEstimateFinish:
    case formatSelectorWritePrepare:
    case formatSelectorWriteStart:
    case formatSelectorWriteContinue:
    case formatSelectorWriteFinish: DoNothing(); break;
    default: gResult = resultUnsupported; break;
    }
    *result = gResult;
}
