// pictload: one of the 'PICT' resources of any file, chosen in a browser
// with a preview, drawn at its own size as an RGB image.
#pragma once

#include <cstdint>

#include "protocol/AcquireExport.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace pictload {

constexpr int16_t kBrowseDialog = 16001;
constexpr int16_t kNoPicturesAlert = 16005, kUnreadableAlert = 16007, kNoDialogAlert = 16008,
                  kApplicationAlert = 16009, kEmptyFrameAlert = 16010;
constexpr int16_t kItemIndex = 4, kItemPreview = 7, kItemShow = 8, kItemPrevious = 9, kItemNext = 10;
constexpr int32_t kMaxIndex = 30000;

// Where a picture of w x h goes in the preview box: at its own size when
// it fits, otherwise scaled by the smaller ratio; centred either way. An
// empty rectangle for a frame without area.
Rect PreviewRect(const Rect &box, int32_t w, int32_t h);

// What the browser's index field holds: the index, clamped into
// [1, count] (clamped set when it had to be), or false for text that is
// not digits only or lies outside 1 to 30000.
bool ParseIndex(ConstStr255Param text, int32_t count, int32_t &index, bool &clamped);

// The browser over the current resource file's `count` pictures; the
// chosen index (from 1), 0 when cancelled, -1 when a picture could not be
// read (after alert 16007) and -2 when the dialog could not be made.
int32_t Browse(const AcquireRecord *record, int32_t count, ConstStr255Param fileName);

}  // namespace pictload
