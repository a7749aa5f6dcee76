// The host's control definitions: buttons (push, check box, radio),
// scroll bars and pop-up menus, drawn in black and white with grey for a
// dimmed control.
#include <algorithm>

#include "ridedu/windows/ControlsDefs.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::controls {

namespace {

using toolbox::TextScope;

// Splits a packed point: the high 16 bits become v and the low 16 bits become h. For example,
// 0x0005FFFF gives v = 5 and h = -1.
Point Unpack(intptr_t param) { return Point{int16_t(uint32_t(param) >> 16), int16_t(uint32_t(param) & 0xFFFF)}; }

// Centres the current font's ascent plus descent inside r, using the port's font at the time of
// the call, so the caller sets the font first. For example, with top 10, height 20, ascent 9 and
// descent 3: 10 + (20 - 12) / 2 + 9 = 23.
int16_t Baseline(const Rect &r)
{
    FontInfo fi;
    GetFontInfo(&fi);
    return int16_t(r.top + (RectHeight(r) - (fi.ascent + fi.descent)) / 2 + fi.ascent);
}

// Draws text clipped to the intersection of clip with the bounding box of the port's current clip,
// then puts the saved clip back. Only the box of the current clip is used, not its exact shape.
void DrawClipped(ConstStr255Param text, int16_t h, int16_t v, const Rect &clip)
{
    RgnHandle saved = NewRgn();
    if (saved) GetClip(saved);
    Rect c = clip;
    if (saved) SectRect(&c, &(**saved).rgnBBox, &c);
    ClipRect(&c);
    MoveTo(h, v);
    DrawString(text);
    if (saved) {
        SetClip(saved);
        DisposeRgn(saved);
    }
}

// Erases the button, frames it and centres the title inside it. The title is clipped to the frame
// inset by 2 and 1 pixels, so a long title is cut off instead of running past the edge. The corner
// radius is at most 16, and it is smaller for buttons shorter than that.
void DrawPushButton(ControlHandle c, bool dim, bool pressed)
{
    const Rect r = (**c).contrlRect;
    Str255 title;
    PStrCopy(title, (**c).contrlTitle);
    const int16_t corner = int16_t(std::min(16, RectHeight(r)));
    EraseRoundRect(&r, corner, corner);
    // A dimmed button gets its frame and title in grey. The erase above comes first, so the
    // background is unaffected.
    if (dim) RGBForeColor(&kDimmedColor);
    FrameRoundRect(&r, corner, corner);
    const int16_t width = StringWidth(title);
    Rect inner = r;
    InsetRect(&inner, 2, 1);
    DrawClipped(title, int16_t(r.left + (RectWidth(r) - width) / 2), Baseline(r), inner);
    // Black is restored before the press inversion, so drawing that follows is not grey.
    ForeColor(blackColor);
    // A pressed button is inverted just inside its frame.
    if (pressed) {
        Rect in = r;
        InsetRect(&in, 1, 1);
        InvertRoundRect(&in, corner, corner);
    }
}

// Draws a 12-pixel box placed 2 pixels from the left and centred vertically, with the title
// starting 4 pixels to its right. For example, with top 0 and height 16, the box spans 2 to 14
// vertically.
void DrawCheckOrRadio(ControlHandle c, bool radio, bool dim, bool pressed)
{
    const Rect r = (**c).contrlRect;
    Str255 title;
    PStrCopy(title, (**c).contrlTitle);
    const int16_t value = (**c).contrlValue;
    EraseRect(&r);
    const int16_t top = int16_t(r.top + (RectHeight(r) - 12) / 2);
    Rect box{top, int16_t(r.left + 2), int16_t(top + 12), int16_t(r.left + 14)};
    if (dim) RGBForeColor(&kDimmedColor);
    if (radio) {
        FrameOval(&box);
        if (pressed) {
            Rect in = box;
            InsetRect(&in, 1, 1);
            FrameOval(&in);
        }
        // Any nonzero value marks a radio button.
        if (value) {
            Rect dot = box;
            InsetRect(&dot, 3, 3);
            PaintOval(&dot);
        }
    } else {
        FrameRect(&box);
        if (pressed) {
            Rect in = box;
            InsetRect(&in, 1, 1);
            FrameRect(&in);
        }
        // A check box with value 1 shows an X. A value above 1 shows a horizontal dash, and 0
        // shows an empty box.
        if (value == 1) {
            MoveTo(box.left, box.top);
            LineTo(int16_t(box.right - 1), int16_t(box.bottom - 1));
            MoveTo(int16_t(box.right - 1), box.top);
            LineTo(box.left, int16_t(box.bottom - 1));
        } else if (value > 1) {
            const int16_t mid = int16_t((box.top + box.bottom) / 2);
            MoveTo(int16_t(box.left + 3), mid);
            LineTo(int16_t(box.right - 4), mid);
        }
    }
    Rect text = r;
    text.left = int16_t(box.right + 4);
    DrawClipped(title, text.left, Baseline(r), text);
    ForeColor(blackColor);
}

// Scroll bar geometry.
struct Bar {
    // True when the bar is taller than it is wide.
    bool vertical;
    // The arrow boxes, the track between them and the thumb, all in local coordinates.
    Rect up, down, track, thumb;
    int32_t travel;  // pixels the thumb can move
};

// Derives the scroll bar layout from its rectangle and value. The bar's thickness t is the side of
// each arrow box and the length of the thumb. For a vertical bar 16 wide from 0 to 100: up spans 0
// to 16, down spans 84 to 100, and the track spans 16 to 84. That gives len 68 and travel 52. With
// min 0, max 10 and value 5, off = 5 * 52 / 10 = 26, so the thumb spans 42 to 58.
Bar Geometry(ControlHandle c)
{
    Bar b{};
    const Rect r = (**c).contrlRect;
    b.vertical = RectHeight(r) > RectWidth(r);
    const int16_t t = int16_t(b.vertical ? RectWidth(r) : RectHeight(r));
    if (b.vertical) {
        b.up = Rect{r.top, r.left, int16_t(r.top + t), r.right};
        b.down = Rect{int16_t(r.bottom - t), r.left, r.bottom, r.right};
        b.track = Rect{b.up.bottom, r.left, b.down.top, r.right};
    } else {
        b.up = Rect{r.top, r.left, r.bottom, int16_t(r.left + t)};
        b.down = Rect{r.top, int16_t(r.right - t), r.bottom, r.right};
        b.track = Rect{r.top, b.up.right, r.bottom, b.down.left};
    }
    const int32_t len = b.vertical ? RectHeight(b.track) : RectWidth(b.track);
    b.travel = std::max<int32_t>(0, len - t);
    const int32_t range = int32_t((**c).contrlMax) - (**c).contrlMin;
    // The product uses 64 bits because a range near 65535 times a large travel overflows 32 bits.
    const int32_t off = range > 0 ? int32_t((int64_t((**c).contrlValue) - (**c).contrlMin) * b.travel / range) : 0;
    if (b.vertical)
        b.thumb = Rect{int16_t(b.track.top + off), r.left, int16_t(b.track.top + off + t), r.right};
    else
        b.thumb = Rect{r.top, int16_t(b.track.left + off), r.bottom, int16_t(b.track.left + off + t)};
    // With no travel or an empty range the thumb is empty. Hit testing then reports no thumb or
    // page parts, and drawing skips the track.
    if (b.travel <= 0 || range <= 0) b.thumb = Rect{0, 0, 0, 0};
    return b;
}

// Draws a triangle four lines deep with widths 1, 3, 5 and 7. The first arrow has its apex toward
// the top or left; the second is reversed.
void DrawArrow(const Rect &box, bool vertical, bool first)
{
    EraseRect(&box);
    FrameRect(&box);
    const int16_t cx = int16_t((box.left + box.right) / 2), cy = int16_t((box.top + box.bottom) / 2);
    for (int16_t i = 0; i < 4; ++i) {
        const int16_t d = int16_t(first ? i : 3 - i);
        if (vertical) {
            MoveTo(int16_t(cx - d), int16_t(cy - 2 + i));
            LineTo(int16_t(cx + d), int16_t(cy - 2 + i));
        } else {
            MoveTo(int16_t(cx - 2 + i), int16_t(cy - d));
            LineTo(int16_t(cx - 2 + i), int16_t(cy + d));
        }
    }
}

void DrawScrollBar(ControlHandle c, bool dim)
{
    const Bar b = Geometry(c);
    const Rect r = (**c).contrlRect;
    EraseRect(&r);
    if (dim) RGBForeColor(&kDimmedColor);
    FrameRect(&r);
    DrawArrow(b.up, b.vertical, true);
    DrawArrow(b.down, b.vertical, false);
    // Dimmed bars and bars with no thumb show only the frame and the arrows, without the grey
    // track.
    if (!dim && !EmptyRect(&b.thumb)) {
        Rect track = b.track;
        InsetRect(&track, 1, 1);
        FillRect(&track, &::qd.ltGray);
        EraseRect(&b.thumb);
        FrameRect(&b.thumb);
    }
    ForeColor(blackColor);
}

// Null when InitPopUp could not allocate the data or after dispCntl has freed it.
PopupPrivateDataHandle PopUpData(ControlHandle c) { return reinterpret_cast<PopupPrivateDataHandle>((**c).contrlData); }

// The menu box to the right of the title area. The last pixel row and column of the control are
// kept for the shadow that DrawPopUp draws along box.bottom and box.right. A negative title width
// counts as 0, and the box is never narrower than zero.
Rect PopUpBox(ControlHandle c)
{
    const Rect r = (**c).contrlRect;
    const int16_t titleWidth = PopUpData(c) ? (**PopUpData(c)).titleWidth : 0;
    Rect box{r.top, int16_t(r.left + std::max<int16_t>(titleWidth, 0)), int16_t(r.bottom - 1), int16_t(r.right - 1)};
    if (box.right < box.left) box.right = box.left;
    return box;
}

// The title style word holds the face in its high byte and the justification as a signed low byte:
// 0 is left, 1 is centre, and -1 is right with a 2-pixel margin. For example, with titleWidth 80
// and a string 50 wide, right justification starts at left + 28.
void DrawPopUp(ControlHandle c, int16_t varCode, bool dim, bool pressed)
{
    const Rect r = (**c).contrlRect;
    PopupPrivateDataHandle data = PopUpData(c);
    if (!data) return;
    MenuHandle menu = (**data).mHandle;
    const int16_t titleWidth = (**data).titleWidth, titleStyle = (**data).titleStyle;
    const int16_t value = (**c).contrlValue;
    Str255 title, item{};
    PStrCopy(title, (**c).contrlTitle);
    if (menu && ridedu::menus::IsMenu(menu)) {
        GetMenuItemText(menu, value, item);
        // When bit 0 of enableFlags is clear (the whole menu is disabled), the control draws
        // dimmed even if it is not hilited 255.
        if (!((**menu).enableFlags & 1)) dim = true;
    }
    EraseRect(&r);
    if (dim) RGBForeColor(&kDimmedColor);
    if (titleWidth > 0 && title[0]) {
        TextFace(Style(uint16_t(titleStyle) >> 8));
        const int16_t width = StringWidth(title);
        const int8_t just = int8_t(titleStyle & 0xFF);
        int16_t h = r.left;
        if (just == 1) h = int16_t(r.left + (titleWidth - width) / 2);
        if (just == -1) h = int16_t(r.left + titleWidth - width - 2);
        Rect label{r.top, r.left, r.bottom, int16_t(r.left + titleWidth)};
        DrawClipped(title, h, Baseline(r), label);
        TextFace(normal);
    }
    Rect box = PopUpBox(c);
    // Without popupFixedWidth the box shrinks to the widest item plus 32 pixels for margins and
    // the arrow, but never grows past PopUpBox. For example, a widest item of 60 limits the box to
    // 92 pixels.
    if (!(varCode & popupFixedWidth) && menu) {
        int16_t widest = 0;
        const int16_t n = CountMItems(menu);
        Str255 t;
        for (int16_t i = 1; i <= n; ++i) {
            GetMenuItemText(menu, i, t);
            widest = std::max(widest, StringWidth(t));
        }
        box.right = std::min<int16_t>(box.right, int16_t(box.left + widest + 32));
    }
    // With no room for a box only the title is drawn, and black is restored before returning.
    if (EmptyRect(&box)) {
        ForeColor(blackColor);
        return;
    }
    FrameRect(&box);
    // The shadow: one-pixel lines along the bottom and the right, starting 2 pixels in from the
    // corner.
    MoveTo(int16_t(box.left + 2), box.bottom);
    LineTo(box.right, box.bottom);
    LineTo(box.right, int16_t(box.top + 2));
    Rect text = box;
    InsetRect(&text, 1, 1);
    // Keeps 20 pixels at the right for the arrow, and never lets the width go negative.
    text.right = int16_t(std::max<int>(text.left, text.right - 20));
    DrawClipped(item, int16_t(box.left + 8), Baseline(box), text);
    // A downward triangle of six rows, 11 pixels wide at the top and 1 at the tip, placed 17
    // pixels from the box's right edge.
    const int16_t ax = int16_t(box.right - 17), ay = int16_t((box.top + box.bottom) / 2 - 2);
    for (int16_t i = 0; i < 6; ++i) {
        MoveTo(int16_t(ax + i), int16_t(ay + i));
        LineTo(int16_t(ax + 10 - i), int16_t(ay + i));
    }
    ForeColor(blackColor);
    if (pressed) {
        Rect in = box;
        InsetRect(&in, 1, 1);
        InvertRect(&in);
    }
}

// Opens the menu at the box's global top-left with the current item checked, then restores that
// item's previous mark. The low word of the result is the item chosen, and 0 means nothing was
// chosen.
void TrackPopUp(ControlHandle c)
{
    PopupPrivateDataHandle data = PopUpData(c);
    if (!data) return;
    MenuHandle menu = (**data).mHandle;
    if (!menu || !ridedu::menus::IsMenu(menu)) return;
    const int16_t current = (**c).contrlValue;
    Rect box = PopUpBox(c);
    Point topLeft{box.top, box.left};
    LocalToGlobal(&topLeft);
    int16_t oldMark = 0;
    GetItemMark(menu, current, &oldMark);
    SetItemMark(menu, current, checkMark);
    const int32_t result = PopUpMenuSelect(menu, topLeft.v, topLeft.h, current);
    // The mark is restored only while the menu still exists after the selection.
    if (ridedu::menus::IsMenu(menu)) SetItemMark(menu, current, oldMark);
    const int16_t chosen = int16_t(result & 0xFFFF);
    // The control may have been disposed while the menu was open.
    if (chosen <= 0 || !IsControl(c)) return;
    // The menu may have grown since the maximum was set, so the maximum is refreshed first.
    // Without that, SetControlValue would clamp the choice down to the old maximum.
    if (chosen > (**c).contrlMax) (**c).contrlMax = CountMItems(menu);
    SetControlValue(c, chosen);
}

// Reads the 'CNTL' fields, then turns min, max and value into the pop-up's own meaning: min 1, max
// the item count and value the first item. If the data handle could not be allocated, the menu is
// not recorded, so hit testing returns 0 and drawing does nothing.
void InitPopUp(ControlHandle c)
{
    const int16_t menuID = (**c).contrlMin;
    const int16_t titleWidth = (**c).contrlMax;
    const int16_t titleStyle = (**c).contrlValue;
    Handle h = NewHandleClear(sizeof(PopupPrivateData));
    (**c).contrlData = h;
    // The menu of the calling module's resources comes first: every module
    // numbers its menus alike, so one left in the menu list by another
    // module must not be taken. A menu built with NewMenu is found in the
    // list.
    MenuHandle menu = GetMenu(menuID);
    // A menu freshly read from resources is inserted with -1, which puts it in the list's pop-up
    // and hierarchical part rather than the menu bar.
    if (menu)
        InsertMenu(menu, -1);
    else
        menu = GetMenuHandle(menuID);
    if (h) {
        PopupPrivateDataHandle data = reinterpret_cast<PopupPrivateDataHandle>(h);
        (**data).mHandle = menu;
        (**data).mID = menuID;
        (**data).titleWidth = titleWidth;
        (**data).titleStyle = titleStyle;
    }
    (**c).contrlMin = 1;
    (**c).contrlMax = menu ? CountMItems(menu) : 0;
    (**c).contrlValue = 1;
    (**c).contrlAction = reinterpret_cast<ControlActionProcPtr>(-1);
}

}  // namespace

