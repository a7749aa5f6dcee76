// The halftone screen: every channel of the selection becomes a screen of
// round dots on a white page, each channel's lattice turned by its own
// angle. At each dot centre the channel is averaged under the dot's
// square, and the dot image of that level (anti-aliased, larger as the
// level darkens) is multiplied into the output.
//
// The module keeps its state in statics; the data cell is not used. The
// target is walked in bands of 3 x maxdiam rows, 2 x maxdiam apart, so that
// every dot drawn in a band lies inside it; a band's rows shared with the
// one before arrive holding that band's output.
#include <algorithm>
#include <cstring>

#include "HalftoneCore.h"
#include "HalftoneState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"

using namespace halftone;

namespace {

FilterRecord *gStuff = nullptr;
int16_t gResult = noErr;
AbortProc abortProc = nullptr;
ProgressProc progressProc = nullptr;

int32_t planes = 0;           // planes screened, at most 4
int32_t width = 0, height = 0; // the target's size
int32_t maxrad = 0, maxdiam = 0;
int16_t angles[4] = {};
Ptr buffer = nullptr;          // 256 dot images of maxdiam x maxdiam bytes
int32_t reach[256] = {};       // how far each dot image reaches from its centre
Ptr center = nullptr;          // the kept centres sorted by row, then the end mark
int64_t centerbufsize = 0;     // bytes
int64_t centerCount = 0;
int64_t nextCenter = 0;        // the first centre not drawn yet
int32_t bandTop = 0;           // the current band's first row, target coordinates (may be negative)
int32_t continueMax = 0, continueOffset = 0;

OSErr MemoryFailure()
{
    const OSErr err = MemError();
    return err ? err : resultNoMemory;
}

OSErr ResourceFailure()
{
    const OSErr err = ResError();
    return err ? err : resultNoMemory;
}

bool Aborted()
{
    if (abortProc && abortProc()) {
        gResult = resultCancelled;
        return true;
    }
    return false;
}

void Progress(int64_t done, int64_t total)
{
    if (progressProc) progressProc(int32_t(std::min<int64_t>(done, total)), int32_t(total));
}

HalftoneSettings *Settings() { return reinterpret_cast<HalftoneSettings *>(*gStuff->parameterHandle); }

// The settings record, made with the defaults when the host has none.
bool EnsureSettings()
{
    if (gStuff->parameterHandle) {
        if (GetHandleSize(gStuff->parameterHandle) >= Size(sizeof(HalftoneSettings))) return true;
        SetHandleSize(gStuff->parameterHandle, sizeof(HalftoneSettings));
        if (MemError()) {
            gResult = MemoryFailure();
            return false;
        }
    } else {
        gStuff->parameterHandle = NewHandle(sizeof(HalftoneSettings));
        if (!gStuff->parameterHandle) {
            gResult = MemoryFailure();
            return false;
        }
    }
    HalftoneSettingsDefaults(*Settings());
    return true;
}

// Size, radius and angles of this run from the record and the settings.
bool TakeRunValues()
{
    if (!EnsureSettings()) return false;
    const HalftoneValues v = HalftoneSettingsValues(*Settings());
    width = RectWidth(gStuff->targetRect);
    height = RectHeight(gStuff->targetRect);
    planes = std::clamp<int32_t>(gStuff->planeCount, 0, 4);
    maxrad = v.maxRadius;
    maxdiam = 2 * maxrad;
    std::copy(v.angle, v.angle + 4, angles);
    return true;
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); }

void DoAbout() { ShowAbout(kHalftoneAboutID); }

void DoParameters()
{
    if (!EnsureSettings()) return;
    HalftoneSettings s = *Settings();
    gResult = ReallyDoParameters(gStuff, s);
    if (gResult == noErr) *Settings() = s;
}

void DoPrepare()
{
    if (!TakeRunValues()) return;
    const int64_t rows = int64_t(height) + maxdiam;
    continueMax = Clamp32(rows * 8 / 5 + 1);
    continueOffset = Clamp32(maxrad + rows * 3 / 5);
    centerbufsize = (CountCenters(MakeLattice(width, height, maxrad), angles, planes) + 1) * int64_t(sizeof(Center));
    const int64_t dots = int64_t(maxdiam) * maxdiam * 256;
    gStuff->extraMemory = Clamp32(dots + centerbufsize + 4);
}

