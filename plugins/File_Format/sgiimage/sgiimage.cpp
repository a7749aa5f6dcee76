// sgiimage: reads and writes SGI image files through the image library.
// The library opens or creates the file and moves pages of pixels between
// it and a buffer shared with the host; the module translates the
// library's description of the image (size, channels, colour model, page
// size) into the format record and walks the pages. Its state is static:
// one file at a time, as the host calls it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ImageLib.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/FormatBlock.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/FileSpecNative.h"
#include "sgiimage.h"

namespace sgiimage {

namespace {

constexpr int16_t kMaxSide = 32767;  // the record's sizes are signed 16-bit
constexpr int64_t kLargestSize = 0x7FFFFFFF;
constexpr int32_t kSGIHeaderBytes = 512;

FormatBlock *gStuff = nullptr;
int16_t gResult = 0;
ilImage *ifile = nullptr;
std::string fileName;
int xPageSize = 0, yPageSize = 0;
int gNextRow = 0, gNextCol = 0;
bool allDone = false;
uint8_t *gBuffer = nullptr;
int gPlanes = 0;
ImageOpener gOpener = nullptr;

// The image library's colour models as the host's modes: mode, planes and
// the host plane of each stored plane (none: in order).
struct ModelRow {
    int model;
    int16_t colorMode;
    int16_t planes;
    int16_t map[4];
    bool mapped;
};
constexpr ModelRow kModels[] = {
    {ilGrey, kModeGrayScale, 1, {0}, false},
    {ilGreyAlt, kModeGrayScale, 1, {0}, false},
    {ilRGB, kModeRGBColor, 3, {0}, false},
    {ilRGBA, kModeRGBColor, 4, {0}, false},
    {ilBGR, kModeRGBColor, 3, {2, 1, 0}, true},
    {ilABGR, kModeRGBColor, 4, {3, 2, 1, 0}, true},
};

void FreeBuffer()
{
    std::free(gBuffer);
    gBuffer = nullptr;
    if (gStuff) gStuff->pixels = nullptr;
}

void CloseImage()
{
    delete ifile;
    ifile = nullptr;
}

bool NativePath(char *path)
{
    return gStuff->fileSpec && ql_ridedu_fsspec_to_native(gStuff->fileSpec, path) == 0;
}

// The page buffer spans the image's full width (rowStride is the width in
// planes) and a page's rows: pages narrower than the image go in at its
// left edge. Sizes in 64 bits; null when too large or out of memory.
uint8_t *AllocatePageBuffer(int width, int rows, int planes)
{
    const int64_t bytes = int64_t(width) * rows * planes;
    if (bytes <= 0 || bytes > kLargestSize) return nullptr;
    return static_cast<uint8_t *>(std::calloc(size_t(bytes), 1));
}

void SetLayout(int planes)
{
    gStuff->firstPlane = 0;
    gStuff->lastPlane = int16_t(planes - 1);
    gStuff->planeStride = 1;
    gStuff->columnStride = int16_t(planes);
    gStuff->rowStride = gStuff->imageWidth * planes;
}

// The page at (gNextCol, gNextRow) clipped to the image.
Rect NextPage()
{
    const int w = gStuff->imageWidth, h = gStuff->imageHeight;
    Rect r;
    r.top = int16_t(gNextRow);
    r.left = int16_t(gNextCol);
    r.bottom = int16_t(gNextRow + std::min(yPageSize, h - gNextRow));
    r.right = int16_t(gNextCol + std::min(xPageSize, w - gNextCol));
    return r;
}

void Advance()
{
    gNextCol += xPageSize;
    if (gNextCol >= gStuff->imageWidth) {
        gNextCol = 0;
        gNextRow += yPageSize;
        if (gNextRow >= gStuff->imageHeight) allDone = true;
    }
}

void TakePageSize()
{
    const ilSize page = ifile->getPageSize();
    xPageSize = std::max(1, std::min<int>(page.x, gStuff->imageWidth));
    yPageSize = std::max(1, std::min<int>(page.y, gStuff->imageHeight));
}

// Moves the page `r` between the file and the buffer (its first column at
// the buffer's left edge, rows the image's width apart). A failure frees
// the buffer, ends the pages and gives -36 reading, -20 writing.
bool MovePage(bool write, const Rect &r)
{
    const ilConfig config(ilUChar, ilInterleaved, gPlanes, nullptr, 0, ilUpperLeftOrigin, 0);
    const int nx = r.right - r.left, ny = r.bottom - r.top, row = gStuff->imageWidth;
    const ilStatus s = write ? ifile->writeRect(r.left, r.top, 0, nx, ny, 1, gBuffer, 0, 0, row, config)
                             : ifile->readRect(r.left, r.top, 0, nx, ny, 1, gBuffer, 0, 0, row, config);
    if (s == ilStatusOK) return true;
    FreeBuffer();
    gResult = write ? writErr : ioErr;
    return false;
}

bool Stopped()
{
    if (gStuff->abortProc && gStuff->abortProc()) {
        gResult = resultUserStopped;
        return true;
    }
    return false;
}

void Progress()
{
    if (gStuff->progressProc) gStuff->progressProc(std::min<int>(gNextRow, gStuff->imageHeight), gStuff->imageHeight);
}

// The planes a write takes: greyscale its first, RGB up to four. 0 for a
// mode the module does not write.
int WritePlanes()
{
    if (gStuff->colorMode == kModeGrayScale && gStuff->planeCount >= 1) return 1;
    if (gStuff->colorMode == kModeRGBColor && gStuff->planeCount >= 3) return std::min<int>(gStuff->planeCount, 4);
    return 0;
}

// ---------------------------------------------------------------------------

void DoPrepare(bool library)
{
    gStuff->memoryRequest = 0;
    if (library) {
        ilHwAccelerate(0);
        ilMpSetMaxProcs(0, 0);
    }
}

void DoReadStart()
{
    CloseImage();
    FreeBuffer();
    char path[PATH_MAX];
    if (!NativePath(path)) {
        gResult = openErr;
        return;
    }
    fileName = path;
    ifile = gOpener ? gOpener(path) : ilOpenImgFile(path, "r");
    if (!ifile || ifile->getStatus() != ilStatusOK) {
        CloseImage();
        gResult = openErr;
        return;
    }
    const ModelRow *row = nullptr;
    for (const ModelRow &m : kModels)
        if (m.model == ifile->getColorModel()) row = &m;
    if (!row) {
        if (ifile->setColorModel(ilRGB) != ilStatusOK) {
            CloseImage();
            gResult = openErr;
            return;
        }
        row = &kModels[2];
    }
    // Sizes past the record's signed 16 bits would turn negative.
    const int width = ifile->getXsize(), height = ifile->getYsize();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || ifile->getCsize() != row->planes) {
        CloseImage();
        gResult = openErr;
        return;
    }
    if (!(gStuff->acceptedModes & (1 << row->colorMode))) {
        CloseImage();
        gResult = resultUnsupported;
        return;
    }
    gPlanes = row->planes;
    gStuff->colorMode = row->colorMode;
    gStuff->planeCount = row->planes;
    gStuff->bitDepth = 8;
    for (int k = 0; k < row->planes; ++k) gStuff->planeMap[k] = row->mapped ? row->map[k] : int16_t(k);
    gStuff->horizontalRes = gStuff->verticalRes = 0x480000;
    gStuff->imageWidth = int16_t(width);
    gStuff->imageHeight = int16_t(height);
    TakePageSize();
    SetLayout(gPlanes);
    gBuffer = AllocatePageBuffer(width, yPageSize, gPlanes);
    if (!gBuffer) {
        CloseImage();
        gResult = resultNoMemory;
        return;
    }
    gNextRow = gNextCol = 0;
    allDone = false;
}

void DoReadContinue()
{
    if (allDone || !ifile || !gBuffer) {
        FreeBuffer();
        return;
    }
    if (Stopped()) return;
    const Rect r = NextPage();
    gStuff->pixelRect = r;
    if (!MovePage(false, r)) return;
    gStuff->pixels = gBuffer;
    Advance();
    Progress();
}

void DoReadFinish()
{
    FreeBuffer();
    CloseImage();
}

void DoOptionsStart()
{
    if (!WritePlanes()) gResult = resultUnsupported;
}

void DoEstimateStart()
{
    // The whole file: header and every plane the write takes.
    const int64_t size = kSGIHeaderBytes + int64_t(std::max<int16_t>(gStuff->imageWidth, 0)) *
                                               std::max<int16_t>(gStuff->imageHeight, 0) * WritePlanes();
    gStuff->minFileBytes = gStuff->maxFileBytes = int32_t(std::min(size, kLargestSize));
    gStuff->minExtraBytes = gStuff->maxExtraBytes = 0;
    gStuff->pixels = nullptr;
}

void DoWriteStart()
{
    CloseImage();
    FreeBuffer();
    gPlanes = WritePlanes();
    if (!gPlanes) {
        gResult = resultUnsupported;
        return;
    }
    const int width = gStuff->imageWidth, height = gStuff->imageHeight;
    SetLayout(gPlanes);
    char path[PATH_MAX];
    if (width < 1 || height < 1 || !NativePath(path)) {
        gResult = writErr;
        return;
    }
    fileName = path;
    const ilSize size(width, height, 1, gPlanes);
    ifile = ilCreateImgFile(path, size, ilUChar, ilInterleaved, "SGI", size);
    if (!ifile || ifile->getStatus() != ilStatusOK) {
        CloseImage();
        gResult = writErr;
        return;
    }
    TakePageSize();
    gNextRow = gNextCol = 0;
    allDone = false;
    gBuffer = AllocatePageBuffer(width, yPageSize, gPlanes);
    if (!gBuffer) {
        CloseImage();
        gResult = resultNoMemory;
        return;
    }
    gStuff->pixelRect = NextPage();
    gStuff->pixels = gBuffer;
}

void DoWriteContinue()
{
    if (!ifile || !gBuffer) {
        FreeBuffer();
        return;
    }
    if (Stopped()) return;
    const Rect r = NextPage();
    if (!MovePage(true, r)) return;
    Advance();
    Progress();
    if (allDone) {
        FreeBuffer();
        return;
    }
    gStuff->pixelRect = NextPage();
    gStuff->pixels = gBuffer;
}

void DoWriteFinish()
{
    FreeBuffer();
    CloseImage();
}

}  // namespace