// With windowFont the port's current font, set up by the window, is kept. Otherwise the system
// font at 12 points in plain face is used. Callers wrap this in a TextScope, so the change ends
// with the drawing.
void UseControlFont(bool windowFont)
{
    if (windowFont) return;
    TextFont(systemFont);
    TextSize(12);
    TextFace(normal);
}

intptr_t ButtonDefinition(int16_t varCode, ControlHandle c, int16_t message, intptr_t param)
{
    // The low three bits select the kind: 0 is a push button, 2 is a radio button and any other
    // value a check box. The useWFont bit (8) is tested on its own.
    const int kind = varCode & 7;
    switch (message) {
    case drawCntl: {
        if (!(**c).contrlVis) return 0;
        // Restores the port's text settings, colours and pen once drawing is done.
        TextScope scope;
        PenNormal();
        ForeColor(blackColor);
        BackColor(whiteColor);
        TextMode(srcOr);
        UseControlFont(varCode & useWFont);
        const uint8_t hilite = (**c).contrlHilite;
        // Hilite 255 means dimmed; any other nonzero value is the pressed part.
        const bool dim = hilite == 255, pressed = hilite != 0 && hilite != 255;
        if (kind == 0)
            DrawPushButton(c, dim, pressed);
        else
            DrawCheckOrRadio(c, kind == 2, dim, pressed);
        return 0;
    }
    case testCntl: {
        const Rect r = (**c).contrlRect;
        if (!PtInRect(Unpack(param), &r)) return 0;
        // Every point in the rectangle hits. Check boxes and radio buttons both answer inCheckBox.
        return kind == 0 ? inButton : inCheckBox;
    }
    case calcCRgns:
    case calcCntlRgn:
        // The region handle travels in param; a null param is ignored.
        if (param) {
            const Rect r = (**c).contrlRect;
            RectRgn(reinterpret_cast<RgnHandle>(param), &r);
        }
        return 0;
    // Init, dispose, drag and track messages need no work for buttons.
    default:
        return 0;
    }
}

