// The halftone screen: every channel of the selection becomes a screen of
// round dots on a white page, each channel's lattice turned by its own
// angle. At each dot centre the channel is averaged under the dot's
// square, and the dot image of that level (anti-aliased, larger as the
// level darkens) is multiplied into the output.
//
// The module keeps its state in statics; the data cell is not used. The
// target is walked in bands of 3 x maxdiam rows, 2 x maxdiam apart, so that
// every dot drawn in a band lies inside it; a band's rows shared with the
// one before arrive holding that band's output. Each band comes one plane
// at a time: the samples of a plane then lie side by side, and averaging
// and drawing a dot run over whole rows.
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
int64_t nextCenter[4] = {};    // each plane's first centre not drawn yet
int32_t bandTop = 0;           // the current band's first row, target coordinates (may be negative)
int32_t bandPlane = 0;         // the plane the current call works on
// The count of kept centres prepare made, for start to use again.
struct CountKey {
    int32_t width, height, maxrad, planes;
    int16_t angles[4];
    bool operator==(const CountKey &o) const
    {
        return width == o.width && height == o.height && maxrad == o.maxrad && planes == o.planes &&
               std::equal(angles, angles + 4, o.angles);
    }
};
CountKey countKey{};
int64_t countKept = -1;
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

// The kept centres of this run's lattices, counted once for prepare and
// start alike.
int64_t KeptCenters()
{
    CountKey key{width, height, maxrad, planes, {angles[0], angles[1], angles[2], angles[3]}};
    if (countKept < 0 || !(key == countKey)) {
        countKept = CountCenters(MakeLattice(width, height, maxrad), angles, planes);
        countKey = key;
    }
    return countKept;
}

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
    centerbufsize = (KeptCenters() + 1) * int64_t(sizeof(Center));
    const int64_t dots = int64_t(maxdiam) * maxdiam * 256;
    gStuff->extraMemory = Clamp32(dots + centerbufsize + 4);
}

// The band's rectangles: its rows clipped to the target, the current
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
    r->srcFirstPlane = r->dstFirstPlane = int16_t(bandPlane);
    r->srcLastPlane = r->dstLastPlane = int16_t(bandPlane);
    r->dstRect = r->srcRect;
}

void FreeTables()
{
    if (buffer) DisposePtr(buffer);
    if (center) DisposePtr(center);
    buffer = center = nullptr;
    centerbufsize = centerCount = 0;
    std::fill(nextCenter, nextCenter + 4, 0);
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
    if (planes <= 0) {
        gStuff->srcRect = gStuff->dstRect = Rect{0, 0, 0, 0};
        return;
    }
    bandTop = 1 - maxdiam;
    bandPlane = 0;
    SetBand();
    const int64_t bytes = (KeptCenters() + 1) * int64_t(sizeof(Center));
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
    std::fill(nextCenter, nextCenter + 4, 0);
}

// One plane of one band: its new rows made white, then every centre of
// the plane whose dot lies wholly above the band's bottom (all that are
// left in the last band), each averaged over its square's part in the band
// and drawn into it.
void colortone()
{
    FilterRecord *r = gStuff;
    if (RectIsEmpty(r->dstRect) || !r->srcPixels || !r->dstPixels) return;
    const int32_t p = bandPlane;
    const int64_t bottom64 = int64_t(bandTop) + 3 * int64_t(maxdiam);
    const BandGeometry band{width, std::max(bandTop, 0), int32_t(std::min<int64_t>(bottom64, height))};
    const int32_t dstCol = r->dstColumnStride ? r->dstColumnStride : 1;
    const PlaneView in{static_cast<uint8_t *>(r->srcPixels), r->srcRowStride,
                       r->srcColumnStride ? r->srcColumnStride : 1};
    const PlaneView out{static_cast<uint8_t *>(r->dstPixels), r->dstRowStride, dstCol};

    const bool first = bandTop == 1 - maxdiam;
    const int32_t fresh = first ? band.top : std::max(band.top, bandTop + maxdiam);
    for (int32_t y = fresh; y < band.bottom; ++y) {
        uint8_t *row = out.base + int64_t(y - band.top) * out.rowStride;
        if (dstCol == 1)
            std::memset(row, 255, size_t(width));
        else
            for (int32_t x = 0; x < width; ++x) row[int64_t(x) * dstCol] = 255;
    }

    const bool last = bottom64 >= height;
    const Center *c = reinterpret_cast<const Center *>(center);
    const int32_t dotBytes = maxdiam * maxdiam;
    int32_t shownRow = INT32_MIN;
    int64_t &next = nextCenter[p];
    for (; next < centerCount && (last || int64_t(c[next].row) + maxrad <= bottom64); ++next) {
        const Center &k = c[next];
        if (k.plane != p) continue;
        const uint8_t level = MeanUnder(in, band, maxrad, k.col, k.row);
        DrawDot(out, band, maxrad, reach[level], reinterpret_cast<const uint8_t *>(buffer) + int64_t(level) * dotBytes,
                k.col, k.row);
        // Abort once a row of centres.
        if (k.row != shownRow) {
            shownRow = k.row;
            if (Aborted()) return;
        }
    }
    // Progress: the band's rows, a share for each plane done.
    Progress(int64_t(continueOffset) + band.top + int64_t(band.bottom - band.top) * (p + 1) / planes, continueMax);
    if (++bandPlane < planes) {
        SetBand();
        return;
    }
    bandPlane = 0;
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