// The band's rectangles: its rows clipped to the target, every screened
// plane, the same for input and output. Empty once the band has passed
// the target's bottom.
void SetBand()
{
    FilterRecord *r = gStuff;
    const Rect &t = r->targetRect;
    if (bandTop >= height) {
        r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
        return;
    }
    const int32_t top = std::max(bandTop, 0);
    const int32_t bottom = std::min<int64_t>(int64_t(bandTop) + 3 * int64_t(maxdiam), height);
    r->srcRect = Rect{int16_t(t.top + top), t.left, int16_t(t.top + bottom), t.right};
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = int16_t(planes - 1);
    r->dstRect = r->srcRect;
}

void FreeTables()
{
    if (buffer) DisposePtr(buffer);
    if (center) DisposePtr(center);
    buffer = center = nullptr;
    centerbufsize = centerCount = nextCenter = 0;
}

// The 256 dot images from the 'circ' radii.
bool initcirc()
{
    Handle circ = GetResource(FourCC("circ"), 0);
    if (!circ || !*circ || GetHandleSize(circ) < 256 * 4) {
        gResult = ResourceFailure();
        return false;
    }
    HLock(circ);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(*circ);
    const int32_t dotBytes = maxdiam * maxdiam;
    bool ok = true;
    for (int32_t i = 0; i < 256 && ok; ++i) {
        if (Aborted()) {
            ok = false;
            break;
        }
        const Fixed fraction = Fixed(uint32_t(bytes[4 * i]) << 24 | uint32_t(bytes[4 * i + 1]) << 16 |
                                     uint32_t(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3]);
        calccirc(reinterpret_cast<uint8_t *>(buffer) + int64_t(i) * dotBytes, maxrad,
                 FixMul(maxrad << 16, std::clamp<Fixed>(fraction, 0, 0x10000)));
        reach[i] = DotReach(maxrad, std::clamp<Fixed>(fraction, 0, 0x10000));
        Progress(i, 2048);
    }
    HUnlock(circ);
    return ok;
}

// Every plane's kept centres, then the end mark, sorted by row.
bool initcenters()
{
    const Lattice l = MakeLattice(width, height, maxrad);
    Center *c = reinterpret_cast<Center *>(center);
    const int64_t room = centerbufsize / int64_t(sizeof(Center)) - 1;
    const int64_t lines = int64_t(l.count) * std::max(planes, 1);
    int64_t n = 0, line = 0;
    for (int32_t p = 0; p < planes; ++p) {
        const bool whole = WalkPlane(
            l, RotationFor(angles[p]),
            [&](int32_t col, int32_t row) {
                if (n < room) c[n] = Center{col, row, int16_t(p), 0};
                ++n;
            },
            [&](int32_t) {
                Progress(++line * continueOffset / std::max<int64_t>(lines, 1), continueMax);
                return !Aborted();
            });
        if (!whole) return false;
    }
    // The count came from the same walk: a difference is a fault here.
    if (n != room) {
        gResult = paramErr;
        return false;
    }
    centerCount = n;
    c[n] = Center{0, 0, -1, 0};
    return qcksrt(c, n, [] {
        Progress(continueOffset, continueMax);
        return !Aborted();
    });
}

void DoStart()
{
    if (!TakeRunValues()) return;
    FreeTables();
    bandTop = 1 - maxdiam;
    SetBand();
    const Lattice l = MakeLattice(width, height, maxrad);
    const int64_t bytes = (CountCenters(l, angles, planes) + 1) * int64_t(sizeof(Center));
    const int64_t dotBytes = int64_t(maxdiam) * maxdiam * 256;
    if (bytes > INT32_MAX) {
        gResult = resultNoMemory;
        return;
    }
    buffer = NewPtr(Size(dotBytes));
    if (!buffer) {
        gResult = MemoryFailure();
        return;
    }
    center = NewPtr(Size(bytes));
    if (!center) {
        gResult = MemoryFailure();
        return;  // finish frees the dot table
    }
    centerbufsize = bytes;
    if (!initcirc() || !initcenters()) return;
    nextCenter = 0;
}

