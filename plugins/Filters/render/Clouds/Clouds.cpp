// Clouds: two filters in one module. Plain clouds replace the target with a
// soft fractal pattern shaded from the background to the foreground colour;
// difference clouds combine the same kind of pattern with the image by
// absolute difference. The field is made once at full size in start and
// written out tile by tile, one plane at a time.
#include <algorithm>
#include <cstring>

#include "CloudsField.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

using namespace clouds;

namespace {

constexpr int16_t kCloudsAboutID = 16000;
// Edge of each requested output tile; ExpandOutRect trims the last tile of a row or column to the
// target.
constexpr int32_t kTile = 64;

// State kept between selector calls in a handle that Dispatch copies in and out. The buffers,
// sizes, progress counts and plane count carry from start to continue and finish, while
// resultCode, filter and the two writers are set afresh on every call.
struct CloudsGlobals {
    int16_t resultCode;
    FilterRecord *filter;
    CopyProc copyProc;
    MapProc mapProc;
    BufferID noiseBuffer;
    BufferID mapBuffer;
    // The whole field at cloudRowBytes per row, kept from start until finish and read by every
    // continue.
    BufferID cloudBuffer;
    int32_t noiseSize;
    int64_t progressTotal, progressDone;
    int16_t mappedPlanes;
    int32_t cloudRowBytes;  // 32 bits: a 16-bit count overflows past 32764
};

void InitGlobals(CloudsGlobals &g)
{
    std::memset(&g, 0, sizeof g);
    // The IDs are nulled explicitly, not left to memset's zero bytes, because FreeBuffer and
    // DoContinue test them for null.
    g.noiseBuffer = g.mapBuffer = g.cloudBuffer = nullptr;
}

void FreeBuffer(CloudsGlobals &g, BufferID &id)
{
    if (id) HostFreeBuffer(g.filter->bufferSuite, id);
    // Clearing the ID lets finish run after start has already freed a buffer, without freeing it
    // twice.
    id = nullptr;
}

void DoAbout(CloudsGlobals &)
{
    Str255 version = {0};
    if (Handle vers = Get1Resource(FourCC("vers"), 1)) {
        const Size size = GetHandleSize(vers);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(*vers);
        // The version is the length-prefixed string at offset 6: size > 6 makes its length byte
        // readable, and 7 + length <= size keeps the copy inside the resource; at most 256 bytes
        // fit Str255.
        if (size > 6 && 7 + bytes[6] <= size) std::memcpy(version, bytes + 6, size_t(bytes[6]) + 1);
    }
    const uint8_t empty[1] = {0};
    ParamText(version, empty, empty, empty);
    ShowAbout(kCloudsAboutID);
}

bool TestShiftKeyDown()
{
    KeyMap keys;
    GetKeys(keys);
    // The key map is read as bytes here: key code k is bit k % 8 of byte k / 8.
    return (keys[kShiftKeyCode >> 3] >> (kShiftKeyCode & 7)) & 1;
}

void ReportProgress(CloudsGlobals &g)
{
    FilterRecord *r = g.filter;
    if (!r->progressProc) return;
    // The host counts in 32 bits: large runs are reported in proportion.
    int64_t done = g.progressDone, total = g.progressTotal;
    // Halving both keeps their ratio close: 3e9 done of 5e9 becomes 1.5e9 of 2.5e9, which is still
    // too big, then 7.5e8 of 1.25e9.
    while (total > INT32_MAX) {
        done >>= 1;
        total >>= 1;
    }
    r->progressProc(int32_t(done), int32_t(total));
}

// The tile at the top-left of `top`, `left`, finished: at most 64 x 64
// inside the target, one plane, no input.
void ExpandOutRect(FilterRecord *r)
{
    // With left 100 and target right 130, the tile is 30 wide; summing in int32 keeps left + 64
    // from overflowing int16.
    r->dstRect.right = int16_t(std::min<int32_t>(int32_t(r->dstRect.left) + kTile, r->targetRect.right));
    r->dstRect.bottom = int16_t(std::min<int32_t>(int32_t(r->dstRect.top) + kTile, r->targetRect.bottom));
}

void DoInitialRect(FilterRecord *r)
{
    // No source pixels are asked for: the clouds depend only on the field, and the difference
    // writers read the destination tile itself.
    r->srcRect = Rect{0, 0, 0, 0};
    r->srcFirstPlane = r->srcLastPlane = 0;
    r->dstRect.top = r->targetRect.top;
    r->dstRect.left = r->targetRect.left;
    r->dstFirstPlane = r->dstLastPlane = 0;
    ExpandOutRect(r);
}

// Across, then down, then the next plane; after the last plane, nothing.
void DoNextRect(FilterRecord *r)
{
    const Rect &t = r->targetRect;
    if (r->dstRect.right < t.right) {
        r->dstRect.left = r->dstRect.right;
    } else if (r->dstRect.bottom < t.bottom) {
        r->dstRect.left = t.left;
        r->dstRect.top = r->dstRect.bottom;
    } else if (r->dstFirstPlane + 1 < r->planeCount) {
        r->dstRect.top = t.top;
        r->dstRect.left = t.left;
        r->dstFirstPlane = r->dstLastPlane = int16_t(r->dstFirstPlane + 1);
    } else {
        // After the last plane, every rectangle and plane is emptied and ExpandOutRect is skipped,
        // so the request stays empty.
        r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
        r->srcFirstPlane = r->srcLastPlane = r->dstFirstPlane = r->dstLastPlane = 0;
        return;
    }
    ExpandOutRect(r);
}

void DoStart(CloudsGlobals &g)
{
    FilterRecord *r = g.filter;
    const int32_t w = RectWidth(r->targetRect), h = RectHeight(r->targetRect);
    // The shift key, read once here, selects the stark variant for the whole run.
    const bool stark = TestShiftKeyDown();
    // The field is at least 128 each way even when the target is smaller; only its top-left,
    // target-sized part is ever written out.
    const FieldSize field = SizeField(w, h);
    g.cloudRowBytes = field.rowBytes;
    if (!WarnHostBufferProcsAvailable(r->bufferSuite)) {
        g.resultCode = resultCancelled;
        return;
    }
    g.mappedPlanes = MappedPlanes(r->colorMode, r->planeCount);

    // AddNoiseToRect reads up to 8191 + (width - 1) bytes in, so width + kNoiseExtra bytes cover
    // every offset.
    g.noiseSize = field.width + kNoiseExtra;
    OSErr err = HostAllocateBuffer(r->bufferSuite, g.noiseSize, &g.noiseBuffer);
    if (err == noErr) {
        FillNoiseBuffer(reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferSuite, g.noiseBuffer, 0)), g.noiseSize);
        HostUnlockBuffer(r->bufferSuite, g.noiseBuffer);
        // 1024 bytes holds four 256-byte maps, matching MappedPlanes' cap of 4.
        err = HostAllocateBuffer(r->bufferSuite, 1024, &g.mapBuffer);
    }
    if (err == noErr) {
        FillColorMapBuffer(reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferSuite, g.mapBuffer, 0)),
                           r->backgroundPlanes, r->foregroundPlanes);
        HostUnlockBuffer(r->bufferSuite, g.mapBuffer);
        // Computed in 64 bits because the allocator takes an int32: 40000 row bytes x 60000 rows
        // is 2.4e9, which is past INT32_MAX and is refused as no memory.
        const int64_t bytes = int64_t(field.rowBytes) * field.height;
        err = bytes > INT32_MAX ? OSErr(resultNoMemory)
                                : HostAllocateBuffer(r->bufferSuite, int32_t(bytes), &g.cloudBuffer);
    }
    if (err != noErr) {
        g.resultCode = err;  // finish frees what was allocated
        return;
    }
    uint8_t *cloud = reinterpret_cast<uint8_t *>(HostLockBuffer(r->bufferSuite, g.cloudBuffer, 0));
    const uint8_t *noise = reinterpret_cast<const uint8_t *>(HostLockBuffer(r->bufferSuite, g.noiseBuffer, 0));
    const int16_t generated = GenerateClouds(cloud, field.height, field.width, field.rowBytes, noise, stark,
                                             r->abortProc);
    HostUnlockBuffer(r->bufferSuite, g.noiseBuffer);
    HostUnlockBuffer(r->bufferSuite, g.cloudBuffer);
    // Only GenerateClouds needs the noise, so it is freed at once.
    FreeBuffer(g, g.noiseBuffer);
    if (generated != 0) {
        g.resultCode = generated;
        FreeBuffer(g, g.mapBuffer);
        FreeBuffer(g, g.cloudBuffer);
        return;
    }
    // Progress counts target pixels over all planes, the same units DoContinue adds for each tile.
    g.progressTotal = int64_t(h) * r->planeCount * w;
    g.progressDone = 0;
    DoInitialRect(r);
}

