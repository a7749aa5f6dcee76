// The preview phase as every distortion filter runs it.
#include "DistortCommon.h"
#include "protocol/Results.h"
#include "utils/Proxies.h"

namespace distort {

void PreviewSetUp(CommonState &s, int16_t dialogID, int16_t previewItem)
{
    FilterRecord *r = s.record;
    // When proxies are unsupported, the dialog cannot preview, so the filter cancels.
    if (!CheckProxiesSupported(r->pixelDisplayProc)) {
        s.resultCode = resultCancelled;  // the host routine has told the user
        return;
    }
    // A non-positive level means the host cannot deliver sampled input.
    if (r->samplingLevel <= 0) {
        s.resultCode = resultHostLacking;
        return;
    }
    CalcProxyRect(dialogID, previewItem, &r->targetRect, &r->dstRect, &r->srcSampleRate);
    // In the preview, input and output cover the same proxy rectangle.
    r->srcRect = r->dstRect;
}

void PreviewAccepted(CommonState &s)
{
    FilterRecord *r = s.record;
    r->srcSampleRate = kFixed1;
    r->maskSampleRate = kFixed1;
    r->srcRect = r->targetRect;
    // An empty mask area means no mask was requested, so it stays empty.
    if (!RectIsEmpty(r->maskArea)) r->maskArea = r->srcRect;
    ComputeTiles(s);
    FirstTile(r, s.tileWidth, s.tileHeight);
}

void PreviewCancelled(CommonState &s)
{
    FilterRecord *r = s.record;
    // Zero-height rectangles ask the host for no more pixels.
    r->srcRect.bottom = r->srcRect.top;
    r->dstRect.bottom = r->dstRect.top;
    r->maskArea = r->srcRect;
    s.resultCode = resultCancelled;
}

}  // namespace distort
