// What every distortion filter shares: radii through the host's hypotenuse
// table, the 256 x 256 tile walk, sampling a tile's CoordPairs plane by
// plane, progress and abort by time, the plane, layer and mask rules of
// start, and the preview phase's set-up, OK and Cancel.
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "protocol/Types.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/Dialogs.h"
#include "utils/Interpolate.h"
#include "FilterHypot.h"
#include "FilterState.h"
#include "FilterTiles.h"

namespace distort {

constexpr int32_t kMaxTile = 256;

// The fast hypotenuse every filter group shares.
using filters::InlineHypot;

// Inline copies of the host's FixMul and FracMul for the per-pixel loops:
// the same arithmetic (rounded to nearest, halves up; saturating), so the
// results are those of the host routines bit for bit.
inline int32_t Saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
inline Fixed FixMulInline(Fixed a, Fixed b) { return Saturate((int64_t(a) * b + 0x8000) >> 16); }
inline Fract FracMulInline(Fract a, Fract b) { return Saturate((int64_t(a) * b + (int64_t(1) << 29)) >> 30); }
// FracMul for a factor no larger than 1 in magnitude (|b| <= 1 << 30, a
// sine or cosine) and a > INT32_MIN: the product cannot leave the range of
// Fixed, so it needs no saturation. Same result as FracMulInline there.
inline int32_t FracMulUnit(int32_t a, Fract b) { return int32_t((int64_t(a) * b + (int64_t(1) << 29)) >> 30); }

// The fields every distortion filter's state block begins with.
struct CommonState {
    FilterRecord *record;
    int16_t resultCode;
    uint8_t inDialog;
    int16_t method;        // Interpolate2D method: hostQuery(2) - 1
    int32_t width, height; // the target, or the preview rectangle in the dialog
    int32_t tileWidth, tileHeight;
    int32_t total, done;
    uint32_t deadline;
    CoordPair *pairs;
};

// The state block through the data cell, allocated zeroed on the first call.
using filters::FetchState;

// The filter's settings record, held in the record's parameter handle.
template <typename Settings>
Settings *SettingsOf(FilterRecord *record)
{
    return reinterpret_cast<Settings *>(*record->parameterHandle);
}

// The settings record, made and given its defaults when the host has none;
// false (resultCode resultNoMemory) when memory runs out.
template <typename Settings, typename Defaults>
bool EnsureSettings(CommonState &s, Defaults defaults)
{
    FilterRecord *r = s.record;
    if (r->parameterHandle) return true;
    r->parameterHandle = NewHandle(sizeof(Settings));
    if (!r->parameterHandle) {
        s.resultCode = resultNoMemory;
        return false;
    }
    defaults(*SettingsOf<Settings>(r));
    return true;
}

// What a distortion filter does for each selector.
template <typename State>
struct Selectors {
    void (*about)(State &);
    void (*parameters)(State &);
    void (*prepare)(State &);
    void (*start)(State &);
    void (*advance)(State &);  // continue
    void (*finish)(State &);
};

// The entry every distortion filter shares: its state block (whose first
// member is the CommonState) from the data cell, then the selector's step;
// the result is the step's resultCode.
template <typename State>
void DispatchSelector(int16_t selector, FilterRecord *record, intptr_t *data, int16_t *result,
                      const Selectors<State> &steps)
{
    void *block = nullptr;
    if (!FetchState(data, sizeof(State), &block)) {
        *result = resultNoMemory;
        return;
    }
    State &s = *static_cast<State *>(block);
    s.common.resultCode = 0;
    s.common.record = record;
    switch (selector) {
    case filterSelectorAbout: steps.about(s); break;
    case filterSelectorParameters:
        s.common.inDialog = 1;
        steps.parameters(s);
        break;
    case filterSelectorPrepare: steps.prepare(s); break;
    case filterSelectorStart: steps.start(s); break;
    case filterSelectorContinue: steps.advance(s); break;
    case filterSelectorFinish: steps.finish(s); break;
    default: s.common.resultCode = resultBadSelector; break;
    }
    *result = s.common.resultCode;
}

// Tile sizes from the target: at most 256 on each side.
void ComputeTiles(CommonState &s);
// The same with at most `maxTile` on each side (Displace walks 128 x 128).
void ComputeTiles(CommonState &s, int32_t maxTile);

// hostQuery(2) - 1, or bilinear when the host does not answer.
int16_t InterpolationMethod(FilterRecord *record);

// Start, steps 4 to 7: mask request, planes by mode and layer counts, padding.
// The filter weights by the mask itself, so autoMasking is cleared.
void ChooseRequests(FilterRecord *record);
// The two halves of ChooseRequests, for filters that leave the masking to
// the host (autoMasking as the host set it). The mask area: the output
// rectangle of a floating selection, the input one otherwise, at the
// input's sample rate.
void ChooseMaskArea(FilterRecord *record);
// Planes by mode and layer counts, and the paddings.
void ChoosePlanes(FilterRecord *record);

// The tile walk every filter group shares.
using filters::FirstTile;
using filters::NextTile;
// The pairs buffer, made afresh: room for a tile, or for the preview when
// it is larger than a tile (one pair at the least). False when memory runs
// out.
bool AllocatePairs(CommonState &s);
void FreePairs(CommonState &s);
// What every filter's start begins with: the interpolation method, the
// tiles, the watch cursor and a fresh progress count.
void BeginStart(CommonState &s);
// Outside the dialog, the walk over the target begins: all of it as
// input, its first tile as output.
void BeginWalk(CommonState &s);
// Continue outside the dialog, once the tile is filtered: on to the next
// tile, unless the filter failed or was stopped.
void AdvanceTile(CommonState &s);

// Progress and abort after a row of `width` pixels, polled every 10 ticks.
// False when the user asked to stop (resultCode is then resultCancelled).
bool RowDone(CommonState &s, int32_t width);
void ResetProgress(CommonState &s);

// Where the target's top-left lies in the delivered (possibly sampled) input.
void Origin(const FilterRecord *record, int32_t &row, int32_t &col);

// Mask weighting is on when the module applies the selection itself.
bool MaskWeighting(const FilterRecord *record);
inline uint8_t MaskByte(const FilterRecord *record, int32_t row, int32_t col)
{
    return static_cast<const uint8_t *>(record->maskPixels)[int64_t(row) * record->maskRowStride + col];
}

// Samples every output plane of dstRect at the tile's pairs.
void SampleTile(CommonState &s);
// Samples every output plane of `rows` rows of dstRect, starting at row
// `first`, at `pairs` (cols pairs per row, row-major): a filter that makes
// its pairs row by row can sample each row while its pairs are in cache.
void SampleRows(CommonState &s, const CoordPair *pairs, int32_t first, int32_t rows);

// The preview phase. Parameters: settings exist, previews can be shown, the
// host samples input, and the proxy rectangle of the dialog's preview item.
void PreviewSetUp(CommonState &s, int16_t dialogID, int16_t previewItem);
// OK: full resolution, the whole target as input, the first tile as output.
void PreviewAccepted(CommonState &s);
// Cancel: empty rectangles and resultCancelled.
void PreviewCancelled(CommonState &s);

// ---- Dialog pieces several filters share (DistortDialogControls.cpp) ----

// Progress and abort after every row, with no 10-tick limit (the filters
// whose rows are few or slow). False when the user asked to stop.
bool RowDoneNow(CommonState &s, int32_t width);

// Builds a filter's settings dialog as the filters do: the template kept
// non-purgeable, centred and made moveable-modal, then the dialog with
// `owner` in its auxiliary record. Null (and *dlog released) when it cannot
// be built.
DialogPtr OpenFilterDialog(FilterRecord *record, int16_t dialogID, void *owner, Handle *dlog);
// Disposes of the dialog and lets the template be purged again.
void CloseFilterDialog(DialogPtr dialog, Handle dlog);
// The owner stored by OpenFilterDialog, for user-item procedures.
void *DialogOwner(DialogPtr dialog);
// Makes `item` a user item drawn by `proc`; its rectangle.
Rect InstallUserItem(DialogPtr dialog, int16_t item, UserItemProcPtr proc);
// The number typed in an edit item, when it is one and lies in [min, max].
bool TypedNumber(DialogPtr dialog, int16_t item, int32_t min, int32_t max, int32_t *value);
// Turns on radio button `chosen` of the buttons first..last, the others off.
void SetRadioGroup(DialogPtr dialog, int16_t first, int16_t last, int16_t chosen);

// Sliders centred on their item, 74 pixels from the item's left edge:
// linear for -100..100 (64 pixels per 100) and quadratic for -999..999
// (d * d / 4 at d pixels from the centre). The value for a mouse d pixels
// right of the centre, and the thumb's offset from the centre for a value.
int16_t LinearSliderValue(int32_t d);
int32_t LinearSliderOffset(int16_t value);
int16_t QuadraticSliderValue(int32_t d);
int32_t QuadraticSliderOffset(int16_t value);
// Draws such a slider: a centre tick, the track and the thumb.
void DrawCentredSlider(const Rect &r, int32_t thumbOffset);

}  // namespace distort
