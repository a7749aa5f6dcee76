// The exporter of RGB documents: counts the image's colours, builds the
// chosen palette (exact, adaptive, built-in or loaded, optionally matched
// to the image) and maps the pixels onto it.
#include <cstring>

#include "GifColorMap.h"
#include "GifExport.h"
#include "GifPalette.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"

namespace gifx {

namespace {

// Handed to IterateArea as the refCon of the band callbacks below. exact is only set on the exact
// path, where it points at an ExactMap on MakeGIFBuffer's stack that lives only while that band
// walk runs.
struct BandTarget {
    GIF89RGBExport *exporter;
    const ExactMap *exact;
};

// Band callback that maps RGB rows onto the palette with error diffusion. The output goes into
// gifBuffer at one byte per pixel with a stride of imageWidth. The same diffusionBuffer goes to
// every band; MakeGIFBuffer zeroes it once, not per band.
OSErr DitherNoTransparency(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon)
{
    GIF89RGBExport &e = *static_cast<BandTarget *>(refCon)->exporter;
    const int32_t columns = e.exportRecord->imageWidth;
    // The band's first output row is area.top rows into gifBuffer. For example, a band starting at
    // row 23 of a 64-wide image begins at byte 1472. area.top is also passed on as the absolute
    // row number.
    DiffuseColorNoTransparency(data, e.gifBuffer + size_t(area.top) * columns, area.bottom - area.top, columns,
                               area.top, rowBytes, columns, e.colorTable, e.inverseTable, e.diffusionBuffer);
    return noErr;
}

// Same as DitherNoTransparency, but the band has a fourth plane. The matte colour and
// transparentIndex go along so that transparent pixels get that entry.
OSErr DitherWithTransparency(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon)
{
    GIF89RGBExport &e = *static_cast<BandTarget *>(refCon)->exporter;
    const int32_t columns = e.exportRecord->imageWidth;
    DiffuseColorWithTransparency(data, e.gifBuffer + size_t(area.top) * columns, area.bottom - area.top, columns,
                                 area.top, rowBytes, columns, e.colorTable, e.inverseTable, e.diffusionBuffer,
                                 e.transparencyColor, e.transparentIndex);
    return noErr;
}

// Band callback for the exact palette: each pixel is looked up in the ExactMap with no diffusion,
// and transparency is passed as a flag.
OSErr MapExactly(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon)
{
    const BandTarget &t = *static_cast<BandTarget *>(refCon);
    GIF89RGBExport &e = *t.exporter;
    const int32_t columns = e.exportRecord->imageWidth;
    t.exact->MapRows(data, e.gifBuffer + size_t(area.top) * columns, area.bottom - area.top, columns, rowBytes,
                     columns, e.inverseTable, e.exportRecord->hasTransparency != 0, e.transparencyColor,
                     e.transparentIndex);
    return noErr;
}

// Builds a count-entry adaptive palette from a 3-D histogram kept in the caller's buffer.
// SizeBuffers makes gifBuffer at least kHistogramBytes so it can hold the histogram. Anything
// already in the buffer is lost, so this must run before MakeGIFBuffer fills it.
OSErr AdaptiveTable(RGBLookUpTable &table, int32_t count, uint8_t *buffer, ExportRecord *record, RGBtuple matte)
{
    uint32_t *histogram = reinterpret_cast<uint32_t *>(buffer);
    std::memset(histogram, 0, kHistogramBytes);
    OSErr err;
    // With transparency the walk asks for planes 0 to 3 and blends toward the matte colour;
    // otherwise it asks for planes 0 to 2 only.
    if (record->hasTransparency) {
        HistogramWithMatte h{histogram, matte};
        err = IterateArea(record, nullptr, 0, 3, CalcHistogram3DWithTransparency, &h);
    } else {
        err = IterateArea(record, nullptr, 0, 2, CalcHistogram3DNoTransparency, histogram);
    }
    if (err != noErr) return err;
    MakeAdaptivePalette(table, count, histogram);
    return noErr;
}

}  // namespace

// The qualified call runs this class's version directly rather than through virtual dispatch.
GIF89RGBExport::~GIF89RGBExport() { GIF89RGBExport::DeallocateBuffers(); }

// size is the index buffer: one byte per pixel, raised to kHistogramBytes when the image is
// smaller, because the same buffer holds the adaptive histogram. The return value adds the
// diffusion buffer and 65536 more bytes to that.
int64_t GIF89RGBExport::SizeBuffers(int32_t &size)
{
    const int64_t pixels = int64_t(Rows()) * Columns();
    size = int32_t(pixels < kHistogramBytes ? kHistogramBytes : pixels);
    return int64_t(size) + DiffusionBufferBytes(Columns()) + 65536;
}

// Empty images are refused before anything is allocated. If only some of the three allocations
// succeed, the others stay set and are freed by DeallocateBuffers.
OSErr GIF89RGBExport::AllocateBuffers()
{
    if (Rows() <= 0 || Columns() <= 0) return paramErr;
    diffusionBuffer = reinterpret_cast<int16_t *>(NewPtr(DiffusionBufferBytes(Columns())));
    inverseTable = reinterpret_cast<uint8_t *>(NewPtr(kInverseBins));
    distanceTable = reinterpret_cast<uint8_t *>(NewPtr(kInverseBins));
    if (!diffusionBuffer || !inverseTable || !distanceTable) return resultNoMemory;
    return GifexportContext::AllocateBuffers();
}

// Each pointer is freed only when set and is then cleared, so a second call, such as the
// destructor's after an explicit one, frees nothing twice.
void GIF89RGBExport::DeallocateBuffers()
{
    if (diffusionBuffer) DisposePtr(reinterpret_cast<Ptr>(diffusionBuffer));
    if (inverseTable) DisposePtr(reinterpret_cast<Ptr>(inverseTable));
    if (distanceTable) DisposePtr(reinterpret_cast<Ptr>(distanceTable));
    diffusionBuffer = nullptr;
    inverseTable = distanceTable = nullptr;
    GifexportContext::DeallocateBuffers();
}

// The order is: count the image's exact colours, run the dialog with defaults drawn from that
// count, check and store the choices, build the palette, then ask for the output file.
OSErr GIF89RGBExport::GetParameters()
{
    ExportRecord *r = exportRecord;
    ExactStart(exactInfo);
    OSErr err = IterateArea(r, nullptr, 0, 2, ExactCount, &exactInfo);
    // A band-walk result of 1 is not an error here: it marks the exact count as unavailable (-1)
    // and the export goes on.
    if (err == 1)
        exactInfo.count = -1;
    else if (err != noErr)
        return err;
    transparencyColor = RGBtuple{0, 193, 193, 193};

    // The defaults the RGB dialog opens with.
    const bool transparency = r->hasTransparency != 0;
    // An exact palette needs a count. With transparency it must stay under 256, since one entry is
    // kept for the transparent colour. For example, 256 image colours with transparency open the
    // dialog on adaptive, 255.
    const bool exactPossible = exactInfo.count != -1 && !(transparency && exactInfo.count >= 256);
    const int32_t maxCount = transparency ? 255 : 256;
    GifExportChoices choices;
    choices.paletteKind = exactPossible ? PaletteKind::exact : PaletteKind::adaptive;
    choices.colorCount = exactPossible ? exactInfo.count : maxCount;
    if (OSErr e = AskChoices(choices)) return e;

    useExact = false;
    bool useLoaded = false;
    int32_t count = choices.colorCount;
    switch (choices.paletteKind) {
    case PaletteKind::exact:
        // The dialog can still return exact when the count rules it out; that is refused.
        if (!exactPossible) return paramErr;
        useExact = true;
        count = exactInfo.count;
        break;
    case PaletteKind::adaptive: break;
    case PaletteKind::builtIn:
    case PaletteKind::file:
        if (OSErr e = LoadChosenPalette(choices)) return e;
        useLoaded = true;
        // LoadChosenPalette has set colorCount to the loaded size. A count of 0 from the dialog
        // means use the loaded size, capped: a 256-entry palette with transparency gives 255.
        if (count == 0) count = colorCount < maxCount ? colorCount : maxCount;
        break;
    default: return paramErr;
    }
    // Exact counts skip this check because they come from the image, not the dialog.
    if (!useExact && (count < 2 || count > maxCount)) return paramErr;
    colorCount = count;
    remapLoaded = useLoaded && choices.remapLoaded;
    interlace = choices.interlace;
    includeComment = choices.includeComment && commentText;
    transparencyColor = choices.transparencyColor;
    // SetupPalette reads remapLoaded and transparencyColor, so both are stored before it runs.
    if (OSErr e = SetupPalette(useExact, useLoaded)) return e;
    return GetOutputFile(choices);
}

// The built-in palette resource must hold at least 768 bytes, laid out as 256 reds, then 256
// greens, then 256 blues. A file load failure is reported to the user here and then returned as
// resultCancelled.
OSErr GIF89RGBExport::LoadChosenPalette(const GifExportChoices &choices)
{
    if (choices.paletteKind == PaletteKind::builtIn) {
        Handle h = GetResource(kPaletteResType, kBuiltInPaletteID);
        if (!h || !*h) return resNotFound;
        if (GetHandleSize(h) < 768) return resNotFound;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(*h);
        std::memcpy(colorTable.red, p, 256);
        std::memcpy(colorTable.green, p + 256, 256);
        std::memcpy(colorTable.blue, p + 512, 256);
        colorCount = loadedCount = 256;
        return noErr;
    }
    const OSType type = choices.paletteType ? choices.paletteType : PaletteFileType(choices.paletteFile);
    int32_t count = colorCount;
    if (OSErr err = LoadColorTable(colorTable, count, choices.paletteFile, type)) {
        ReportLoadError(err);
        return resultCancelled;
    }
    colorCount = loadedCount = count;
    return noErr;
}

// remap is true only for a loaded palette whose size differs from the chosen count. A loaded
// palette of the right size is used unchanged.
OSErr GIF89RGBExport::SetupPalette(bool exact, bool useLoaded)
{
    ExportRecord *r = exportRecord;
    const bool remap = !exact && remapLoaded && useLoaded && colorCount != loadedCount;
    if (exact) {
        colorCount = exactInfo.count;
        MakeExactTable(exactInfo, colorTable);
    } else if (!useLoaded || remap) {
        // This copy is needed because AdaptiveTable overwrites colorTable.
        const RGBLookUpTable loaded = colorTable;
        if (OSErr err = AdaptiveTable(colorTable, colorCount, gifBuffer, r, transparencyColor)) return err;
        if (remap) {
            // The loaded entries nearest to the adaptive ones, in their old
            // order, then the other loaded entries until the count is filled.
            bool marked[256] = {};
            // Several adaptive entries can pick the same loaded entry, so fewer than colorCount
            // may be marked. For example, 16 adaptive colours that hit 12 loaded entries take
            // those 12 in index order, then the first 4 unmarked ones.
            for (int32_t i = 0; i < colorCount; ++i)
                marked[FindMatchingIndex(loaded, RGBtuple{0, colorTable.red[i], colorTable.green[i],
                                                          colorTable.blue[i]})] = true;
            int32_t n = 0;
            auto take = [&](int32_t i) {
                colorTable.red[n] = loaded.red[i];
                colorTable.green[n] = loaded.green[i];
                colorTable.blue[n] = loaded.blue[i];
                ++n;
            };
            for (int32_t i = 0; i < 256 && n < colorCount; ++i)
                if (marked[i]) take(i);
            for (int32_t i = 0; i < loadedCount && i < 256 && n < colorCount; ++i)
                if (!marked[i]) take(i);
            // If the loaded palette runs out first, n can end below the chosen count.
            colorCount = n;
        }
    }
    for (int32_t i = colorCount; i < 256; ++i) colorTable.red[i] = colorTable.green[i] = colorTable.blue[i] = 0;
    // The transparent colour takes the next free entry; for example, 255 colours give index 255
    // and a count of 256. A full table reuses the entry nearest the transparent colour instead.
    if (r->hasTransparency) {
        if (colorCount < 256) {
            colorTable.red[colorCount] = transparencyColor.red;
            colorTable.green[colorCount] = transparencyColor.green;
            colorTable.blue[colorCount] = transparencyColor.blue;
            transparentIndex = int16_t(colorCount);
            ++colorCount;
        } else {
            transparentIndex = int16_t(FindMatchingIndex(colorTable, transparencyColor));
        }
    }
    return noErr;
}

// Fills gifBuffer, which until now held the histogram, with one palette index per pixel. A row is
// imageWidth bytes.
OSErr GIF89RGBExport::MakeGIFBuffer()
{
    ExportRecord *r = exportRecord;
    std::memset(diffusionBuffer, 0, size_t(DiffusionBufferBytes(Columns())));
    // Opaque pixels never map to the transparent entry.
    BuildInverse(colorTable, inverseTable, distanceTable, colorCount, transparentIndex);
    const bool alpha = r->hasTransparency != 0;
    BandTarget target{this, nullptr};
    OSErr err;
    if (useExact) {
        // Every colour has its own entry: mapped exactly, no diffusion.
        ExactMap exact;
        exact.Build(colorTable, colorCount, transparentIndex);
        target.exact = &exact;
        err = IterateArea(r, nullptr, 0, alpha ? 3 : 2, MapExactly, &target);
    } else {
        err = IterateArea(r, nullptr, 0, alpha ? 3 : 2, alpha ? DitherWithTransparency : DitherNoTransparency,
                          &target);
    }
    // This is set even when the band walk failed.
    gifRowBytes = Columns();
    return err;
}

}  // namespace gifx
