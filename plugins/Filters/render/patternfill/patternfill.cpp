// patternfill: fills the selection with a grey texture read from a native
// document, repeated as tiles from the target's top-left corner into every
// plane. It has no settings: each run asks for the file in prepare, and
// start does the whole fill, each tile delivered at once by advanceProc.
#include <algorithm>
#include <cstring>
#include <vector>

#include "GT_Texture.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "utils/DialogUtilities.h"

namespace {

constexpr OSType kGTHostSignature = FourCC("8BIM");
constexpr uint32_t kGTProgressTicks = 10;

// The module's state, kept through the data cell: the texture of the run.
class GT_globals {
public:
    GT_tile tile;
};
static_assert(sizeof(GT_globals) == 16);

// ---- The host ----

bool GT_HostIsLumograph(const FilterRecord *r) { return r->hostSignature == kGTHostSignature; }

void GT_ShowHostNotLumographError() { StopAlert(kGTHostAlertID, nullptr); }

// The fill needs rectangles delivered at once and a host that addresses
// planes as this one does.
bool GT_VerifySystem(const FilterRecord *r)
{
    if (GT_HostIsLumograph(r) && r->advanceProc && r->supportsAbsolute) return true;
    GT_ShowHostNotLumographError();
    return false;
}

// ---- The texture file ----

// The signature of the host's native documents, from the module's
// resources; the built-in one when they lack it.
OSType GT_NativeSignature()
{
    Str255 text = {0};
    GetIndString(text, kGTSignatureList, 1);
    if (text[0] < 4) return kGTDocumentType;
    return OSType(text[1]) << 24 | OSType(text[2]) << 16 | OSType(text[3]) << 8 | OSType(text[4]);
}

// Reads the chosen file into the texture; an alert tells the user what
// went wrong, and the result is then 1.
int16_t GT_LoadTile(GT_tile &tile, const FSSpec &fileSpec)
{
    int16_t result = noErr;
    {
        GT_istream in(fileSpec);
        result = GT_ReadTile(in, GT_NativeSignature(), tile);
    }  // the file is closed before any alert shows
    if (result == noErr || result == resultNoMemory) return result;
    StopAlert(result, nullptr);
    return resultCancelled;
}

// Asks for a native document and reads it, replacing any earlier texture.
int16_t GT_GetTile(GT_globals &g)
{
    g.tile.Free();
    const OSType types[1] = {kGTDocumentType};
    StandardFileReply reply{};
    CustomGetFile(nullptr, 1, types, &reply, kGTFileDialogID, Point{-1, -1}, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
    if (!reply.sfGood) return resultCancelled;
    return GT_LoadTile(g.tile, reply.sfFile);
}

// ---- The fill ----

// A tile at (top, left): the texture's size, clipped to the target. The
// sums are 32-bit (a tile may reach past 32767) and clipped before they
// are stored.
void GT_SetTile(FilterRecord *r, const GT_tile &tile, int32_t top, int32_t left)
{
    const Rect &t = r->targetRect;
    r->dstRect.top = int16_t(top);
    r->dstRect.left = int16_t(left);
    r->dstRect.bottom = int16_t(std::min<int32_t>(top + tile.height, t.bottom));
    r->dstRect.right = int16_t(std::min<int32_t>(left + tile.width, t.right));
    r->srcRect = r->dstRect;
}

void GT_SetUpFirstTile(FilterRecord *r, const GT_tile &tile)
{
    GT_SetTile(r, tile, r->targetRect.top, r->targetRect.left);
}

// The next tile to the right, else the first of the next row of tiles;
// false after the last.
bool GT_SetUpNextTile(FilterRecord *r, const GT_tile &tile)
{
    const Rect &t = r->targetRect;
    int32_t top = r->dstRect.top, left = int32_t(r->dstRect.left) + tile.width;
    if (left >= t.right) {
        left = t.left;
        top += tile.height;
        if (top >= t.bottom) return false;
    }
    GT_SetTile(r, tile, top, left);
    return true;
}

// The texture with each byte repeated for every plane of its pixel, rows
// `rowBytes` apart: every tile of the fill takes its rows from here, so the
// spreading is done once for the whole run instead of once a tile.
class GT_spread {
public:
    // Empty (and the tiles spread on their own) when the spread texture
    // would take more than `limit` bytes.
    GT_spread(const GT_tile &tile, int32_t planes, size_t limit)
        : planes_(planes), rowBytes_(size_t(tile.width) * size_t(std::max(planes, 1)))
    {
        if (planes < 1 || rowBytes_ * tile.height > limit) return;
        pixels_.resize(rowBytes_ * tile.height);
        for (int32_t y = 0; y < tile.height; ++y)
            Spread(tile.pixels + int64_t(y) * tile.rowBytes, &pixels_[size_t(y) * rowBytes_], tile.width, planes);
    }
    bool Ready() const { return !pixels_.empty(); }
    const uint8_t *Row(int32_t y) const { return &pixels_[size_t(y) * rowBytes_]; }
    int32_t Planes() const { return planes_; }

    // `cols` texture bytes into `cols` pixels of `n` planes each.
    static void Spread(const uint8_t *in, uint8_t *o, int32_t cols, int32_t n)
    {
        switch (n) {
        case 1: std::copy(in, in + cols, o); break;
        case 3:
            for (int32_t x = 0; x < cols; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = in[x];
            break;
        case 4:
            for (int32_t x = 0; x < cols; ++x) o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = o[4 * x + 3] = in[x];
            break;
        default:
            for (int32_t x = 0; x < cols; ++x) std::fill(o + int64_t(x) * n, o + int64_t(x + 1) * n, in[x]);
            break;
        }
    }

private:
    int32_t planes_;
    size_t rowBytes_;
    std::vector<uint8_t> pixels_;
};

// A spread texture of up to this many bytes is made for the run.
constexpr size_t kGTSpreadLimit = size_t(64) << 20;

// The texture from its top-left corner into the delivered tile, each byte
// into every plane of its pixel.
void GT_WriteTile(const FilterRecord *r, const GT_tile &tile, const GT_spread &spread)
{
    const int32_t rows = r->dstRect.bottom - r->dstRect.top, cols = r->dstRect.right - r->dstRect.left;
    const int32_t n = r->dstLastPlane - r->dstFirstPlane + 1;
    auto *out = static_cast<uint8_t *>(r->dstPixels);
    const bool spreadReady = spread.Ready() && spread.Planes() == n;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t *o = out + int64_t(y) * r->dstRowStride;
        if (spreadReady) {
            std::memcpy(o, spread.Row(y), size_t(cols) * size_t(n));
        } else {
            GT_spread::Spread(tile.pixels + int64_t(y) * tile.rowBytes, o, cols, n);
        }
    }
}

// Progress after each tile, by time; true when the user asked to stop.
class GT_progress {
public:
    explicit GT_progress(const FilterRecord *r)
        : record_(r), total_(int64_t(r->targetRect.right - r->targetRect.left) *
                             (r->targetRect.bottom - r->targetRect.top)),
          deadline_(TickCount() + kGTProgressTicks)
    {
    }
    bool TileDone(int64_t pixels)
    {
        done_ += pixels;
        if (TickCount() <= deadline_) return false;
        deadline_ = TickCount() + kGTProgressTicks;
        if (record_->progressProc) {
            // The host counts in 32 bits.
            int64_t done = done_, total = total_;
            while (total > INT32_MAX) done >>= 1, total >>= 1;
            record_->progressProc(int32_t(done), int32_t(total));
        }
        return record_->abortProc && record_->abortProc();
    }

private:
    const FilterRecord *record_;
    int64_t total_, done_ = 0;
    uint32_t deadline_;
};

// ---- Selectors ----

int16_t GT_DoAbout()
{
    ShowAbout(kGTAboutID);
    return noErr;
}

int16_t GT_DoParameters() { return noErr; }

int16_t GT_DoPrepare(GT_globals &g, FilterRecord *r)
{
    if (!GT_VerifySystem(r)) return resultCancelled;
    return GT_GetTile(g);
}

int16_t GT_DoStart(GT_globals &g, FilterRecord *r)
{
    const GT_tile &tile = g.tile;
    if (!tile.Loaded()) return resultGenericFailure;  // prepare read no texture
    if (!r->advanceProc) return resultHostLacking;
    const Rect &t = r->targetRect;
    const int16_t last = int16_t(std::max<int16_t>(r->planeCount, 1) - 1);
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = last;
    if (t.bottom > t.top && t.right > t.left) {
        GT_progress progress(r);
        const GT_spread spread(tile, last + 1, kGTSpreadLimit);
        GT_SetUpFirstTile(r, tile);
        do {
            if (OSErr err = r->advanceProc()) return err;
            if (r->dstPixels) GT_WriteTile(r, tile, spread);
            const int64_t pixels = int64_t(r->dstRect.bottom - r->dstRect.top) * (r->dstRect.right - r->dstRect.left);
            if (progress.TileDone(pixels)) return resultCancelled;
        } while (GT_SetUpNextTile(r, tile));
    }
    r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
    return noErr;
}

int16_t GT_DoFinish(GT_globals &g)
{
    g.tile.Free();
    return noErr;
}

}  // namespace

PLUGIN_ENTRY(main, GT_Entry, FilterRecord)
{
    auto *g = reinterpret_cast<GT_globals *>(*data);
    if (!g) {
        // Cleared: a finish after a failed first prepare finds no texture.
        g = reinterpret_cast<GT_globals *>(NewPtrClear(sizeof(GT_globals)));
        if (!g) {
            *result = resultNoMemory;
            return;
        }
        *data = reinterpret_cast<intptr_t>(g);
    }
    int16_t code = noErr;
    switch (selector) {
    case filterSelectorAbout: code = GT_DoAbout(); break;
    case filterSelectorParameters: code = GT_DoParameters(); break;
    case filterSelectorPrepare: code = GT_DoPrepare(*g, record); break;
    case filterSelectorStart: code = GT_DoStart(*g, record); break;
    case filterSelectorContinue: code = noErr; break;
    case filterSelectorFinish: code = GT_DoFinish(*g); break;
    default: code = resultBadSelector; break;
    }
    *result = code;
}
