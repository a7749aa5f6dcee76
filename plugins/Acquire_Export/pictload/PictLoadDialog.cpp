/*
 * Runs the picture browser, a modal dialog whose user item draws the picture at the current index,
 * scaled into the preview box by PreviewRect, and whose index field is read through ParseIndex.
 * The current index and an unreadable flag are file-level globals shared by DrawPreview and
 * Browse. The Dialog Manager calls DrawPreview on updates. Browse resets both globals, moves the
 * index and redraws after each change. Pictures are read from whatever resource file is current,
 * so the caller must make the file's fork current before calling Browse.
 */
#include <algorithm>
#include <string>

#include "PictCommon.h"
#include "PictLoad.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace pictload {

Rect PreviewRect(const Rect &box, int32_t w, int32_t h)
{
    // The box sides are computed in 64 bits so that the cross products below cannot overflow.
    const int64_t bw = int64_t(box.right) - box.left, bh = int64_t(box.bottom) - box.top;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return Rect{0, 0, 0, 0};
    int64_t dw = w, dh = h;
    if (w > bw || h > bh) {
        // The smaller of bw / w and bh / h, compared without rounding.
        if (bw * h <= bh * w) {
            dw = bw;
            // A scaled side never drops below one pixel.
            dh = std::max<int64_t>(1, int64_t(h) * bw / w);
        } else {
            dh = bh;
            dw = std::max<int64_t>(1, int64_t(w) * bh / h);
        }
    }
    const int64_t top = box.top + (bh - dh) / 2, left = box.left + (bw - dw) / 2;
    return Rect{int16_t(top), int16_t(left), int16_t(top + dh), int16_t(left + dw)};
}

bool ParseIndex(ConstStr255Param text, int32_t count, int32_t &index, bool &clamped)
{
    if (!text || text[0] == 0) return false;
    // Only digits pass, so signs, spaces and decimal points are refused before conversion.
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    int32_t v = 0;
    if (!StringToNumber(text, &v) || v < 1 || v > kMaxIndex) return false;
    // For example, "40" with a count of 12 gives index 12 with clamped set. A count of 0 still
    // gives index 1.
    clamped = v > count;
    index = std::min(v, std::max(count, 1));
    return true;
}

namespace {

// These globals persist between browses, which is why Browse resets them each time.
int32_t gIndex = 1;
bool gUnreadable = false;

void DrawPreview(DialogPtr dialog, int16_t item)
{
    Rect box{};
    pictc::ItemHandle(dialog, item, &box);
    Rect outline = box;
    // The outline is drawn one pixel outside the box. The box is erased so that a smaller picture
    // leaves no trace of the previous one.
    InsetRect(&outline, -1, -1);
    PenNormal();
    FrameRect(&outline);
    EraseRect(&box);
    Handle pic = Get1IndResource(FourCC("PICT"), int16_t(gIndex));
    int32_t w = 0, h = 0;
    if (!pic || !pictc::PictureSize(pic, w, h)) {
        // Only this routine sets the flag; Browse checks it after each redraw.
        gUnreadable = true;
        return;
    }
    const Rect dst = PreviewRect(box, w, h);
    // A zero-area rectangle from PreviewRect draws nothing.
    if (dst.bottom > dst.top) DrawPicture(reinterpret_cast<PicHandle>(pic), &dst);
}

void ShowIndex(DialogPtr dialog, int32_t count)
{
    StuffNumber(dialog, kItemIndex, gIndex);
    SelectTextItem(dialog, kItemIndex);
    pictc::EnableButton(dialog, kItemPrevious, gIndex > 1);
    pictc::EnableButton(dialog, kItemNext, gIndex < count);
}

}  // namespace

int32_t Browse(const AcquireRecord *record, int32_t count, ConstStr255Param fileName)
{
    Str255 countText;
    PStrFromView(countText, std::to_string(count));
    ParamText(countText, fileName, nullptr, nullptr);
    DialogPtr dialog = pictc::OpenDialog(kBrowseDialog, record);
    if (!dialog) {
        ShowAlert(kNoDialogAlert);
        return -2;
    }
    gIndex = 1;
    gUnreadable = false;
    Rect box{};
    pictc::ItemHandle(dialog, kItemPreview, &box);
    // DrawPreview is installed as the user item's drawing procedure so that updates redraw the
    // preview.
    SetDialogItem(dialog, kItemPreview, userItem + itemDisable, reinterpret_cast<Handle>(&DrawPreview), &box);
    ShowIndex(dialog, count);
    ShowWindow(dialog);

    int32_t chosen = 0;
    for (;;) {
        const int16_t item = pictc::NextItem(dialog, record);
        if (item == pictc::kItemCancel) break;
        if (item == pictc::kItemOK || item == kItemShow) {
            Str255 text;
            GetDialogItemText(pictc::ItemHandle(dialog, kItemIndex), text);
            int32_t index = gIndex;
            bool clamped = false;
            // Text that fails to parse beeps and keeps the old index. A parsed value above the
            // count is clamped with a beep but still accepted.
            if (!ParseIndex(text, count, index, clamped)) {
                SysBeep(1);
                SelectTextItem(dialog, kItemIndex);
                continue;
            }
            if (clamped) SysBeep(1);
            gIndex = index;
            ShowIndex(dialog, count);
            if (item == pictc::kItemOK) {
                chosen = gIndex;
                break;
            }
        } else if (item == kItemNext && gIndex < count) {
            ++gIndex;
            ShowIndex(dialog, count);
        } else if (item == kItemPrevious && gIndex > 1) {
            --gIndex;
            ShowIndex(dialog, count);
        } else {
            // Any other item loops without redrawing.
            continue;
        }
        // DrawPreview draws into the current port, so the dialog must be current.
        SetPort(dialog);
        DrawPreview(dialog, kItemPreview);
        // A picture that cannot be read ends the browse with -1 after the alert.
        if (gUnreadable) {
            ShowAlert(kUnreadableAlert);
            chosen = -1;
            break;
        }
    }
    DisposeDialog(dialog);
    return chosen;
}

}  // namespace pictload
