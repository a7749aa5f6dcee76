// epsraster's entry: the file, the settings, one rendering at the first
// continue, then bands of rows read back from the pixmap.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "EpsRender.h"
#include "protocol/AcquireExport.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"

namespace {

// The memory budget is capped at 512 KiB in the prepare selector, so each band stays small.
constexpr int32_t kBudgetMax = 524288;

// This one transaction's state lives from start to finish across the host's separate calls. Rows
// are handed out from nextRow onward, and band is reused for each call.
struct Transaction {
    epsr::EPSRenderer *renderer = nullptr;
    epsr::RasterSettings settings;
    int32_t width = 0, height = 0;
    bool rendered = false;
    int32_t nextRow = 0;
    std::vector<uint8_t> band;
};
Transaction gT;

void Release()
{
    if (gT.renderer) epsr::CleanUpRenderer(gT.renderer);
    // Resets every field, including rendered and nextRow, so a new start begins clean.
    gT = Transaction{};
}

// Progress in thousandths of the whole bar: scanning takes the first 10 %,
// rendering the next 50 %, the rows the rest.
void Progress(AcquireRecord *r, double start, double span, double f)
{
    // Example: halfway through rendering, start 0.1, span 0.5 and f 0.5 give 350 of 1000.
    if (r->progressProc) r->progressProc(int32_t(1000.0 * (start + span * std::clamp(f, 0.0, 1.0))), 1000);
}

int16_t DoStart(AcquireRecord *r)
{
    // Clears any transaction a previous start left behind without finish.
    Release();
    if (!epsr::HaveDisplay()) {
        epsr::ShowWarning("epsraster needs an X display.");
        return resultCancelled;
    }
    std::string path;
    if (!epsr::GetFileName(path)) return resultCancelled;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        epsr::ShowWarning("Unable to render file\n" + epsr::BaseName(path));
        return resultCancelled;
    }
    gT.settings.path = path;
    gT.settings.fileSize = int64_t(st.st_size);
    float w = 0, h = 0;
    // The renderer is created before the dialog, because the dialog needs the source size in
    // points that it reports.
    gT.renderer = epsr::CreateEPSRenderer(path, gT.settings.fileSize, w, h,
                                          [r](double f) { Progress(r, 0.0, 0.1, f); });
    if (!gT.renderer) return resultCancelled;
    gT.settings.sourceWidth = w;
    gT.settings.sourceHeight = h;
    const std::string base = epsr::BaseName(path);
    if (!epsr::GetRasterPrefs(gT.settings, base)) return resultCancelled;
    int depth = 24;
    // Turns the chosen settings into the pixel width and height of the image.
    if (!epsr::DoPrepWork(gT.renderer, gT.settings, gT.width, gT.height, depth)) return resultCancelled;

    // documentName is a length-prefixed string, so the name is cut to 255 bytes.
    const size_t n = std::min<size_t>(base.size(), 255);
    r->documentName[0] = uint8_t(n);
    std::memcpy(r->documentName + 1, base.data(), n);
    r->imageWidth = int16_t(gT.width);
    r->imageHeight = int16_t(gT.height);
    r->bitDepth = 8;
    // Grey Scale gives one plane. Otherwise, a display of 24 bits or more gives RGB, and a
    // shallower one gives indexed colour with the renderer's palette.
    if (gT.settings.depth == 8) {
        r->colorMode = kModeGrayScale;
        r->planeCount = 1;
    } else if (epsr::DetermineMaxDepth(gT.renderer) >= 24) {
        r->colorMode = kModeRGBColor;
        r->planeCount = 3;
    } else {
        r->colorMode = kModeIndexedColor;
        r->planeCount = 1;
        epsr::IndexedPalette(r->redTable, r->greenTable, r->blueTable);
    }
    r->horizontalRes = r->verticalRes = epsr::ResolutionFixed(gT.settings.resolution);
    r->pixels = nullptr;
    return noErr;
}

int16_t DoContinue(AcquireRecord *r)
{
    // pixels is cleared first, so every early return hands the host no data.
    r->pixels = nullptr;
    if (!gT.renderer) return resultCancelled;
    auto abort = [r] { return r->abortProc && r->abortProc(); };
    // Rendering happens once, on the first continue, and its progress fills 10 % to 60 % of the
    // bar. An abort or a render error cancels the acquire.
    if (!gT.rendered) {
        if (epsr::RenderEPS(gT.renderer, [r](double f) { Progress(r, 0.1, 0.5, f); }, abort) != 0)
            return resultCancelled;
        gT.rendered = true;
    }
    // An empty rectangle tells the host that all rows have been delivered.
    if (gT.nextRow >= gT.height) {
        r->pixelRect = Rect{0, 0, 0, 0};
        return noErr;
    }
    const int32_t rowBytes = gT.width * 3;
    // Example: a 1000-pixel width gives 3000 bytes a row, so a 524288-byte budget gives 174 rows
    // per band.
    const int32_t budgetRows = r->memoryBudget / rowBytes;
    if (budgetRows < 1) return resultNoMemory;
    const int32_t rows = std::min(budgetRows, gT.height - gT.nextRow);
    try {
        // The buffer only grows, so later and smaller bands reuse it.
        if (gT.band.size() < size_t(rows) * size_t(rowBytes)) gT.band.resize(size_t(rows) * size_t(rowBytes));
    } catch (const std::bad_alloc &) {
        return resultNoMemory;
    }
    for (int32_t y = 0; y < rows; ++y) {
        if (abort()) return resultCancelled;
        // Each row is copied from the rendered pixmap into its place in the band.
        epsr::GetRenderedLine(gT.renderer, gT.band.data() + size_t(y) * size_t(rowBytes), gT.nextRow + y);
        Progress(r, 0.6, 0.4, double(gT.nextRow + y + 1) / gT.height);
    }
    // One interleaved band of three bytes a pixel; a grey or indexed
    // document takes the first byte of each.
    r->pixels = gT.band.data();
    // The rectangle is top, left, bottom, right, covering the band's rows over the full width.
    r->pixelRect = Rect{int16_t(gT.nextRow), 0, int16_t(gT.nextRow + rows), int16_t(gT.width)};
    r->firstPlane = 0;
    // Only RGB exposes planes 0 to 2. Grey and indexed expose plane 0, the first byte of each
    // pixel.
    r->lastPlane = int16_t(r->planeCount > 1 ? 2 : 0);
    r->columnStride = 3;
    r->rowStride = rowBytes;
    r->planeStride = 1;
    gT.nextRow += rows;
    return noErr;
}

}  // namespace

PLUGIN_ENTRY(main_entry, EpsRasterEntry, AcquireRecord)
{
    (void)data;
    switch (selector) {
    case acquireSelectorAbout:
        epsr::ShowAbout();
        *result = noErr;
        return;
    case acquireSelectorPrepare:
        // The host's budget is lowered to at most kBudgetMax, and never raised.
        record->memoryBudget = std::min(record->memoryBudget, kBudgetMax);
        *result = noErr;
        return;
    case acquireSelectorStart:
        *result = DoStart(record);
        return;
    case acquireSelectorContinue:
        *result = DoContinue(record);
        return;
    case acquireSelectorFinish:
        // Finish frees the renderer and resets the state, whether or not all rows were read.
        Release();
        *result = noErr;
        return;
    default:
        *result = resultBadAcquireSelector;
        return;
    }
}
