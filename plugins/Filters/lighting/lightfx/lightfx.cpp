// The lighting filter: entry, selectors and the final render, tile by
// tile, with or without a texture channel. The dialog run (preview tiles,
// the dialog, its first final tile) is LM_Dialog.cpp.
//
// A run without the dialog renders the record behind parameterHandle,
// decoded once into native form at start. A missing or damaged record
// renders the default setting with the geometry of the module's dialog;
// the host's record made from the declared fields (settings, no lights)
// renders its settings with the default light.
#include <algorithm>
#include <cstring>
#include <memory>

#include "LM_Model.h"
#include "LM_Module.h"
#include "LM_Shade.h"
#include "lightfxSettings.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "utils/DialogUtilities.h"

namespace {

constexpr int16_t kLM_AboutID = 16001;
constexpr int16_t kLM_HostLackingAlert = 16000;
constexpr int32_t kLM_Tile = 64;
constexpr int16_t kLM_ModeRGB = 3;
constexpr int32_t kLM_InitialBumpBytes = 17424;

int32_t Width(const Rect &r) { return int32_t(r.right) - r.left; }
int32_t Height(const Rect &r) { return int32_t(r.bottom) - r.top; }

void LM_DoAbout() { ShowAbout(kLM_AboutID); }

void LM_Alert(int16_t id)
{
    SetArrowCursor();
    StopAlert(id, nullptr);
}

int16_t LM_DoPrepare(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    if (!r->pixelDisplayProc || r->hostSignature != FourCC("8BIM") || !r->advanceProc || !r->supportsAbsolute) {
        LM_Alert(kLM_HostLackingAlert);
        return resultCancelled;
    }
    if (r->colorMode != kLM_ModeRGB) return resultBadMode;
    r->extraMemory = int32_t(sizeof(LM_params)) + kLM_InitialBumpBytes;
    return noErr;
}

// The geometry of the dialog: its work area and preview slot.
bool LM_DialogGeometry(Rect &work, Rect &slot)
{
    Handle h = GetResource(FourCC("DITL"), kLM_DialogID);
    if (!h || !*h) return false;
    HLock(h);
    const auto *bytes = reinterpret_cast<const uint8_t *>(*h);
    const size_t size = size_t(GetHandleSize(h));
    const bool ok = LM_DialogItemRect(bytes, size, kLM_WorkAreaItem, &work) &&
                    LM_DialogItemRect(bytes, size, kLM_PreviewItem, &slot);
    HUnlock(h);
    return ok;
}

// The record of this run: the stored one when sound, else the default.
int16_t LM_LoadParameters(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    m.params = std::make_unique<LM_params>();
    LM_RecordCheck check = LM_RecordCheck::unusable;
    if (Handle h = r->parameterHandle; h && *h) {
        HLock(h);
        check = LM_DecodeParameters(*h, size_t(GetHandleSize(h)), m.params.get());
        HUnlock(h);
    }
    if (check == LM_RecordCheck::sound) return noErr;
    Rect work{}, slot{};
    if (!LM_DialogGeometry(work, slot)) return resNotFound;
    auto defaults = std::make_unique<LM_params>();
    LM_DefaultParameters(Width(r->targetRect), Height(r->targetRect), work, slot, defaults.get());
    if (check == LM_RecordCheck::settingsOnly) {
        // The settings given, the default light and geometry.
        const LM_params &s = *m.params;
        defaults->gloss = s.gloss;
        defaults->material = s.material;
        defaults->exposure = s.exposure;
        std::copy(s.ambient, s.ambient + 3, defaults->ambient);
        defaults->bumpChannel = s.bumpChannel;
        defaults->bumpHeight = s.bumpHeight;
    }
    m.params = std::move(defaults);
    return noErr;
}

// The document's plane count, when the host tells it.
int32_t LM_DocumentPlanes(FilterRecord *r)
{
    if (!r->propertyProc) return -1;
    int32_t count = 0;
    if (r->propertyProc(FourCC("8BIM"), FourCC("nuch"), 0, &count, nullptr) != noErr) return -1;
    return count;
}

void LM_ReportProgress(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    if (r->progressProc) r->progressProc(std::min(m.tilesDone, m.tilesTotal), m.tilesTotal);
}

void LM_SetFirstRealTileRects(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect &t = r->targetRect;
    const int64_t total = (int64_t(Height(t)) / kLM_Tile + 1) * (int64_t(Width(t)) / kLM_Tile + 1);
    m.tilesTotal = int32_t(std::min<int64_t>(total, INT32_MAX));
    m.tilesDone = 0;
    Rect tile{t.top, t.left, int16_t(std::min<int32_t>(t.top + kLM_Tile, t.bottom)),
              int16_t(std::min<int32_t>(t.left + kLM_Tile, t.right))};
    r->srcRect = r->dstRect = tile;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = 2;
}

// Left to right, then top to bottom; after the last tile both rectangles
// are empty, which ends the run.
void LM_SetNextRealTileRects(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect &t = r->targetRect;
    Rect d = r->dstRect;
    if (d.right < t.right) {
        d.left = d.right;
    } else if (d.bottom < t.bottom) {
        d.left = t.left;
        d.top = d.bottom;
    } else {
        r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
        return;
    }
    d.right = int16_t(std::min<int32_t>(d.left + kLM_Tile, t.right));
    d.bottom = int16_t(std::min<int32_t>(d.top + kLM_Tile, t.bottom));
    r->srcRect = r->dstRect = d;
}

// The texture around the tile: one absolute plane, 3 pixels wider on every
// side (edges replicated by the host), no output.
void LM_RealToBumpRects(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect d = r->dstRect;
    r->srcRect = Rect{int16_t(d.top - kLM_BumpMargin), int16_t(d.left - kLM_BumpMargin),
                      int16_t(d.bottom + kLM_BumpMargin), int16_t(d.right + kLM_BumpMargin)};
    r->srcFirstPlane = r->srcLastPlane = int16_t(m.params->bumpChannel - 1);
    r->srcPadding = -1;
    r->wantsAbsolute = 1;
    r->dstRect = Rect{d.top, d.left, d.top, d.left};
}

// Back to the tile's colour planes.
void LM_BumpToRealRects(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect s = r->srcRect;
    r->srcRect = Rect{int16_t(s.top + kLM_BumpMargin), int16_t(s.left + kLM_BumpMargin),
                      int16_t(s.bottom - kLM_BumpMargin), int16_t(s.right - kLM_BumpMargin)};
    r->dstRect = r->srcRect;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = 2;
    r->srcPadding = -2;
    r->wantsAbsolute = 0;
}

void LM_StartFinalRender(LM_ModuleState &m)
{
    LM_SetFirstRealTileRects(m);
    m.bumpStored = false;
    if (m.withTexture) LM_RealToBumpRects(m);
    LM_ReportProgress(m);
}

void LM_DoFinish(LM_ModuleState &m)
{
    // Idempotent: start's failure path and finish both come here.
    std::vector<int32_t>().swap(m.bump.heights);
    m.bumpAllocated = false;
    m.bumpStored = false;
    m.params.reset();
    LM_FinishDialogRun(m);
    m.globals.FreeCaches();
    m.globals.dialog = nullptr;
}

int16_t LM_StartFinal(LM_ModuleState &m);

int16_t LM_DoStart(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = 2;
    r->srcPadding = r->dstPadding = r->maskPadding = -2;
    m.bump.heights.clear();
    try {
        m.bump.heights.reserve(kLM_InitialBumpBytes / sizeof(int32_t));
    } catch (const std::bad_alloc &) {
        return resultNoMemory;
    }
    m.bumpAllocated = true;
    LM_SetUpHeightFilter(m.bump);
    if (m.globals.showDialog) return LM_StartDialogRun(m);
    SetCursor(*GetCursor(watchCursor));
    return LM_StartFinal(m);
}

// The final render from the record behind parameterHandle: the first tile
// (and its texture).
int16_t LM_StartFinal(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    if (const int16_t err = LM_LoadParameters(m); err != noErr) return err;
    // A texture channel the document lacks is none, as the dialog sets it.
    m.withTexture = m.params->bumpChannel > 0;
    if (m.withTexture) {
        const int32_t planes = LM_DocumentPlanes(r);
        if (planes >= 0 && m.params->bumpChannel > planes) {
            m.params->bumpChannel = 0;
            m.withTexture = false;
        }
    }
    LM_StartFinalRender(m);
    return noErr;
}

LM_TileBuffers LM_Buffers(FilterRecord *r)
{
    const int32_t srcStep = r->srcColumnStride ? r->srcColumnStride : r->srcLastPlane - r->srcFirstPlane + 1;
    const int32_t dstStep = r->dstColumnStride ? r->dstColumnStride : r->dstLastPlane - r->dstFirstPlane + 1;
    return LM_TileBuffers{static_cast<const uint8_t *>(r->srcPixels), r->srcRowStride, srcStep,
                          static_cast<uint8_t *>(r->dstPixels), r->dstRowStride, dstStep};
}

int16_t LM_DoContinue(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    if (m.globals.showDialog) return LM_ContinueDialogRun(m, &LM_StartFinal);
    if (!m.params) return resultCancelled;
    const Rect &t = r->targetRect;
    const int32_t W = Width(t), H = Height(t);
    if (!m.withTexture) {
        const Rect d = r->dstRect;
        if (r->srcPixels && r->dstPixels && Width(d) > 0 && Height(d) > 0) {
            LM_ShadeTile(*m.params, nullptr, W, H, d.left - t.left, d.top - t.top, Width(d), Height(d), LM_Buffers(r));
            if (r->abortProc) r->abortProc();  // polled; the tile walk goes on
        }
        LM_SetNextRealTileRects(m);
        ++m.tilesDone;
        LM_ReportProgress(m);
        return noErr;
    }
    if (m.bumpStored) {
        const Rect d = r->dstRect;
        if (r->srcPixels && r->dstPixels && Width(d) > 0 && Height(d) > 0)
            LM_ShadeTileWithBumps(*m.params, nullptr, W, H, d.left - t.left, d.top - t.top, Width(d), Height(d),
                                  m.bump, LM_Buffers(r));
        m.bumpStored = false;
        LM_SetNextRealTileRects(m);
        if (Width(r->dstRect) > 0) LM_RealToBumpRects(m);
        return noErr;
    }
    if (r->abortProc && r->abortProc()) return resultCancelled;
    const Rect s = r->srcRect;
    if (!r->srcPixels) return resultCancelled;
    const int32_t step = r->srcColumnStride ? r->srcColumnStride : 1;
    if (!LM_StoreBumpMap(m.bump, static_cast<const uint8_t *>(r->srcPixels), r->srcRowStride, step, Height(s),
                         Width(s), m.params->bumpHeight))
        return resultNoMemory;
    m.bumpStored = true;
    LM_BumpToRealRects(m);
    ++m.tilesDone;
    LM_ReportProgress(m);
    return noErr;
}

}  // namespace

