// Fill: paints every colour plane of the target with one level, the whole
// target in one piece.
#include <cstring>

#include "FillSettings.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"

namespace {

// Defaults are made only when the host handed over no settings; if the allocation fails, the
// caller reports resultNoMemory.
bool EnsureSettings(FilterRecord *r)
{
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandle(sizeof(FillSettings));
    if (!r->parameterHandle) return false;
    lgsettings::Defaults(kFillSettings, *r->parameterHandle);
    return true;
}

// Returns the index of the last plane: 2 (three planes) for RGB and Lab, 3 for CMYK, and 0 (one
// plane) for every other mode.
int16_t LastPlane(int16_t mode)
{
    if (mode == kModeRGBColor || mode == kModeLabColor) return 2;
    if (mode == kModeCMYKColor) return 3;
    return 0;
}

}  // namespace

PLUGIN_ENTRY(main, FillEntry, FilterRecord)
{
    *result = noErr;
    switch (selector) {
    case filterSelectorParameters:
    case filterSelectorPrepare:
        if (!EnsureSettings(record)) *result = resultNoMemory;
        break;
    case filterSelectorStart:
        if (!EnsureSettings(record)) {
            *result = resultNoMemory;
            break;
        }
        // The source rectangle is left empty because Continue never reads source pixels; the
        // destination is the whole target at once.
        record->srcRect = Rect{0, 0, 0, 0};
        record->dstRect = record->targetRect;
        record->dstFirstPlane = 0;
        record->dstLastPlane = LastPlane(record->colorMode);
        break;
    case filterSelectorContinue: {
        if (record->dstPixels) {
            const auto level = uint8_t(lgsettings::Get(kFillSettings, *record->parameterHandle, "level"));
            const int rows = record->dstRect.bottom - record->dstRect.top;
            // Each row is one run of interleaved one-byte planes: a target 100 pixels wide in RGB
            // gives 100*3=300 bytes, set one row at a time by stepping dstRowStride.
            const int bytes = (record->dstRect.right - record->dstRect.left) * (record->dstLastPlane + 1);
            for (int y = 0; y < rows; ++y)
                std::memset(static_cast<uint8_t *>(record->dstPixels) + y * record->dstRowStride, level, bytes);
        }
        // The destination rectangle is emptied after this one pass, so no further piece is
        // requested.
        record->dstRect = Rect{0, 0, 0, 0};
        break;
    }
    case filterSelectorAbout:
    case filterSelectorFinish: break;
    // Every selector not listed above answers resultBadSelector.
    default: *result = resultBadSelector; break;
    }
}