void DoContinue(CloudsGlobals &g)
{
    FilterRecord *r = g.filter;
    if (r->abortProc && r->abortProc()) {
        g.resultCode = resultCancelled;
        return;
    }
    if (r->dstPixels && g.cloudBuffer && g.mapBuffer) {
        const uint8_t *cloud = reinterpret_cast<const uint8_t *>(HostLockBuffer(r->bufferSuite, g.cloudBuffer, 0));
        const uint8_t *maps = reinterpret_cast<const uint8_t *>(HostLockBuffer(r->bufferSuite, g.mapBuffer, 0));
        const int32_t rows = RectHeight(r->dstRect), cols = RectWidth(r->dstRect);
        // A tile's place in the field is its offset from the target's corner: a tile at
        // target-relative row 64, column 128 starts 64 x cloudRowBytes + 128 bytes in.
        const uint8_t *at = cloud + int64_t(r->dstRect.top - r->targetRect.top) * g.cloudRowBytes +
                            (r->dstRect.left - r->targetRect.left);
        const int32_t planes = r->dstLastPlane - r->dstFirstPlane + 1;
        for (int32_t p = 0; p < planes; ++p) {
            const int32_t plane = r->dstFirstPlane + p;
            uint8_t *out = static_cast<uint8_t *>(r->dstPixels) + p;
            // For RGB with four planes, planes 0 to 2 go through maps 0 to 2 and plane 3 is copied
            // raw; mappedPlanes <= 4 keeps maps + 256 x plane inside the 1024 bytes.
            if (plane < g.mappedPlanes)
                g.mapProc(at, out, rows, cols, g.cloudRowBytes, r->dstRowStride, maps + 256 * plane);
            else
                g.copyProc(at, out, rows, cols, g.cloudRowBytes, r->dstRowStride);
        }
        HostUnlockBuffer(r->bufferSuite, g.cloudBuffer);
        HostUnlockBuffer(r->bufferSuite, g.mapBuffer);
        g.progressDone += int64_t(rows) * cols * planes;
        ReportProgress(g);
    }
    // The next tile is set up even when no pixels came, so the walk still moves on.
    DoNextRect(r);
}