void SetImageOpener(ImageOpener opener) { gOpener = opener; }

}  // namespace sgiimage

PLUGIN_ENTRY(main_entry, SgiImageEntry, FormatBlock)
{
    using namespace sgiimage;
    (void)data;
    gStuff = record;
    gResult = 0;
    switch (selector) {
    case formatSelectorAbout: do_about(); break;
    case formatSelectorReadPrepare: DoPrepare(true); break;
    case formatSelectorReadStart: DoReadStart(); break;
    case formatSelectorReadContinue: DoReadContinue(); break;
    case formatSelectorReadFinish: DoReadFinish(); break;
    case formatSelectorOptionsPrepare: DoPrepare(false); break;
    case formatSelectorOptionsStart: DoOptionsStart(); break;
    case formatSelectorOptionsContinue: break;
    case formatSelectorOptionsFinish: break;
    case formatSelectorEstimatePrepare:
        DoPrepare(false);
        gStuff->pixels = nullptr;
        break;
    case formatSelectorEstimateStart: DoEstimateStart(); break;
    case formatSelectorEstimateContinue: gStuff->pixels = nullptr; break;
    case formatSelectorEstimateFinish: break;
    case formatSelectorWritePrepare:
        DoPrepare(true);
        gStuff->pixels = nullptr;
        break;
    case formatSelectorWriteStart: DoWriteStart(); break;
    case formatSelectorWriteContinue: DoWriteContinue(); break;
    case formatSelectorWriteFinish: DoWriteFinish(); break;
    default: gResult = resultUnsupported; break;
    }
    *result = gResult;
}