// The variation is ignored, and the orientation comes from the rectangle alone.
intptr_t ScrollBarDefinition(int16_t, ControlHandle c, int16_t message, intptr_t param)
{
    switch (message) {
    case drawCntl: {
        if (!(**c).contrlVis) return 0;
        TextScope scope;
        PenNormal();
        ForeColor(blackColor);
        BackColor(whiteColor);
        DrawScrollBar(c, (**c).contrlHilite == 255);
        return 0;
    }
    case testCntl: {
        const Point p = Unpack(param);
        const Bar b = Geometry(c);
        if (PtInRect(p, &b.up)) return inUpButton;
        if (PtInRect(p, &b.down)) return inDownButton;
        if (PtInRect(p, &b.thumb)) return inThumb;
        if (!PtInRect(p, &b.track) || EmptyRect(&b.thumb)) return 0;
        // Tests the arrows first, then the thumb, then the two halves of the track. With a
        // vertical thumb from 42 to 58, a press at v = 30 gives inPageUp and one at v = 70 gives
        // inPageDown.
        return (b.vertical ? p.v < b.thumb.top : p.h < b.thumb.left) ? inPageUp : inPageDown;
    }
    case calcCRgns:
    case calcCntlRgn:
    case calcThumbRgn:
        if (param) {
            // calcThumbRgn answers the thumb's rectangle, which may be empty.
            const Rect r = message == calcThumbRgn ? Geometry(c).thumb : (**c).contrlRect;
            RectRgn(reinterpret_cast<RgnHandle>(param), &r);
        }
        return 0;
    // Sets limits for the mouse so that, keeping its offset from the thumb, the thumb stays within
    // the track. With the thumb at 42 to 58, the track at 16 to 84 and a press at v = 50, the
    // limits run from 24 to 76. The cross axis is unbounded and the axis constraint holds the
    // movement to one direction.
    case thumbCntl: {
        // On entry the first four bytes hold the point pressed (v, h).
        auto *limits = reinterpret_cast<IndicatorDragConstraint *>(param);
        if (!limits) return 0;
        const Point start{limits->limitRect.top, limits->limitRect.left};
        const Bar b = Geometry(c);
        Rect lim{-32767, -32767, 32767, 32767};
        if (b.vertical) {
            lim.top = int16_t(start.v - (b.thumb.top - b.track.top));
            lim.bottom = int16_t(start.v + (b.track.bottom - b.thumb.bottom));
        } else {
            lim.left = int16_t(start.h - (b.thumb.left - b.track.left));
            lim.right = int16_t(start.h + (b.track.right - b.thumb.right));
        }
        limits->limitRect = lim;
        limits->slopRect = Rect{-32767, -32767, 32767, 32767};
        limits->axis = b.vertical ? vAxisOnly : hAxisOnly;
        return 0;
    }
    // param carries the drag distance (dv, dh) packed like a point, not an absolute position. The
    // new offset is clamped to 0..travel and scaled to the range with rounding. With travel 52,
    // range 10, the thumb at offset 26 and dv = 13, the offset is 39, so (390 + 26) / 52 = 8.
    case posCntl: {
        const Bar b = Geometry(c);
        // With no travel there is nowhere to move the thumb.
        if (b.travel <= 0) return 0;
        const Point d = Unpack(param);
        const int32_t off = (b.vertical ? b.thumb.top - b.track.top + d.v : b.thumb.left - b.track.left + d.h);
        const int32_t range = int32_t((**c).contrlMax) - (**c).contrlMin;
        const int32_t value = (**c).contrlMin + int32_t((int64_t(std::clamp(off, 0, b.travel)) * range +
                                                         b.travel / 2) / b.travel);
        // SetControlValue clamps the value to min..max and redraws.
        SetControlValue(c, int16_t(value));
        return 0;
    }
    default:
        return 0;
    }
}

