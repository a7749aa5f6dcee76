// Solarize: inverts the bright half of every sample and leaves the dark
// half, v -> v below 128 and 255 - v from 128 on. No settings and no
// dialog; it works in place on the output, tile by tile, and asks for no
// input.
#include <algorithm>

#include "FilterState.h"
#include "FilterTiles.h"
#include "SolarizeState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "utils/DialogUtilities.h"

namespace {

void DoAbout(SolarizeState &) { ShowAbout(kSolarizeAboutID); }

void DoStart(SolarizeState &s)
{
    FilterRecord *r = s.record;
    const Rect &t = r->targetRect;
    // Compared unsigned, as tile sizes always are.
    const uint32_t width = uint32_t(RectWidth(t)), height = uint32_t(RectHeight(t));
    s.tileWidth = int16_t(std::min<uint32_t>(width, kSolarizeTile));
    s.tileHeight = int16_t(std::min<uint32_t>(height, kSolarizeTile));
    r->srcRect = Rect{0, 0, 0, 0};
    filters::FirstTile(r, s.tileWidth, s.tileHeight);
    // The host blends through the selection itself (autoMasking stays as it
    // set it); only a floating selection's mask is asked for, over the output.
    if (r->hasMask) {
        r->maskSampleRate = r->srcSampleRate;
        r->maskArea = r->floating ? r->dstRect : r->srcRect;
    }
    // The colour planes only: a layer's transparency and mask stay as they
    // are (solarized, every opaque pixel would become transparent).
    int16_t last = 0;
    if (r->colorMode == kModeRGBColor || r->colorMode == kModeLabColor) last = 2;
    if (r->colorMode == kModeCMYKColor) last = 3;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = last;
    r->srcPadding = r->dstPadding = r->maskPadding = kPaddingErrorOutside;
    BuildSolarizeTable(s.table);
}

void DoContinue(SolarizeState &s)
{
    FilterRecord *r = s.record;
    if (r->abortProc && r->abortProc()) {
        s.resultCode = resultCancelled;
        return;
    }
    if (r->dstPixels && !RectIsEmpty(r->dstRect)) {
        const size_t bytes = size_t(RectWidth(r->dstRect)) * size_t(r->dstLastPlane - r->dstFirstPlane + 1);
        uint8_t *row = static_cast<uint8_t *>(r->dstPixels);
        // The table as built follows a formula that vector code computes
        // many bytes at a time; a table changed since is looked up.
        const bool formula = IsSolarizeTable(s.table);
        for (int32_t y = 0, rows = RectHeight(r->dstRect); y < rows; ++y, row += r->dstRowStride) {
            if (formula)
                SolarizeBytesByFormula(row, bytes);
            else
                SolarizeBytes(s.table, row, bytes);
        }
    }
    filters::NextTile(r, s.tileWidth, s.tileHeight);
}

}  // namespace

void BuildSolarizeTable(uint8_t table[256])
{
    for (int v = 0; v < 256; ++v) table[v] = uint8_t(v < 128 ? v : 255 - v);
}

void SolarizeBytes(const uint8_t table[256], uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

bool IsSolarizeTable(const uint8_t table[256])
{
    static const struct Built {
        uint8_t t[256];
        Built() { BuildSolarizeTable(t); }
    } built;
    return std::equal(table, table + 256, built.t);
}

void SolarizeBytesByFormula(uint8_t *bytes, size_t count)
{
    // 255 - v is v with every bit flipped: flip them where the top bit is set.
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(bytes[i] ^ uint8_t(int8_t(bytes[i]) >> 7));
}

PLUGIN_ENTRY(main, SolarizeEntry, FilterRecord)
{
    void *block = nullptr;
    if (!filters::FetchState(data, sizeof(SolarizeState), &block)) {
        *result = resultNoMemory;
        return;
    }
    SolarizeState &s = *static_cast<SolarizeState *>(block);
    s.resultCode = 0;
    s.record = record;
    switch (selector) {
    case filterSelectorAbout: DoAbout(s); break;
    case filterSelectorParameters:  // no settings, no dialog
    case filterSelectorPrepare:
    case filterSelectorFinish: break;
    case filterSelectorStart: DoStart(s); break;
    case filterSelectorContinue: DoContinue(s); break;
    default: s.resultCode = resultBadSelector; break;
    }
    *result = s.resultCode;
}
