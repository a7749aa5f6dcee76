// MotifProbe: a test filter whose dialog is a Motif shell on the host's
// display (push buttons, a gadget, toggles, a text field, a list and an
// option menu). It fills its target with a colour that the choices made
// in the shell decide, so a test reads from the output what the shell saw.
#include <algorithm>

#include "MotifProbeShell.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"

namespace {

motifprobe::Choices gChoices;

int16_t Start(FilterRecord *r)
{
    const int16_t last = int16_t(std::min<int>(r->planeCount, 3) - 1);
    if (last < 0) return resultBadMode;
    r->srcRect = r->targetRect;
    r->dstRect = r->targetRect;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = last;
    return 0;
}

int16_t Continue(FilterRecord *r)
{
    uint8_t rgb[3];
    motifprobe::ColourOf(gChoices, rgb);
    const int planes = r->dstLastPlane - r->dstFirstPlane + 1;
    const int rows = r->dstRect.bottom - r->dstRect.top, cols = r->dstRect.right - r->dstRect.left;
    auto *out = static_cast<uint8_t *>(r->dstPixels);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int p = 0; p < planes; ++p) out[y * r->dstRowStride + x * planes + p] = rgb[p];
    r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
    return 0;
}

}  // namespace

// The fallback resources a Motif module exports beside its entry: data the
// host's symbol check must find in the dynamic table.
extern "C" {
__attribute__((visibility("default"))) const char *MotifProbeFallbacks[] = {"*fontList: fixed", nullptr};
}

PLUGIN_ENTRY(main, MotifProbeEntry, FilterRecord)
{
    (void)data;
    switch (selector) {
    case filterSelectorAbout:
    case filterSelectorPrepare:
    case filterSelectorFinish:
        *result = 0;
        break;
    case filterSelectorParameters: {
        gChoices = motifprobe::Choices{};
        const motifprobe::Outcome o = motifprobe::RunShell(gChoices);
        *result = o == motifprobe::Outcome::ok ? 0 : o == motifprobe::Outcome::cancelled ? resultCancelled
                                                                                         : resultHostLacking;
        break;
    }
    case filterSelectorStart:
        *result = Start(record);
        break;
    case filterSelectorContinue:
        *result = Continue(record);
        break;
    default:
        *result = resultBadSelector;
        break;
    }
}