intptr_t PopUpDefinition(int16_t varCode, ControlHandle c, int16_t message, intptr_t param)
{
    switch (message) {
    case initCntl:
        InitPopUp(c);
        return 0;
    // Frees only the private data; the menu it names is left alone.
    case dispCntl:
        if ((**c).contrlData) {
            DisposeHandle((**c).contrlData);
            (**c).contrlData = nullptr;
        }
        return 0;
    case drawCntl: {
        if (!(**c).contrlVis) return 0;
        TextScope scope;
        PenNormal();
        ForeColor(blackColor);
        BackColor(whiteColor);
        TextMode(srcOr);
        UseControlFont(varCode & popupUseWFont);
        const uint8_t hilite = (**c).contrlHilite;
        DrawPopUp(c, varCode, hilite == 255, hilite != 0 && hilite != 255);
        return 0;
    }
    case testCntl: {
        const Rect r = (**c).contrlRect;
        // The control hits only while it has data and a menu.
        return PtInRect(Unpack(param), &r) && PopUpData(c) && (**PopUpData(c)).mHandle ? kPopUpMenuPart : 0;
    }
    // TrackControl sends autoTrack because InitPopUp sets the control's action to -1. The font is
    // chosen as for drawing, and the scope restores it afterwards.
    case autoTrack: {
        TextScope scope;
        UseControlFont(varCode & popupUseWFont);
        TrackPopUp(c);
        return 0;
    }
    case calcCRgns:
    case calcCntlRgn:
        if (param) {
            const Rect r = (**c).contrlRect;
            RectRgn(reinterpret_cast<RgnHandle>(param), &r);
        }
        return 0;
    default:
        return 0;
    }
}

}  // namespace ridedu::controls