PLUGIN_ENTRY(main, LightfxEntry, FilterRecord)
{
    LM_ResetConstants();
    if (*data == 0) {
        if (selector == filterSelectorFinish) {
            *result = noErr;
            return;
        }
        auto *state = new (std::nothrow) LM_ModuleState;
        if (!state) {
            *result = resultNoMemory;
            return;
        }
        state->globals.SetUseCurrentSettings(false);
        *data = reinterpret_cast<intptr_t>(state);
    }
    LM_ModuleState &m = *reinterpret_cast<LM_ModuleState *>(*data);
    m.globals.filter = record;
    int16_t err = noErr;
    switch (selector) {
    case filterSelectorAbout: LM_DoAbout(); break;
    case filterSelectorParameters:
        // The dialog runs inside start and continue.
        m.globals.showDialog = true;
        break;
    case filterSelectorPrepare: err = LM_DoPrepare(m); break;
    case filterSelectorStart:
        err = LM_DoStart(m);
        if (err != noErr) {
            m.globals.showDialog = false;
            LM_DoFinish(m);
        }
        break;
    case filterSelectorContinue: {
        const bool dialogRun = m.globals.showDialog;
        err = LM_DoContinue(m);
        if (err != noErr && dialogRun && !m.globals.UseCurrentSettings()) {
            // A first dialog that failed leaves nothing behind.
            LM_DoFinish(m);
            delete &m;
            *data = 0;
        }
        break;
    }
    case filterSelectorFinish:
        LM_DoFinish(m);
        m.globals.SetUseCurrentSettings(true);
        m.globals.showDialog = false;
        break;
    default: err = resultBadSelector; break;
    }
    *result = err;
}