// One band: its new rows made white, then every centre whose dot lies
// wholly above the band's bottom (all that are left in the last band),
// each averaged over its square's part in the band and drawn into it.
void colortone()
{
    FilterRecord *r = gStuff;
    if (RectIsEmpty(r->dstRect) || !r->srcPixels || !r->dstPixels) return;
    const int64_t bottom64 = int64_t(bandTop) + 3 * int64_t(maxdiam);
    const BandGeometry band{width, std::max(bandTop, 0), int32_t(std::min<int64_t>(bottom64, height))};
    const int32_t srcCol = r->srcColumnStride ? r->srcColumnStride : planes;
    const int32_t dstCol = r->dstColumnStride ? r->dstColumnStride : planes;
    PlaneView in[4], out[4];
    for (int32_t p = 0; p < planes; ++p) {
        in[p] = PlaneView{static_cast<uint8_t *>(r->srcPixels) + p, r->srcRowStride, srcCol};
        out[p] = PlaneView{static_cast<uint8_t *>(r->dstPixels) + p, r->dstRowStride, dstCol};
    }

    const bool first = bandTop == 1 - maxdiam;
    const int32_t fresh = first ? band.top : std::max(band.top, bandTop + maxdiam);
    for (int32_t y = fresh; y < band.bottom; ++y) {
        uint8_t *row = static_cast<uint8_t *>(r->dstPixels) + int64_t(y - band.top) * r->dstRowStride;
        if (dstCol == planes) {
            std::memset(row, 255, size_t(width) * size_t(planes));
        } else {
            for (int32_t x = 0; x < width; ++x)
                for (int32_t p = 0; p < planes; ++p) row[int64_t(x) * dstCol + p] = 255;
        }
    }

    const bool last = bottom64 >= height;
    const Center *c = reinterpret_cast<const Center *>(center);
    const int32_t dotBytes = maxdiam * maxdiam;
    int32_t shownRow = INT32_MIN;
    while (nextCenter < centerCount && (last || int64_t(c[nextCenter].row) + maxrad <= bottom64)) {
        const Center &k = c[nextCenter];
        if (k.plane >= 0 && k.plane < planes) {
            const uint8_t level = MeanUnder(in[k.plane], band, maxrad, k.col, k.row);
            DrawDot(out[k.plane], band, maxrad, reach[level],
                    reinterpret_cast<const uint8_t *>(buffer) + int64_t(level) * dotBytes, k.col, k.row);
        }
        ++nextCenter;
        // Progress and abort once a row of centres.
        if (k.row != shownRow) {
            shownRow = k.row;
            Progress(int64_t(continueOffset) + std::max(k.row, 0), continueMax);
            if (Aborted()) return;
        }
    }
    if (last)
        bandTop = height;
    else
        bandTop += 2 * maxdiam;
    SetBand();
}

void DoContinue()
{
    if (!buffer || !center) {
        gStuff->srcRect = gStuff->dstRect = Rect{0, 0, 0, 0};
        return;
    }
    colortone();
}

void DoFinish() { FreeTables(); }

}  // namespace

PLUGIN_ENTRY(main, HalftoneEntry, FilterRecord)
{
    (void)data;
    gStuff = record;
    gResult = noErr;
    if (selector != filterSelectorAbout) {
        abortProc = record->abortProc;
        progressProc = record->progressProc;
    }
    switch (selector) {
    case filterSelectorAbout: DoAbout(); break;
    case filterSelectorParameters: DoParameters(); break;
    case filterSelectorPrepare: DoPrepare(); break;
    case filterSelectorStart: DoStart(); break;
    case filterSelectorContinue: DoContinue(); break;
    case filterSelectorFinish: DoFinish(); break;
    default: gResult = resultBadSelector; break;
    }
    *result = gResult;
}