void DoFinish(CloudsGlobals &g)
{
    // Finish may follow a failed or aborted start; FreeBuffer skips any ID that is already null.
    FreeBuffer(g, g.noiseBuffer);
    FreeBuffer(g, g.mapBuffer);
    FreeBuffer(g, g.cloudBuffer);
}

void Dispatch(int16_t selector, FilterRecord *filter, intptr_t *data, int16_t *result, CopyProc copyProc,
              MapProc mapProc)
{
    // On the first call the globals get a zeroed handle of their own, kept through data for every
    // later call.
    if (*data == 0) {
        Handle h = NewHandle(sizeof(CloudsGlobals));
        if (!h) {
            *result = resultNoMemory;
            return;
        }
        InitGlobals(*reinterpret_cast<CloudsGlobals *>(*h));
        *data = reinterpret_cast<intptr_t>(h);
    }
    // The globals are worked on as a copy: the block may move whenever
    // memory is allocated during the call.
    Handle h = reinterpret_cast<Handle>(*data);
    CloudsGlobals g;
    std::memcpy(&g, *h, sizeof g);
    // The record and the writers come with each entry call, so these are never taken from the
    // stored copy.
    g.filter = filter;
    g.resultCode = 0;
    g.copyProc = copyProc;
    g.mapProc = mapProc;
    switch (selector) {
    case filterSelectorAbout: DoAbout(g); break;
    case filterSelectorParameters: break;
    case filterSelectorPrepare: filter->extraMemory = 0; break;
    case filterSelectorStart: DoStart(g); break;
    case filterSelectorContinue: DoContinue(g); break;
    case filterSelectorFinish: DoFinish(g); break;
    default: g.resultCode = resultBadSelector; break;
    }
    // Copying back keeps the buffers, sizes and progress for the next selector.
    std::memcpy(*h, &g, sizeof g);
    *result = g.resultCode;
}

}  // namespace

PLUGIN_ENTRY(PLAIN_CLOUDS_ENTRY, PlainCloudsEntry, FilterRecord)
{
    // Plain clouds replace each pixel with the cloud value, either raw or through the colour maps.
    Dispatch(selector, record, data, result, DoCopyRect, DoMapRect);
}

PLUGIN_ENTRY(DIFFERENCE_CLOUDS_ENTRY, DifferenceCloudsEntry, FilterRecord)
{
    // The about box is the plain entry's; this entry still answers.
    if (selector == filterSelectorAbout) {
        *result = noErr;
        return;
    }
    // Difference clouds set each pixel to |pixel - cloud value|, using the same maps.
    Dispatch(selector, record, data, result, DoDifferenceCopyRect, DoDifferenceMapRect);
}
