// Drawing dialog items: controls, static text with ParamText, edit fields,
// icons, user items, the default item's outline and an alert's icon.
#include <algorithm>

#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::dialogs {

namespace {

using toolbox::PortScope;
using toolbox::TextScope;

// Draws an edit field inside a frame 3 pixels out from the item. editField holds the item number
// minus one, so item 3 is the active field when editField is 2; only that field is drawn by
// TEUpdate.
void DrawEditItem(DialogPtr dialog, int16_t itemNo, const Item &it)
{
    DialogPeek d = Peek(dialog);
    Rect frame = it.rect;
    InsetRect(&frame, -3, -3);
    PenNormal();
    ForeColor(blackColor);
    FrameRect(&frame);
    if (d->textH && d->editField == itemNo - 1) {
        TEUpdate(&it.rect, d->textH);
        return;
    }
    // Another field: its text from the start, in the editor's font.
    if (d->textH) {
        // Inactive fields take the editor's font, size and style so every field looks alike; with
        // no editor yet, the port's current text settings stand.
        TextFont((**d->textH).txFont);
        TextSize((**d->textH).txSize);
        TextFace((**d->textH).txFace);
    }
    EraseRect(&it.rect);
    const std::string text = ItemText(it);
    if (text.empty()) return;
    FontInfo fi;
    GetFontInfo(&fi);
    // Clip to the item within the bounding box of the current clip, so long text stops at the
    // item's edge; the saved region puts the clip back afterwards.
    RgnHandle saved = NewRgn();
    if (saved) GetClip(saved);
    Rect clip = it.rect;
    if (saved) SectRect(&clip, &(**saved).rgnBBox, &clip);
    ClipRect(&clip);
    // The pen starts on the baseline: a top of 20 with an ascent of 12 puts it at 32.
    MoveTo(it.rect.left, int16_t(it.rect.top + fi.ascent));
    // At most 255 bytes are drawn, the same limit ActivateField gives the editor.
    DrawText(text.data(), 0, int16_t(std::min<size_t>(text.size(), 255)));
    if (saved) {
        SetClip(saved);
        DisposeRgn(saved);
    }
}

void DrawOutline(const Rect &item)
{
    Rect r = item;
    // A 3-pixel round frame 4 pixels out with 16-pixel corners; the pen is reset afterwards so
    // later drawing is thin again.
    InsetRect(&r, -4, -4);
    PenNormal();
    ForeColor(blackColor);
    PenSize(3, 3);
    FrameRoundRect(&r, 16, 16);
    PenNormal();
}

const Rect kAlertIconRect{10, 20, 42, 52};

bool Meets(const Rect &a, const Rect &b)
{
    Rect dummy;
    return SectRect(&a, &b, &dummy) != 0;
}

}  // namespace

// Item numbers count from 1; bad numbers and hidden items draw nothing. The item is copied because
// a user item's procedure may change or free the item list.
void DrawItem(DialogPtr dialog, int16_t itemNo)
{
    DialogHost *h = HostOf(dialog);
    if (!h || itemNo < 1 || size_t(itemNo) > h->items.size()) return;
    const Item it = h->items[size_t(itemNo - 1)];
    if (Hidden(it.rect)) return;
    PortScope port(dialog);
    {
        TextScope scope;
        ForeColor(blackColor);
        BackColor(whiteColor);
        switch (Kind(it.type)) {
        case ctrlItem + btnCtrl:
        case ctrlItem + chkCtrl:
        case ctrlItem + radCtrl:
        case ctrlItem + resCtrl:
            if (it.handle) Draw1Control(reinterpret_cast<ControlHandle>(it.handle));
            break;
        case statText: {
            // ^0..^3 are filled in at each draw, so a ParamText call made after the dialog opened
            // shows at its next draw.
            const std::string text = Substitute(ItemText(it));
            TETextBox(text.data(), int32_t(text.size()), &it.rect, teJustLeft);
            break;
        }
        case editText:
            DrawEditItem(dialog, itemNo, it);
            break;
        case iconItem:
            PlotIconID(&it.rect, 0, 0, it.resID);
            break;
        case userItem:
            if (it.handle) {
                // A user item's handle holds its drawing procedure, as set with SetDialogItem.
                auto proc = reinterpret_cast<UserItemProcPtr>(it.handle);
                proc(dialog, itemNo);
            }
            break;
        default:
            // Pictures are drawn once the layer interprets them.
            break;
        }
    }
    // The procedure may have freed the dialog's items; look again.
    h = HostOf(dialog);
    if (h && h->outlineDefault && Peek(dialog)->aDefItem == itemNo) DrawOutline(it.rect);
}

}  // namespace ridedu::dialogs

using namespace ridedu::dialogs;
using ridedu::toolbox::PortScope;

extern "C" {

// Erases the whole port, plots an alert's icon, then draws items 1 to n in order; the loop stops
// once a user item's procedure has disposed the dialog.
void DrawDialog(DialogPtr theDialog)
{
    DialogHost *h = HostOf(theDialog);
    if (!h) return;
    PortScope port(theDialog);
    const Rect all = theDialog->portRect;
    EraseRect(&all);
    if (h->icon >= 0) PlotIconID(&kAlertIconRect, 0, 0, h->icon);
    const int16_t n = ItemCount(theDialog);
    for (int16_t i = 1; i <= n && HostOf(theDialog); ++i) DrawItem(theDialog, i);
}

// Redraws only what meets the bounding box of updateRgn; a null region means the whole port. With
// a port of (0,0,200,300) and a box of (50,50,80,120), only items whose rectangle grown by 4
// touches that box are drawn.
void UpdateDialog(DialogPtr theDialog, RgnHandle updateRgn)
{
    DialogHost *h = HostOf(theDialog);
    if (!h) return;
    PortScope port(theDialog);
    Rect box = theDialog->portRect;
    if (updateRgn && *updateRgn) SectRect(&box, &(**updateRgn).rgnBBox, &box);
    if (EmptyRect(&box)) return;
    EraseRect(&box);
    if (h->icon >= 0 && Meets(kAlertIconRect, box)) PlotIconID(&kAlertIconRect, 0, 0, h->icon);
    const int16_t n = ItemCount(theDialog);
    for (int16_t i = 1; i <= n; ++i) {
        // Looked up on every pass, since a drawn item may dispose the dialog.
        DialogHost *now = HostOf(theDialog);
        if (!now) return;
        Rect r = now->items[size_t(i - 1)].rect;
        InsetRect(&r, -4, -4);  // edit frames and outlines reach outside the item
        if (Meets(r, box)) DrawItem(theDialog, i);
    }
}

}  // extern "C"
