// The lighting dialog: the preview gathered at the preview scale, dialog
// 16000 with its items, the lights drawn and edited on the work area, the
// sliders, colour pickers, texture and style menus, and styles saved,
// loaded and deleted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "LM_Edit.h"
#include "LM_Module.h"
#include "LM_Slider.h"
#include "LM_Style.h"
#include "protocol/Results.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/ColorPicker.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

namespace {

// Items of dialog 16000.
enum : int16_t {
    // Item numbers in dialog 16000. Items 24 to 27 are the group boxes drawn by LM_DrawGroupBox,
    // and kOKOutline is the user item that draws the ring round OK.
    kOK = 1, kCancel = 2, kOKOutline = 3, kSaveStyle = 4, kAmbientBox = 5, kWorkArea = 6, kLightBox = 7,
    kPreviewSlot = 8, kLightOn = 9, kWhiteIsHigh = 10, kLightType = 11, kTexture = 12, kGloss = 13,
    kMaterial = 14, kExposure = 15, kAmbience = 16, kIntensity = 17, kFocus = 18, kHeight = 19, kStyles = 20,
    kWell = 21, kTrash = 22, kDeleteStyle = 23, kFirstGroup = 24, kLastGroup = 27, kPropertiesTitle = 28,
    kPreviewOn = 29,
};

// Resources.
constexpr int16_t kTooFewLightsAlert = 16002;
// The save-as dialog's name field is item 4. RunSmallDialog fills it and reads it back.
constexpr int16_t kSaveAsDialog = 16002, kSaveAsNameItem = 4;
constexpr int16_t kOverwriteDialog = 16004, kDeleteDialog = 16005;
constexpr int16_t kSaveFailedAlert = 16007, kLoadFailedAlert = 16008;
constexpr int16_t kDeleteLockedAlert = 16009, kSaveLockedAlert = 16010;
constexpr int16_t kPromptStrings = 137;   // 1 ambient colour, 2 light colour
constexpr int16_t kDialogStrings = 139;   // 1 no texture, 2 save, 3 delete, 4 the properties title
constexpr int16_t kDefaultStyleStrings = 141;
constexpr int16_t kWellIcon = 129, kBulbCursor = 128;
// Key codes that KeyDown tests as bits of the KeyMap.
constexpr uint8_t kShiftKey = 56, kCommandKey = 55, kOptionKey = 58;

// LM_ConstructParameterDialog stores the module state in the dialog's aux record refCon. This
// returns null when the dialog, the aux record or its lookup is missing, and every item drawer
// checks for that.
LM_ModuleState *StateOf(DialogPtr dialog)
{
    AuxWinHandle aux = nullptr;
    if (!dialog || !GetAuxWin(dialog, &aux) || !aux) return nullptr;
    return reinterpret_cast<LM_ModuleState *>((**aux).awRefCon);
}

Rect ItemRect(DialogPtr d, int16_t item)
{
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(d, item, &type, &h, &r);
    return r;
}

// Returns a control only when the item's type has the ctrlItem bit and a handle. User items give
// null, so the helpers below fall back to the item type.
ControlHandle ItemControl(DialogPtr d, int16_t item)
{
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(d, item, &type, &h, &r);
    return (type & ctrlItem) && h ? reinterpret_cast<ControlHandle>(h) : nullptr;
}

// A non-control item reads as 0.
int16_t Value(DialogPtr d, int16_t item)
{
    ControlHandle c = ItemControl(d, item);
    return c ? GetControlValue(c) : 0;
}

void SetValue(DialogPtr d, int16_t item, int32_t v)
{
    // The value is clamped to the int16 range first, so 40000 becomes 32767 instead of wrapping to
    // a negative value.
    if (ControlHandle c = ItemControl(d, item)) SetControlValue(c, int16_t(std::clamp<int32_t>(v, -32768, 32767)));
}

void Enable(DialogPtr d, int16_t item, bool on)
{
    if (ControlHandle c = ItemControl(d, item)) {
        // Hilite 255 dims and disables a control, and 0 brings it back.
        HiliteControl(c, on ? 0 : 255);
        return;
    }
    // A user item: clicks reach it only when enabled.
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(d, item, &type, &h, &r);
    // For a user item, only the itemDisable bit is set or cleared, and SetDialogItem runs only
    // when it changed. InvalItem always runs, so a drawer like LM_DrawSmallButton repaints in
    // black or grey.
    const int16_t now = int16_t(on ? (type & ~itemDisable) : (type | itemDisable));
    if (now != type) SetDialogItem(d, item, now, h, &r);
    InvalItem(d, item);
}

bool Enabled(DialogPtr d, int16_t item)
{
    // Mirrors Enable: a control counts as disabled at hilite 255, a user item by its itemDisable
    // bit.
    if (ControlHandle c = ItemControl(d, item)) return (**c).contrlHilite != 255;
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(d, item, &type, &h, &r);
    return !(type & itemDisable);
}

MenuHandle PopUpMenu(DialogPtr d, int16_t item)
{
    ControlHandle c = ItemControl(d, item);
    return c ? ridedu::controls::PopUpMenuOf(c) : nullptr;
}

// A menu item whose text is taken as it is: AppendMenu would read ';',
// Return, '(', '!', '/', '<', '^' and a lone '-' as syntax.
void AppendLiteral(MenuHandle menu, ConstStr255Param text)
{
    // A one-character Pascal string is appended as the item, and SetMenuItemText then replaces it.
    // The new item is always the last, at index CountMItems.
    static const uint8_t placeholder[] = "\x01x";
    AppendMenu(menu, placeholder);
    SetMenuItemText(menu, CountMItems(menu), text);
}

void EmptyMenu(MenuHandle menu)
{
    while (CountMItems(menu) > 0) DeleteMenuItem(menu, CountMItems(menu));
}

// Pascal strings are equal only with the same length byte and the same bytes: case counts, and two
// empty names are equal.
bool SameName(ConstStr255Param a, ConstStr255Param b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// Copies the length byte and that many bytes, up to 256 in all.
void CopyName(Str255 to, ConstStr255Param from) { std::memcpy(to, from, size_t(from[0]) + 1); }

RGBColor Rgb(const uint16_t c[3]) { return RGBColor{c[0], c[1], c[2]}; }

LM_light_UI *CurrentLight(LM_globals &g)
{
    // Null whenever the index is not below lightCount, including when there are no lights.
    return g.currentLight < g.lightCount ? &g.lights[g.currentLight] : nullptr;
}

// ---- Light figures

struct PenKeep {
    // PenKeep saves the pen, the foreground colour and the clip on construction and puts them back
    // on destruction. That way a drawer may change them freely. The clip region is this instance's
    // own, and LM_MoveUI reads it to restore the dialog's clip mid-scope.
    PenState pen;
    RGBColor fore;
    RgnHandle clip = NewRgn();
    PenKeep()
    {
        GetPenState(&pen);
        GetForeColor(&fore);
        GetClip(clip);
    }
    ~PenKeep()
    {
        SetPenState(&pen);
        RGBForeColor(&fore);
        SetClip(clip);
        DisposeRgn(clip);
    }
};

const RGBColor kMidGrey{32768, 32768, 32768};
const RGBColor kBlack{0, 0, 0};

void Segment(Point a, Point b)
{
    MoveTo(a.h, a.v);
    LineTo(b.h, b.v);
}

// The outline of the light's figure (circle, line, ellipse) with the pen
// as it is.
void FigureOutline(const LM_globals &g, const LM_light_UI &l)
{
    const Point c = LM_LightPosition(l);
    auto at = [&](int32_t dx, int32_t dy) {
        // Offsets from the light's position, each coordinate saturated to int16 so a handle far
        // off the work area does not wrap to the other side. Point is built as {v, h}.
        return Point{LM_SaturateToInt16(int32_t(c.v) + dy), LM_SaturateToInt16(int32_t(c.h) + dx)};
    };
    // Type 0 is a circle: the box reaches `radius` pixels each way from the centre.
    if (l.type == 0) {
        const int32_t r = l.radius;
        const Rect box{at(0, -r).v, at(-r, 0).h, at(0, r).v, at(r, 0).h};
        FrameOval(&box);
        return;
    }
    // Every other type draws a line from the centre to handle A. Only type 2 goes on to draw the
    // ellipse.
    Segment(c, at(l.handleA.x, l.handleA.y));
    if (l.type != 2) return;
    // The ellipse through +-handleA and +-handleB, 40 points.
    Point first{}, prev{};
    // There are 41 steps over the 40 unitCircle entries. Step 40 joins the last point to the first
    // one stored, so the outline closes exactly.
    for (int i = 0; i <= 40; ++i) {
        const float co = g.unitCircle[i % 40][0], si = g.unitCircle[i % 40][1];
        // The point is A·cos + B·sin. It passes through +A at step 0, through +B a quarter turn
        // later, and through −A and −B after that.
        const float x = float(l.handleA.x) * co + float(l.handleB.x) * si;
        const float y = float(l.handleA.y) * co + float(l.handleB.y) * si;
        const Point p = at(int32_t(std::lround(x)), int32_t(std::lround(y)));
        if (i == 0)
            first = p;
        else
            Segment(prev, i == 40 ? first : p);
        prev = p;
    }
}

void HandleSquare(const Rect &r, PixPatHandle colour)
{
    // The square is filled only when a colour pattern exists, and always framed in mid grey.
    if (colour) FillCRect(&r, colour);
    RGBForeColor(&kMidGrey);
    FrameRect(&r);
}

// A light's figure in its colours; only the current one has grab handles.
void DrawFigure(const LM_globals &g, const LM_light_UI &l, bool current)
{
    // The light's colour becomes a pixel pattern. If NewPixPat fails, the figure is drawn in the
    // plain pen and the handles are not filled.
    PixPatHandle colour = NewPixPat();
    const RGBColor rgb = Rgb(l.color);
    if (colour) MakeRGBPat(colour, &rgb);
    // Grab handles and the outline are drawn only for the current light. Every light gets its
    // centre square.
    if (current) {
        PenNormal();
        if (colour) PenPixPat(colour);
        FigureOutline(g, l);
        PenNormal();
        for (int part = kLM_PartFirstGrab; part <= kLM_PartLastGrab; ++part) {
            Point p;
            if (LM_GrabHandlePoint(l, part, &p)) HandleSquare(LM_GrabHandleRect(p), colour);
        }
    }
    PenNormal();
    HandleSquare(LM_CenterHandleRect(LM_LightPosition(l)), colour);
    if (colour) DisposePixPat(colour);
}

// The figure in XOR: drawn twice, it is gone.
void XorFigure(const LM_globals &g, const LM_light_UI &l)
{
    PenNormal();
    // Black in patXor mode: drawing the same figure twice leaves the pixels as they were. The drag
    // loops rely on this to erase the previous position before drawing the next.
    PenMode(patXor);
    RGBForeColor(&kBlack);
    FigureOutline(g, l);
    for (int part = kLM_PartFirstGrab; part <= kLM_PartLastGrab; ++part) {
        Point p;
        if (LM_GrabHandlePoint(l, part, &p)) {
            const Rect r = LM_GrabHandleRect(p);
            FrameRect(&r);
        }
    }
    const Rect r = LM_CenterHandleRect(LM_LightPosition(l));
    FrameRect(&r);
    PenNormal();
}

}  // namespace

// The lights other than the current one: their centres.
void DrawInactiveLights(const LM_globals &g, int except)
{
    // The loop is bounded by both lightCount and kLM_MaxLights, so it never indexes past the
    // array. An `except` of −1 leaves no light out.
    for (int i = 0; i < std::min<int>(g.lightCount, kLM_MaxLights); ++i)
        if (i != g.currentLight && i != except) DrawFigure(g, g.lights[i], false);
}

// The current light: its figure and handles.
void DrawLights(const LM_globals &g, int except)
{
    // Inactive lights first, so the current one is drawn over them.
    DrawInactiveLights(g, except);
    if (g.currentLight < g.lightCount && g.currentLight != except) DrawFigure(g, g.lights[g.currentLight], true);
}

namespace {

// ---- Item drawers

void ClipToWorkArea(DialogPtr d)
{
    const Rect r = ItemRect(d, kWorkArea);
    ClipRect(&r);
}

void ShowWorkImage(LM_ModuleState &m)
{
    DialogPtr d = m.dialog;
    FilterRecord *r = m.globals.filter;
    const Rect area = ItemRect(d, kWorkArea);
    // The area is only erased when there is no preview buffer, no filter record, or the host gives
    // no pixelDisplayProc.
    if (!m.preview.Allocated() || !r || !r->pixelDisplayProc) {
        EraseRect(&area);
        return;
    }
    // Describes the work buffer to the host as interleaved RGB: 3 bytes a pixel, 1 byte between
    // planes, rows of workRowBytes. The whole buffer is shown at the item's top-left.
    LGPixelMap map{};
    map.version = 0;
    map.bounds = VRect{0, 0, m.preview.workHeight, m.preview.workWidth};
    map.imageMode = kModeRGBColor;
    map.rowBytes = m.preview.workRowBytes;
    map.colBytes = 3;
    map.planeBytes = 1;
    map.baseAddr = m.preview.work.data();
    const VRect all{0, 0, m.preview.workHeight, m.preview.workWidth};
    r->pixelDisplayProc(&map, &all, area.top, area.left, nullptr);
}

// The work area: the preview in its frame, then the lights; `except` is
// a light left out (the one being dragged).
void DrawWorkAreaExcept(LM_ModuleState &m, int except)
{
    // The image first, then the lights clipped to the work area. PenKeep puts the pen and clip
    // back afterwards.
    PenKeep keep;
    ShowWorkImage(m);
    ClipToWorkArea(m.dialog);
    DrawLights(m.globals, except);
}

}  // namespace

void LM_DrawWorkArea(DialogPtr d, int16_t)
{
    if (LM_ModuleState *m = StateOf(d)) DrawWorkAreaExcept(*m, -1);
}

// The preview is drawn with the work area (item 8 lies inside item 6).
void LM_DrawPreview(DialogPtr, int16_t) {}

void LM_DrawAmbientColorBox(DialogPtr d, int16_t item)
{
    LM_ModuleState *m = StateOf(d);
    if (!m) return;
    PenKeep keep;
    const Rect r = ItemRect(d, item);
    const RGBColor c = Rgb(m->globals.ambientColor);
    RGBForeColor(&c);
    PaintRect(&r);
    RGBForeColor(&kBlack);
    FrameRect(&r);
}

void LM_DrawLightColorBox(DialogPtr d, int16_t item)
{
    LM_ModuleState *m = StateOf(d);
    if (!m) return;
    PenKeep keep;
    const Rect r = ItemRect(d, item);
    // With no current light, or with it off, the box is left empty with a grey frame. A light that
    // is on fills it with its colour and a black frame.
    const LM_light_UI *l = CurrentLight(m->globals);
    const bool on = l && l->on;
    EraseRect(&r);
    if (l && on) {
        const RGBColor c = Rgb(l->color);
        RGBForeColor(&c);
        PaintRect(&r);
    }
    RGBForeColor(on ? &kBlack : &kMidGrey);
    FrameRect(&r);
}

void LM_DrawOKOutline(DialogPtr d, int16_t item) { SetOutlineOKHook(d, item); }

void LM_DrawGroupBox(DialogPtr d, int16_t item) { SetOutlineGroup(d, item); }

void LM_DrawSmallButton(DialogPtr d, int16_t item)
{
    PenKeep keep;
    const Rect r = ItemRect(d, item);
    const bool on = Enabled(d, item);
    // PenKeep does not keep the font, so the port's font and size are saved here and restored
    // after the label.
    GrafPtr port = ::qd.thePort;
    const int16_t font = port ? port->txFont : 0, size = port ? port->txSize : 0;
    EraseRect(&r);
    RGBForeColor(on ? &kBlack : &kMidGrey);
    FrameRoundRect(&r, 8, 8);
    Str255 label;
    // String 2 ("save") labels the save button. Any other item gets string 3, the delete label.
    GetIndString(label, kDialogStrings, item == kSaveStyle ? 2 : 3);
    TextFont(kLM_SliderFont);
    TextSize(kLM_SliderFontSize);
    // The label is centred horizontally, with its baseline 4 pixels above the bottom.
    MoveTo(int16_t((r.left + r.right - StringWidth(label)) / 2), int16_t(r.bottom - 4));
    DrawString(label);
    TextFont(font);
    TextSize(size);
}

void LM_DrawPropertiesTitle(DialogPtr d, int16_t item)
{
    PenKeep keep;
    const Rect r = ItemRect(d, item);
    Str255 title;
    GetIndString(title, kDialogStrings, 4);
    EraseRect(&r);
    RGBForeColor(&kBlack);
    MoveTo(r.left, int16_t(r.bottom - 4));
    DrawString(title);
}

void LM_DrawLightWell(DialogPtr d, int16_t item)
{
    PenKeep keep;
    const Rect r = ItemRect(d, item);
    EraseRect(&r);
    // The icon is disposed right after plotting. Without it, only the grey frame shows.
    if (CIconHandle icon = GetCIcon(kWellIcon)) {
        PlotCIcon(&r, icon);
        DisposeCIcon(icon);
    }
    RGBForeColor(&kMidGrey);
    FrameRect(&r);
}

void LM_DrawTrash(DialogPtr d, int16_t item)
{
    PenKeep keep;
    const Rect r = ItemRect(d, item);
    EraseRect(&r);
    RGBForeColor(&kBlack);
    // A can: the lid, the handle and the body with three ribs.
    const int16_t cx = int16_t((r.left + r.right) / 2);
    const Rect body{int16_t(r.top + 8), int16_t(r.left + 6), int16_t(r.bottom - 2), int16_t(r.right - 6)};
    const Rect lid{int16_t(r.top + 5), int16_t(r.left + 3), int16_t(r.top + 8), int16_t(r.right - 3)};
    const Rect grip{int16_t(r.top + 2), int16_t(cx - 4), int16_t(r.top + 5), int16_t(cx + 4)};
    FrameRect(&body);
    FrameRect(&lid);
    FrameRect(&grip);
    for (int i = -1; i <= 1; ++i) {
        MoveTo(int16_t(cx + 5 * i), int16_t(body.top + 3));
        LineTo(int16_t(cx + 5 * i), int16_t(body.bottom - 4));
    }
}

void LM_DrawInverseTrash(DialogPtr d, int16_t item)
{
    // The inverted can shows a dragged light is over the trash.
    LM_DrawTrash(d, item);
    const Rect r = ItemRect(d, item);
    InvertRect(&r);
}

namespace {

void Redraw(DialogPtr d, int16_t item, void (*draw)(DialogPtr, int16_t))
{
    // Handlers draw outside update events, so the port is set to the dialog for the draw and then
    // restored.
    GrafPtr old;
    GetPort(&old);
    SetPort(d);
    draw(d, item);
    SetPort(old);
}

// ---- Settings <-> controls

int32_t AmbienceToControl(int16_t v) { return int32_t(v) + 127; }
// Ambience and intensity are shown offset by 127, and the fetchers subtract it again. For example,
// an intensity of −20 is control value 107.
int32_t IntensityToControl(int16_t v) { return int32_t(v) + 127; }
// The menu lists type 1 first, type 0 second and type 2 third. MenuToType reverses this, and any
// item other than 1 or 2 reads as type 2.
int32_t TypeToMenu(int32_t type) { return type == 1 ? 1 : type == 0 ? 2 : 3; }
int32_t MenuToType(int32_t item) { return item == 1 ? 1 : item == 2 ? 0 : 2; }

}  // namespace

// The fetchers: one setting from its control.
void LM_FetchGloss(DialogPtr d, LM_globals &g) { g.gloss = int16_t(LM_Clamp(kLM_Gloss, Value(d, kGloss))); }
// Each fetcher reads its control and clamps the value to its setting's range with LM_Clamp.
void LM_FetchMaterial(DialogPtr d, LM_globals &g) { g.material = int16_t(LM_Clamp(kLM_Material, Value(d, kMaterial))); }
void LM_FetchExposure(DialogPtr d, LM_globals &g) { g.exposure = int16_t(LM_Clamp(kLM_Exposure, Value(d, kExposure))); }
void LM_FetchAmbience(DialogPtr d, LM_globals &g)
{
    g.ambientBrightness = int16_t(LM_Clamp(kLM_AmbientBrightness, Value(d, kAmbience) - 127));
}
void LM_FetchIntensity(DialogPtr d, LM_globals &g)
{
    if (LM_light_UI *l = CurrentLight(g)) {
        const int16_t v = int16_t(LM_Clamp(kLM_Intensity, Value(d, kIntensity) - 127));
        // The light's caches are dropped only when the value really changed, so an unmoved slider
        // costs nothing.
        if (v != l->intensity) l->InvalidateCaches();
        l->intensity = v;
    }
}
void LM_FetchFocus(DialogPtr d, LM_globals &g)
{
    if (LM_light_UI *l = CurrentLight(g)) {
        const int16_t v = int16_t(LM_Clamp(kLM_Focus, Value(d, kFocus)));
        if (v != l->focus) l->InvalidateCaches();
        l->focus = v;
    }
}
void LM_FetchBumpAmplitude(DialogPtr d, LM_globals &g)
{
    g.SetBumpAmplitude(int16_t(LM_Clamp(kLM_BumpAmplitude, Value(d, kHeight))));
}
void LM_FetchWhiteIsHigh(DialogPtr d, LM_globals &g) { g.SetWhiteIsHigh(Value(d, kWhiteIsHigh) ? 1 : 0); }
void LM_FetchBumpMap(DialogPtr d, LM_globals &g)
{
    // Menu item 1 is "no texture" and item n is channel n − 1. A value below 1 is read as item 1.
    g.SetBumpChannel(int16_t(LM_Clamp(kLM_BumpChannel, std::max(Value(d, kTexture), int16_t(1)) - 1)));
}

// The current light's controls and the enabling rules: a light that is off
// has no intensity, focus, type or colour to set; focus is for spot
// lights; height and white-is-high for a texture.
void LM_SetCurLightToDialog(DialogPtr d, LM_globals &g)
{
    const LM_light_UI *l = CurrentLight(g);
    const bool on = l && l->on;
    SetValue(d, kLightOn, on ? 1 : 0);
    // With no current light, only the on box is cleared. The other controls keep their old values
    // but are disabled below.
    if (l) {
        SetValue(d, kIntensity, IntensityToControl(l->intensity));
        SetValue(d, kFocus, l->focus);
        SetValue(d, kLightType, TypeToMenu(l->type));
    }
    Enable(d, kIntensity, on);
    // l is dereferenced only when `on` is true, and `on` implies l is not null.
    Enable(d, kFocus, on && l->type == 2);
    Enable(d, kLightType, on);
    Enable(d, kLightBox, on);
    const bool texture = g.BumpChannel() > 0;
    Enable(d, kWhiteIsHigh, texture);
    Enable(d, kHeight, texture);
    // The light box's look depends on the light being on, so it is redrawn too.
    InvalItem(d, kLightBox);
}

void LM_SetGlobalsToDialog(DialogPtr d, LM_globals &g)
{
    SetValue(d, kGloss, g.gloss);
    SetValue(d, kMaterial, g.material);
    SetValue(d, kExposure, g.exposure);
    SetValue(d, kAmbience, AmbienceToControl(g.ambientBrightness));
    SetValue(d, kHeight, g.BumpAmplitude());
    SetValue(d, kWhiteIsHigh, g.WhiteIsHigh() == 1 ? 1 : 0);
    // The texture menu shows channel c as item c + 1, item 1 being none.
    SetValue(d, kTexture, g.BumpChannel() + 1);
    LM_SetCurLightToDialog(d, g);
    InvalItem(d, kAmbientBox);
}

void LM_GetGlobalsFromDialog(DialogPtr d, LM_globals &g)
{
    LM_FetchGloss(d, g);
    LM_FetchMaterial(d, g);
    LM_FetchExposure(d, g);
    LM_FetchAmbience(d, g);
    LM_FetchBumpAmplitude(d, g);
    LM_FetchWhiteIsHigh(d, g);
    LM_FetchBumpMap(d, g);
    // Intensity and focus are read only from a light that is on; for one that is off their
    // controls are disabled.
    if (LM_light_UI *l = CurrentLight(g); l && l->on) {
        LM_FetchIntensity(d, g);
        LM_FetchFocus(d, g);
    }
}

namespace {

// ---- The preview

// Texture samples at the preview scale for a channel chosen in the
// dialog: asked for through advanceProc, the output empty.
int16_t LM_GetPreviewBumpPixelMap(LM_ModuleState &m, int16_t channel)
{
    FilterRecord *r = m.globals.filter;
    // Returns resultHostLacking without touching the record when the host has no advanceProc.
    if (!r->advanceProc) return resultHostLacking;
    const Rect keepSrc = r->srcRect, keepDst = r->dstRect, keepMask = r->maskArea;
    const int16_t keepFirst = r->srcFirstPlane, keepLast = r->srcLastPlane, keepPad = r->srcPadding;
    const Boolean keepAbs = r->wantsAbsolute;
    const Rect a = m.previewArea;
    // Asks for the preview area grown by kLM_PreviewBumpMargin on each side, the channel as one
    // absolute plane (channel − 1), and an empty destination and mask.
    r->srcRect = Rect{int16_t(a.top - kLM_PreviewBumpMargin), int16_t(a.left - kLM_PreviewBumpMargin),
                      int16_t(a.bottom + kLM_PreviewBumpMargin), int16_t(a.right + kLM_PreviewBumpMargin)};
    r->srcFirstPlane = r->srcLastPlane = int16_t(channel - 1);
    r->srcPadding = -1;
    r->wantsAbsolute = 1;
    r->dstRect = Rect{a.top, a.left, a.top, a.left};
    r->maskArea = r->dstRect;
    const OSErr err = r->advanceProc();
    if (err == noErr && r->srcPixels) {
        // A column stride of 0 is read as 1 byte, which is one plane a pixel.
        const int32_t step = r->srcColumnStride ? r->srcColumnStride : 1;
        LM_StoreTextureBlock(m.preview, static_cast<const uint8_t *>(r->srcPixels), r->srcRowStride, step, 0, 0,
                             r->srcRect.bottom - r->srcRect.top, r->srcRect.right - r->srcRect.left);
        // Records the channel as gathered, so LM_ShadePreview fetches again only when the texture
        // choice changes.
        m.preview.textureChannel = channel;
    }
    // Every field changed above is restored whatever advanceProc returned. The dialog run's
    // rectangles stay as the host left them.
    r->srcRect = keepSrc;
    r->dstRect = keepDst;
    r->maskArea = keepMask;
    r->srcFirstPlane = keepFirst;
    r->srcLastPlane = keepLast;
    r->srcPadding = keepPad;
    r->wantsAbsolute = keepAbs;
    // The host's error if there was one. Otherwise noErr when pixels arrived, and
    // resultHostLacking when the host returned none.
    return err != noErr ? err : r->srcPixels ? int16_t(noErr) : int16_t(resultHostLacking);
}

}  // namespace

// The preview shaded into the work-area image: the record's target,
// source and destination stand for the preview while it is shaded.
int16_t LM_ShadePreview(LM_ModuleState &m)
{
    LM_globals &g = m.globals;
    FilterRecord *r = g.filter;
    SetCursor(*GetCursor(watchCursor));
    const bool withTexture = g.BumpChannel() > 0;
    // The texture is fetched only when it is in use and differs from the channel last gathered.
    if (withTexture && m.preview.textureChannel != g.BumpChannel())
        if (const int16_t err = LM_GetPreviewBumpPixelMap(m, g.BumpChannel()); err != noErr) return err;
    // The shading parameters are allocated once, on the first shade, and kept until
    // LM_FinishDialogRun releases them.
    if (!m.previewParams) {
        m.previewParams.reset(new (std::nothrow) LM_params);
        if (!m.previewParams) return resultNoMemory;
    }
    // For the shading call, the record's target, rectangles, pixels and strides are pointed at the
    // preview buffers. All seven fields are put back afterwards.
    const Rect keepTarget = r->targetRect, keepSrc = r->srcRect, keepDst = r->dstRect;
    void *const keepSrcPixels = r->srcPixels, *const keepDstPixels = r->dstPixels;
    const int32_t keepSrcStride = r->srcRowStride, keepDstStride = r->dstRowStride;
    const Rect preview{0, 0, int16_t(m.preview.height), int16_t(m.preview.width)};
    r->targetRect = r->srcRect = r->dstRect = preview;
    r->srcPixels = m.preview.unshaded.data();
    r->srcRowStride = m.preview.rowBytes;
    // The destination is the preview's place inside the work-area buffer, so shading writes
    // straight into the image ShowWorkImage shows.
    r->dstPixels = m.preview.PreviewInWork(g);
    r->dstRowStride = m.preview.workRowBytes;
    const bool ok = LM_ShadePreviewPixels(g, m.preview, withTexture, *m.previewParams, m.previewBump);
    r->targetRect = keepTarget;
    r->srcRect = keepSrc;
    r->dstRect = keepDst;
    r->srcPixels = keepSrcPixels;
    r->dstPixels = keepDstPixels;
    r->srcRowStride = keepSrcStride;
    r->dstRowStride = keepDstStride;
    SetArrowCursor();
    // A failed shade is reported as resultNoMemory.
    return ok ? int16_t(noErr) : int16_t(resultNoMemory);
}

int16_t LM_GeneratePreview(LM_ModuleState &m)
{
    int16_t err = noErr;
    // With the preview box ticked the preview is shaded; otherwise the unshaded copy is put back.
    // The work area is redrawn only on success.
    if (Value(m.dialog, kPreviewOn))
        err = LM_ShadePreview(m);
    else
        LM_CopyUnshadedPreview(m.globals, m.preview);
    if (err == noErr) Redraw(m.dialog, kWorkArea, &LM_DrawWorkArea);
    return err;
}

namespace {

// ---- Editing on the work area

bool KeyDown(uint8_t code)
{
    KeyMap keys;
    GetKeys(keys);
    // The key's bit sits in byte code >> 3 at bit code & 7. Shift, code 56, is byte 7, bit 0.
    return (keys[code >> 3] >> (code & 7)) & 1;
}

bool Inside(Point p, const Rect &r) { return PtInRect(p, &r); }

// A new light dragged from the well (or, with `copy`, from the current
// light's centre): the bulb follows the mouse; a release inside the work
// area makes the light there while fewer than 16 exist.
bool LM_AddNewLight(LM_ModuleState &m, bool copy)
{
    DialogPtr d = m.dialog;
    LM_globals &g = m.globals;
    const Rect work = LM_WorkRect(ItemRect(d, kWorkArea));
    // The bulb cursor shows while the button is held. The drop point is read after release, and
    // the arrow cursor comes back.
    if (CursHandle bulb = GetCursor(kBulbCursor)) SetCursor(*bulb);
    Point p{};
    while (StillDown()) GetMouse(&p);
    GetMouse(&p);
    SetArrowCursor();
    // A release outside the work rectangle, or with kLM_MaxLights lights already, makes no light
    // and returns false.
    if (!Inside(p, work) || g.lightCount >= kLM_MaxLights) return false;
    if (copy)
        g.CopyNewLight(p.h, p.v);
    else
        g.CreateNewLight(p.h, p.v);
    // The controls are refreshed for the current light after the new one is made.
    LM_SetCurLightToDialog(d, g);
    return true;
}

// The current light follows the mouse inside the work rectangle; dropped
// on the trash it is deleted (the last light is kept, with alert 16002);
// dropped anywhere else it goes back.
bool LM_MoveUI(LM_ModuleState &m, Point start)
{
    DialogPtr d = m.dialog;
    LM_globals &g = m.globals;
    // A reference into the lights array. LM_WorkAreaClick calls this only after a hit on a valid
    // current light.
    LM_light_UI &l = g.lights[g.currentLight];
    const Rect work = LM_WorkRect(ItemRect(d, kWorkArea)), trash = ItemRect(d, kTrash);
    // The starting centre, restored when the drop is neither in the work area nor a successful
    // delete.
    const LM_vectori2 from = l.center;
    // Everything except the current light is drawn normally. The current light is drawn in XOR, so
    // it can be moved by erasing and redrawing only its figure.
    DrawWorkAreaExcept(m, g.currentLight);
    {
        PenKeep keep;
        ClipToWorkArea(d);
        XorFigure(g, l);
    }
    bool shown = true, overTrash = false;
    Point last = start, p = start;
    // Erases the last XOR figure and draws it at the new point only while inside the work area, so
    // outside it the figure is hidden. SetClip puts the dialog's clip back so the trash can be
    // drawn outside the work area. The trash is redrawn only when the mouse crosses its edge.
    auto follow = [&](Point at) {
        const bool inWork = Inside(at, work), inTrash = Inside(at, trash);
        PenKeep keep;
        ClipToWorkArea(d);
        if (shown) XorFigure(g, l);
        shown = false;
        if (inWork) {
            LM_SetNewPosition(l, at);
            XorFigure(g, l);
            shown = true;
        }
        SetClip(keep.clip);
        if (inTrash != overTrash) {
            overTrash = inTrash;
            (inTrash ? LM_DrawInverseTrash : LM_DrawTrash)(d, kTrash);
        }
    };
    while (StillDown()) {
        GetMouse(&p);
        // Unmoved mouse samples are skipped, so the figure does not flicker.
        if (p.h == last.h && p.v == last.v) continue;
        last = p;
        follow(p);
    }
    GetMouse(&p);
    // A last move may happen between the final StillDown and the release.
    if (p.h != last.h || p.v != last.v) follow(p);
    if (Inside(p, work)) {
        LM_SetNewPosition(l, p);
    } else if (Inside(p, trash)) {
        // With one light, the centre goes back and the alert explains why. The trash stays
        // inverted during the alert and is put right after it.
        if (g.lightCount < 2) {
            // The trash stays highlighted while the alert says no.
            l.center = from;
            SetArrowCursor();
            StopAlert(kTooFewLightsAlert, nullptr);
        } else {
            // After a delete, the trash is redrawn normally and every control is refreshed for the
            // new current light. The early return skips the cache check on the deleted light.
            g.DeleteCurrentLight();
            LM_DrawTrash(d, kTrash);
            LM_SetGlobalsToDialog(d, g);
            return true;
        }
    } else {
        l.center = from;
    }
    if (overTrash) LM_DrawTrash(d, kTrash);
    // The caches are dropped only when the centre moved.
    if (l.center.x != from.x || l.center.y != from.y) l.InvalidateCaches();
    return true;
}

// A grab handle follows the mouse, held inside the work rectangle; Shift
// keeps the handle's direction, Command its length.
bool LM_DragGrabHandle(LM_ModuleState &m, int part, Point start)
{
    DialogPtr d = m.dialog;
    LM_globals &g = m.globals;
    LM_light_UI &l = g.lights[g.currentLight];
    const Rect work = LM_WorkRect(ItemRect(d, kWorkArea));
    const LM_vectori2 startA = l.handleA, startB = l.handleB;
    DrawWorkAreaExcept(m, g.currentLight);
    PenKeep keep;
    ClipToWorkArea(d);
    XorFigure(g, l);
    // The mouse is clamped into the work rectangle, so handles never leave it. `last` starts at
    // the clamped press point, so nothing changes until the mouse moves.
    Point last = LM_ClampToRect(start, work), p{};
    auto step = [&](Point mouse) {
        const Point at = LM_ClampToRect(mouse, work);
        if (at.h == last.h && at.v == last.v) return;
        last = at;
        // Shift and Command are read at every step, so pressing one mid-drag takes effect from
        // then on. The handle is computed from startA and startB each time, not from the previous
        // step.
        const LM_DragKeys keys{KeyDown(kShiftKey), KeyDown(kCommandKey)};
        XorFigure(g, l);
        LM_SetNewHandlePosition(l, part, at, startA, startB, keys);
        l.InvalidateCaches();
        XorFigure(g, l);
    };
    while (StillDown()) {
        GetMouse(&p);
        step(p);
    }
    GetMouse(&p);
    step(p);
    return true;
}

// A press on the work area: the current light's handles first, then every
// light's centre (which makes that light current).
bool LM_WorkAreaClick(LM_ModuleState &m, Point p)
{
    LM_globals &g = m.globals;
    // With no lights, the press is not taken.
    if (g.lightCount == 0) return false;
    const bool option = KeyDown(kOptionKey);
    // The current light is tested first, handles included (true). Only centres of the others are
    // tested, highest index first, which matches the drawing order that puts later lights on top.
    int part = g.currentLight < g.lightCount ? LM_HitTestLight(g.lights[g.currentLight], p, true) : kLM_PartNone;
    if (part == kLM_PartNone)
        for (int i = std::min<int>(g.lightCount, kLM_MaxLights) - 1; i >= 0; --i)
            if (LM_HitTestLight(g.lights[i], p, false) == kLM_PartCenter) {
                // The light made current is shown with its controls and handles before its drag
                // starts.
                g.currentLight = uint16_t(i);
                part = kLM_PartCenter;
                LM_SetCurLightToDialog(m.dialog, g);
                DrawWorkAreaExcept(m, -1);
                break;
            }
    if (part == kLM_PartNone) return false;
    // An Option-drag from a centre copies the light. A plain drag moves it, and any other part
    // drags that grab handle.
    if (part == kLM_PartCenter) return option ? LM_AddNewLight(m, true) : LM_MoveUI(m, p);
    return LM_DragGrabHandle(m, part, p);
}

}  // namespace

// The dialog's event filter: presses on the work area and the well are
// the module's; everything else goes to the Dialog Manager (a press on a
// slider reaches its control there).
Boolean LM_DialogFilter(DialogPtr d, EventRecord *event, int16_t *item)
{
    LM_ModuleState *m = StateOf(d);
    // Only mouse-downs are taken. Everything else goes through to the Dialog Manager.
    if (!m || !event || event->what != mouseDown) return false;
    GrafPtr old;
    GetPort(&old);
    SetPort(d);
    Point p = event->where;
    // The event's point is global and is made local under the dialog's port, which is set for this
    // call and restored.
    GlobalToLocal(&p);
    Boolean taken = false;
    if (Inside(p, LM_WorkRect(ItemRect(d, kWorkArea)))) {
        LM_WorkAreaClick(*m, p);
        *item = kWorkArea;
        taken = true;
    } else if (Inside(p, ItemRect(d, kWell))) {
        LM_AddNewLight(*m, false);
        *item = kWell;
        taken = true;
    }
    SetPort(old);
    return taken;
}

namespace {

// ---- The texture menu

int16_t LM_RebuildBumpMapPopup(LM_ModuleState &m, int32_t &channels)
{
    FilterRecord *r = m.globals.filter;
    MenuHandle menu = PopUpMenu(m.dialog, kTexture);
    // Without propertyProc there is no channel count and no menu to build. The 'nuch' property
    // gives the count, clamped to 0..kLM_BumpChannel.max.
    if (!r->propertyProc) return resultHostLacking;
    int32_t count = 0;
    if (const OSErr err = r->propertyProc(FourCC("8BIM"), FourCC("nuch"), 0, &count, nullptr); err != noErr)
        return err;
    count = std::clamp<int32_t>(count, 0, kLM_BumpChannel.max);
    if (menu) {
        // The menu is rebuilt as "no texture" first, then one item per channel, so channel i (from
        // 0) is item i + 2.
        EmptyMenu(menu);
        Str255 none;
        GetIndString(none, kDialogStrings, 1);
        AppendLiteral(menu, none);
    }
    for (int32_t i = 0; i < count; ++i) {
        Handle name = nullptr;
        if (const OSErr err = r->propertyProc(FourCC("8BIM"), FourCC("nmch"), int16_t(i), nullptr, &name);
            err != noErr)
            return err;
        // A missing name ends the rebuild with the menu partly built.
        if (!name) return resultHostLacking;
        Str255 text;
        // Up to 255 bytes of the name handle become a Pascal string. The handle came from the
        // host, so it goes back through the host's handle procs.
        const Size n = std::min<Size>(GetHandleSize(name), 255);
        text[0] = uint8_t(n);
        if (n > 0 && *name) std::memcpy(text + 1, *name, size_t(n));
        HostDisposeHandle(r->handleProcs, name);
        if (menu) AppendLiteral(menu, text);
    }
    // The control's maximum is the channel count plus the "no texture" item.
    if (ControlHandle c = ItemControl(m.dialog, kTexture)) SetControlMaximum(c, int16_t(count + 1));
    // The channel count is passed back so styles that name a channel this document lacks can be
    // cleared.
    channels = count;
    return noErr;
}

// ---- Styles

int16_t StyleCount(DialogPtr d)
{
    MenuHandle menu = PopUpMenu(d, kStyles);
    return menu ? CountMItems(menu) : 0;
}

void StyleName(DialogPtr d, int16_t index, Str255 name)
{
    // An index out of range, 0 included, gives an empty name.
    name[0] = 0;
    if (MenuHandle menu = PopUpMenu(d, kStyles); menu && index >= 1 && index <= CountMItems(menu))
        GetMenuItemText(menu, index, name);
}

// Returns the 1-based index of the first exact name match, or 0 when none matches.
int16_t FindStyle(DialogPtr d, ConstStr255Param name)
{
    Str255 item;
    for (int16_t i = 1; i <= StyleCount(d); ++i) {
        StyleName(d, i, item);
        if (SameName(item, name)) return i;
    }
    return 0;
}

void LM_RebuildStylePopup(DialogPtr d, ConstStr255Param defaultName)
{
    MenuHandle menu = PopUpMenu(d, kStyles);
    ControlHandle c = ItemControl(d, kStyles);
    if (!menu || !c) return;
    EmptyMenu(menu);
    LM_style_istream probe;
    // The default style, when its file exists, is always item 1. The rest follow in the stream's
    // order, without the default a second time.
    if (probe.Exists(defaultName)) AppendLiteral(menu, defaultName);
    Str255 name;
    for (int16_t i = 0; probe.IndexedInfo(i, name); ++i)
        if (!SameName(name, defaultName)) AppendLiteral(menu, name);
    const int16_t count = CountMItems(menu);
    // The maximum is at least 1 even for an empty menu, and an empty menu disables the control.
    SetControlMaximum(c, std::max<int16_t>(count, 1));
    HiliteControl(c, count > 0 ? 0 : 255);
}

// The delete button only for a style other than the default.
void SelectStyle(LM_ModuleState &m, int16_t index, ConstStr255Param defaultName)
{
    DialogPtr d = m.dialog;
    // Index 0 means no style. It is stored as 0 but shown as item 1, since the control's minimum
    // is 1.
    m.globals.SetStyleIndex(index);
    SetValue(d, kStyles, std::max<int16_t>(index, 1));
    Str255 name;
    StyleName(d, index, name);
    // Delete is disabled for index 0 and for the default style.
    Enable(d, kDeleteStyle, index >= 1 && !SameName(name, defaultName));
    InvalItem(d, kStyles);
}

// A style loaded into the settings; a texture channel the document lacks
// becomes none.
bool LoadStyle(LM_ModuleState &m, ConstStr255Param name, int32_t channels)
{
    LM_globals &g = m.globals;
    // A style that fails to load leaves the caller to report it. A texture channel above the
    // document's count becomes none, and a current-light index past the loaded lights falls back
    // to 0.
    if (!LM_LoadStyle(name, g)) return false;
    if (g.BumpChannel() > channels) g.SetBumpChannel(0);
    if (g.currentLight >= g.lightCount) g.currentLight = 0;
    return true;
}

// A dialog of the style routines: the name through ParamText, the item hit.
int16_t RunSmallDialog(int16_t id, ConstStr255Param name, uint8_t *edited)
{
    // The name becomes ^0 in the dialog's text. A missing dialog is treated as Cancel.
    ParamText(name, nullptr, nullptr, nullptr);
    SetArrowCursor();
    DialogPtr d = GetNewDialog(id, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!d) return kCancel;
    SetDialogDefaultItem(d, kOK);
    SetDialogCancelItem(d, kCancel);
    // With `edited`, the name field starts with that text fully selected. It is copied back into
    // the same buffer only after OK.
    if (edited) {
        int16_t type = 0;
        Handle h = nullptr;
        Rect r{};
        GetDialogItem(d, kSaveAsNameItem, &type, &h, &r);
        SetDialogItemText(h, edited);
        SelectDialogItemText(d, kSaveAsNameItem, 0, 32767);
    }
    ShowWindow(d);
    int16_t item = 0;
    do {
        ModalDialog(nullptr, &item);
    } while (item != kOK && item != kCancel);
    if (edited && item == kOK) {
        int16_t type = 0;
        Handle h = nullptr;
        Rect r{};
        GetDialogItem(d, kSaveAsNameItem, &type, &h, &r);
        GetDialogItemText(h, edited);
    }
    DisposeDialog(d);
    return item;
}

}  // namespace

// The name to save under (16002): false when cancelled. A ':' would make
// the name a path: it becomes '-'. A name starting with '.' would be
// hidden: it gets '*' first.
bool LM_AskSaveAsName(Str255 name)
{
    // The name is both ^0 and the edited field's starting text.
    if (RunSmallDialog(kSaveAsDialog, name, name) != kOK) return false;
    for (int i = 1; i <= name[0]; ++i)
        if (name[i] == ':') name[i] = '-';
    if (name[0] > 0 && name[1] == '.') name[1] = '*';
    Str255 cut;
    // LM_StyleName may shorten the name. An empty result counts as cancelled.
    LM_StyleName(name, cut);
    CopyName(name, cut);
    return name[0] > 0;
}
// Nonzero when the user declines.
int LM_ConfirmOverwrite(ConstStr255Param name) { return RunSmallDialog(kOverwriteDialog, name, nullptr) != kOK; }
// Nonzero when the user declines, as for overwrite.
int LM_ConfirmDelete(ConstStr255Param name) { return RunSmallDialog(kDeleteDialog, name, nullptr) != kOK; }
void LM_FileDeleteLockedError(ConstStr255Param name)
{
    // The name is passed as ^0 for the alert's text.
    ParamText(name, nullptr, nullptr, nullptr);
    SetArrowCursor();
    StopAlert(kDeleteLockedAlert, nullptr);
}
void LM_FileSaveLockedError(ConstStr255Param name)
{
    ParamText(name, nullptr, nullptr, nullptr);
    SetArrowCursor();
    StopAlert(kSaveLockedAlert, nullptr);
}

namespace {

void SaveStyleFromDialog(LM_ModuleState &m, ConstStr255Param defaultName)
{
    DialogPtr d = m.dialog;
    Str255 name;
    // The save dialog starts from the selected style's name.
    StyleName(d, m.globals.StyleIndex(), name);
    for (;;) {
        if (!LM_AskSaveAsName(name)) return;
        LM_style_istream probe;
        // An existing name the user will not overwrite asks again, and so does a locked file. Only
        // a cancel leaves without saving.
        if (probe.Exists(name) && LM_ConfirmOverwrite(name)) continue;
        LM_style_ostream out;
        if (out.IsLocked(name)) {
            LM_FileSaveLockedError(name);
            continue;
        }
        break;
    }
    // The dialog's controls are read into the settings first, so the style holds what is on
    // screen.
    LM_GetGlobalsFromDialog(d, m.globals);
    if (!LM_SaveStyle(name, m.globals)) {
        ParamText(name, nullptr, nullptr, nullptr);
        SetArrowCursor();
        StopAlert(kSaveFailedAlert, nullptr);
        return;
    }
    // The menu is rebuilt so the new name appears, then that style is selected.
    LM_RebuildStylePopup(d, defaultName);
    SelectStyle(m, FindStyle(d, name), defaultName);
}

void DeleteStyleFromDialog(LM_ModuleState &m, ConstStr255Param defaultName)
{
    DialogPtr d = m.dialog;
    Str255 name;
    StyleName(d, Value(d, kStyles), name);
    // Nothing happens with no selected name or with the default style.
    if (name[0] == 0 || SameName(name, defaultName)) return;
    LM_style_ostream out;
    if (out.IsLocked(name)) {
        LM_FileDeleteLockedError(name);
        return;
    }
    if (LM_ConfirmDelete(name)) return;
    LM_DeleteStyle(name);
    LM_RebuildStylePopup(d, defaultName);
    // After a delete, the default style becomes the selection.
    SelectStyle(m, FindStyle(d, defaultName), defaultName);
}

// Picks a colour with the host's picker; true when it changed.
bool PickColor(int16_t prompt, uint16_t color[3])
{
    Str255 text;
    GetIndString(text, kPromptStrings, prompt);
    const RGBColor in = Rgb(color);
    RGBColor out = in;
    SetArrowCursor();
    // False both on cancel and when the picked colour equals the old one, so callers skip
    // redrawing and cache invalidation.
    if (!GetColor(Point{0, 0}, text, &in, &out)) return false;
    if (out.red == in.red && out.green == in.green && out.blue == in.blue) return false;
    color[0] = out.red, color[1] = out.green, color[2] = out.blue;
    return true;
}

void InstallUserItem(DialogPtr d, int16_t item, void (*proc)(DialogPtr, int16_t))
{
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(d, item, &type, &h, &r);
    // Only the old disable bit is kept; the item becomes a user item whose handle slot holds the
    // draw proc.
    SetDialogItem(d, item, int16_t((type & itemDisable) | userItem), reinterpret_cast<Handle>(proc), &r);
}

void CloseDialog(LM_ModuleState &m)
{
    if (!m.dialog) return;
    m.globals.FreeCaches();
    // The popups' menus go with their controls' dialog; the ones built
    // from resources are taken out of the menu list.
    int16_t menuIDs[3] = {0, 0, 0};
    MenuHandle menus[3] = {nullptr, nullptr, nullptr};
    const int16_t popups[3] = {kLightType, kTexture, kStyles};
    // The popups' menus and IDs are collected before DisposeDialog removes their controls.
    for (int i = 0; i < 3; ++i)
        if ((menus[i] = PopUpMenu(m.dialog, popups[i]))) menuIDs[i] = (**menus[i]).menuID;
    DisposeDialog(m.dialog);
    for (int i = 0; i < 3; ++i)
        if (menus[i]) {
            DeleteMenu(menuIDs[i]);
            DisposeMenu(menus[i]);
        }
    m.dialog = nullptr;
    m.globals.dialog = nullptr;
    // LM_ConstructParameterDialog made the template unpurgeable, and this makes it purgeable
    // again.
    if (m.dialogTemplate) HPurge(m.dialogTemplate);
    m.dialogTemplate = nullptr;
}

}  // namespace

// The dialog: 0 after OK, 1 after Cancel, or an error.
int16_t LM_DoParameterDialog(LM_ModuleState &m)
{
    DialogPtr d = m.dialog;
    LM_globals &g = m.globals;
    // With no dialog built, the run is treated as cancelled.
    if (!d) return resultCancelled;
    Str255 defaultName;
    GetIndString(defaultName, kDefaultStyleStrings, 1);
    int32_t channels = 0;
    // The texture menu comes first because its channel count is needed to clamp any style loaded
    // below. A host error ends the run before the dialog shows.
    if (const int16_t err = LM_RebuildBumpMapPopup(m, channels); err != noErr) return err;

    if (!g.UseCurrentSettings()) {
        g.Default();
        // The default style is always offered: made from the default
        // settings when the folder lacks it.
        LM_style_istream probe;
        // Without that file, the default settings are saved as the default style, so the menu can
        // offer it.
        if (defaultName[0] && !probe.Exists(defaultName)) LM_SaveStyle(defaultName, g);
        LM_RebuildStylePopup(d, defaultName);
        int16_t index = FindStyle(d, defaultName);
        Str255 name;
        StyleName(d, index, name);
        if (index == 0 || !LoadStyle(m, name, channels)) {
            // If the default style is missing or fails to load, the first style is tried. If that
            // fails too, no style is selected.
            index = StyleCount(d) > 0 ? 1 : 0;
            StyleName(d, index, name);
            if (index && !LoadStyle(m, name, channels)) index = 0;
        }
        SelectStyle(m, index, defaultName);
    } else {
        LM_RebuildStylePopup(d, defaultName);
        // With current settings, the stored style index is kept only if the rebuilt menu still has
        // that many items.
        const int16_t index = g.StyleIndex() <= StyleCount(d) ? g.StyleIndex() : 0;
        SelectStyle(m, index, defaultName);
    }
    if (g.BumpChannel() > channels) g.SetBumpChannel(0);
    // Each light's origin is set to the world origin, here and after every style load.
    for (int i = 0; i < g.lightCount; ++i) g.lights[i].origin = g.worldOrigin;

    // The draw procs are installed before anything is drawn, so the first update uses them.
    InstallUserItem(d, kSaveStyle, &LM_DrawSmallButton);
    InstallUserItem(d, kDeleteStyle, &LM_DrawSmallButton);
    InstallUserItem(d, kAmbientBox, &LM_DrawAmbientColorBox);
    InstallUserItem(d, kWorkArea, &LM_DrawWorkArea);
    InstallUserItem(d, kLightBox, &LM_DrawLightColorBox);
    InstallUserItem(d, kPreviewSlot, &LM_DrawPreview);
    InstallUserItem(d, kWell, &LM_DrawLightWell);
    InstallUserItem(d, kTrash, &LM_DrawTrash);
    InstallUserItem(d, kPropertiesTitle, &LM_DrawPropertiesTitle);
    LM_DrawOKOutline(d, kOKOutline);
    for (int16_t i = kFirstGroup; i <= kLastGroup; ++i) LM_DrawGroupBox(d, i);
    // The preview box starts ticked, so the first preview is shaded.
    SetValue(d, kPreviewOn, 1);
    LM_SetGlobalsToDialog(d, g);
    // The frame and the unshaded copy go into the work buffer before the window shows, so it never
    // shows empty.
    LM_DrawPreviewFrameToPixelMap(g, m.preview);
    LM_CopyUnshadedPreview(g, m.preview);
    ShowWindow(d);
    SelectWindow(d);
    // A failure in the first preview closes the dialog and returns that error.
    if (const int16_t err = LM_GeneratePreview(m); err != noErr) {
        CloseDialog(m);
        return err;
    }

    FilterRecord *r = g.filter;
    int16_t result = resultCancelled;
    for (;;) {
        int16_t item = 0;
        // The host's eventProc handles other windows' events, and LM_DialogFilter takes presses on
        // the work area and the well.
        MoveableModalDialog(d, r->eventProc, &LM_DialogFilter, &item);
        if (item == kOK) {
            // On OK, every control is read into the settings before leaving.
            LM_GetGlobalsFromDialog(d, g);
            result = noErr;
            break;
        }
        if (item == kCancel) break;
        LM_light_UI *l = CurrentLight(g);
        switch (item) {
        case kLightOn:
            if (l) LM_SetLightOn(*l, !l->on);
            LM_SetCurLightToDialog(d, g);
            break;
        case kWhiteIsHigh:
            // Check boxes are toggled here, since the Dialog Manager reports the hit without
            // changing the value.
            SetValue(d, kWhiteIsHigh, Value(d, kWhiteIsHigh) ? 0 : 1);
            LM_FetchWhiteIsHigh(d, g);
            break;
        case kPreviewOn: SetValue(d, kPreviewOn, Value(d, kPreviewOn) ? 0 : 1); break;
        case kGloss: LM_FetchGloss(d, g); break;
        case kMaterial: LM_FetchMaterial(d, g); break;
        case kExposure: LM_FetchExposure(d, g); break;
        case kAmbience: LM_FetchAmbience(d, g); break;
        case kIntensity: LM_FetchIntensity(d, g); break;
        case kFocus: LM_FetchFocus(d, g); break;
        case kHeight: LM_FetchBumpAmplitude(d, g); break;
        case kAmbientBox:
            if (PickColor(1, g.ambientColor)) Redraw(d, kAmbientBox, &LM_DrawAmbientColorBox);
            break;
        case kLightBox:
            if (l && l->on && PickColor(2, l->color)) {
                l->InvalidateCaches();
                Redraw(d, kLightBox, &LM_DrawLightColorBox);
            }
            break;
        case kLightType:
            if (l) {
                const int32_t type = MenuToType(Value(d, kLightType));
                // Only a real change of type drops the caches and validates the light for its new
                // type.
                if (type != l->type) {
                    l->type = type;
                    l->InvalidateCaches();
                    l->Validate();
                }
            }
            LM_SetCurLightToDialog(d, g);
            break;
        case kTexture:
            LM_FetchBumpMap(d, g);
            LM_SetCurLightToDialog(d, g);
            break;
        case kStyles: {
            Str255 name;
            const int16_t index = Value(d, kStyles);
            StyleName(d, index, name);
            // A loaded style replaces the settings, so the light origins, the menu selection and
            // every control are refreshed.
            if (LoadStyle(m, name, channels)) {
                for (int i = 0; i < g.lightCount; ++i) g.lights[i].origin = g.worldOrigin;
                SelectStyle(m, index, defaultName);
                LM_SetGlobalsToDialog(d, g);
                Redraw(d, kAmbientBox, &LM_DrawAmbientColorBox);
            } else {
                ParamText(name, nullptr, nullptr, nullptr);
                SetArrowCursor();
                StopAlert(kLoadFailedAlert, nullptr);
                // After a failed load, the menu goes back to the previous selection.
                SelectStyle(m, g.StyleIndex(), defaultName);
            }
            break;
        }
        case kSaveStyle: SaveStyleFromDialog(m, defaultName); break;
        case kDeleteStyle: DeleteStyleFromDialog(m, defaultName); break;
        case kWorkArea:
        case kWell: LM_SetCurLightToDialog(d, g); break;
        // Items not handled above skip the preview regeneration below.
        default: continue;
        }
        // Every handled item regenerates the preview. An error there ends the dialog with that
        // error.
        if (const int16_t err = LM_GeneratePreview(m); err != noErr) {
            result = err;
            break;
        }
    }
    CloseDialog(m);
    return result;
}

namespace {

// ---- The dialog run's rectangles

int32_t Scale(const LM_ModuleState &m) { return std::max<int32_t>(m.globals.previewScale, 1); }
// The tile's edge in preview pixels is the edge LM_PreviewTileEdge gives for this scale, divided
// by the scale.
int16_t TileEdge(const LM_ModuleState &m) { return int16_t(LM_PreviewTileEdge(Scale(m)) / Scale(m)); }

void LM_SetPreviewRects(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect t = m.previewTile;
    r->srcRect = t;
    r->dstRect = Rect{t.top, t.left, t.top, t.left};
    // The mask area is set only when the document has a mask or the host gave a non-empty area.
    // The destination is empty, so the host writes nothing back.
    if (r->hasMask || r->maskArea.bottom > r->maskArea.top) r->maskArea = r->dstRect;
    r->srcFirstPlane = r->dstFirstPlane = 0;
    r->srcLastPlane = r->dstLastPlane = 2;
    r->srcPadding = -1;
    r->wantsAbsolute = 0;
    // The host samples at the preview scale, so a scale of 4 becomes a sample rate of 4 << 16.
    r->srcSampleRate = r->maskSampleRate = Fixed(Scale(m)) << 16;
}

}  // namespace

// The first preview tile: the top-left of the preview, in the grid the
// host samples at the preview scale.
void LM_SetFirstPreviewTileRects(LM_ModuleState &m)
{
    const Rect a = m.previewArea;
    const int16_t e = TileEdge(m);
    // The first tile starts at the preview area's top-left, e pixels on a side, cut to the area.
    m.previewTile = Rect{a.top, a.left, int16_t(std::min<int32_t>(a.top + e, a.bottom)),
                         int16_t(std::min<int32_t>(a.left + e, a.right))};
    m.gatheringTexture = false;
    LM_SetPreviewRects(m);
}

// Left to right, then top to bottom; false after the last tile.
bool LM_SetNextPreviewTileRects(LM_ModuleState &m)
{
    const Rect a = m.previewArea;
    const int16_t e = TileEdge(m);
    Rect t = m.previewTile;
    // Tiles run right along a row, then back to the left edge one tile row down. With an area 100
    // wide and e = 64, a row has tiles at 0..64 and 64..100.
    if (t.right < a.right) {
        t.left = t.right;
    } else if (t.bottom < a.bottom) {
        t.left = a.left;
        t.top = t.bottom;
    } else {
        return false;
    }
    t.right = int16_t(std::min<int32_t>(t.left + e, a.right));
    t.bottom = int16_t(std::min<int32_t>(t.top + e, a.bottom));
    m.previewTile = t;
    m.gatheringTexture = false;
    LM_SetPreviewRects(m);
    return true;
}

// The tile's texture: the channel as one absolute plane, 3 samples
// around, the output empty.
void LM_PreviewToBumpRects(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect t = m.previewTile;
    // The texture rectangle is the tile grown by kLM_PreviewBumpMargin on each side, with the
    // chosen channel as one absolute plane.
    r->srcRect = Rect{int16_t(t.top - kLM_PreviewBumpMargin), int16_t(t.left - kLM_PreviewBumpMargin),
                      int16_t(t.bottom + kLM_PreviewBumpMargin), int16_t(t.right + kLM_PreviewBumpMargin)};
    r->srcFirstPlane = r->srcLastPlane = int16_t(m.gatherChannel - 1);
    r->srcPadding = -1;
    r->wantsAbsolute = 1;
    m.gatheringTexture = true;
}

void LM_BumpToPreviewRects(LM_ModuleState &m) { LM_SetPreviewRects(m); }

void LM_CalcTilePreview(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect s = r->srcRect;
    // A column stride of 0 is read as 3, interleaved RGB.
    const int32_t step = r->srcColumnStride ? r->srcColumnStride : 3;
    // The block's place is relative to the preview area's top-left.
    LM_StorePreviewBlock(m.preview, static_cast<const uint8_t *>(r->srcPixels), r->srcRowStride, step,
                         s.top - m.previewArea.top, s.left - m.previewArea.left, s.bottom - s.top, s.right - s.left);
}

void LM_CalcTileBumpPreview(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    const Rect s = r->srcRect;
    const int32_t step = r->srcColumnStride ? r->srcColumnStride : 1;
    // Offsets are relative to the area grown by the margin. A tile at the area's top-left
    // therefore lands at (0, 0) of the texture buffer, and its margin fills the buffer's border.
    const int32_t top = s.top - (m.previewArea.top - kLM_PreviewBumpMargin);
    const int32_t left = s.left - (m.previewArea.left - kLM_PreviewBumpMargin);
    LM_StoreTextureBlock(m.preview, static_cast<const uint8_t *>(r->srcPixels), r->srcRowStride, step, top, left,
                         s.bottom - s.top, s.right - s.left);
}

// Builds dialog 16000 (movable modal, centred, its template kept while it
// is up), with the slider definition registered first.
int16_t LM_ConstructParameterDialog(LM_ModuleState &m)
{
    // The slider definition is registered before GetNewDialog creates the sliders.
    LM_RegisterSlider();
    Handle dlog = GetResource(FourCC("DLOG"), kLM_DialogID);
    if (!dlog) return resNotFound;
    // The template is locked against purging, because CenterDialog and SetUpMoveableModal edit it
    // before GetNewDialog reads it.
    HNoPurge(dlog);
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, m.globals.filter->hostSignature);
    m.dialogTemplate = dlog;
    DialogPtr d = GetNewDialog(kLM_DialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!d) {
        HPurge(dlog);
        m.dialogTemplate = nullptr;
        return resultNoMemory;
    }
    AuxWinHandle aux = nullptr;
    // StateOf finds the module state through this refCon.
    if (GetAuxWin(d, &aux) && aux) (**aux).awRefCon = reinterpret_cast<intptr_t>(&m);
    SetDialogDefaultItem(d, kOK);
    SetDialogCancelItem(d, kCancel);
    m.dialog = d;
    m.globals.dialog = d;
    return noErr;
}

// The preview geometry from the dialog's items: item 8 moved to the
// centre of the work area, the buffers, and the preview's place in the
// grid the host samples.
int16_t LM_SetUpPreview(LM_ModuleState &m)
{
    FilterRecord *r = m.globals.filter;
    DialogPtr d = m.dialog;
    const Rect work = ItemRect(d, kWorkArea), slot = ItemRect(d, kPreviewSlot);
    const Rect &t = r->targetRect;
    LM_CalculatePreviewScaling(m.globals, int32_t(t.right) - t.left, int32_t(t.bottom) - t.top, work, slot);
    LM_globals &g = m.globals;
    // Item 8 moves to the preview's offset inside the work area.
    const Rect moved{int16_t(work.top + g.previewTop), int16_t(work.left + g.previewLeft),
                     int16_t(work.top + g.previewTop + g.previewHeight),
                     int16_t(work.left + g.previewLeft + g.previewWidth)};
    int16_t type = 0;
    Handle h = nullptr;
    Rect old{};
    GetDialogItem(d, kPreviewSlot, &type, &h, &old);
    SetDialogItem(d, kPreviewSlot, type, h, &moved);
    // The buffers are sized to the work area. The last argument is true only for a floating
    // selection with a mask.
    if (!m.preview.Allocate(g, work.right - work.left, work.bottom - work.top, r->floating && r->hasMask))
        return resultNoMemory;
    const int32_t s = Scale(m);
    // The preview area is the target's origin divided by the scale, with the preview's size. A
    // target top of 100 at scale 4 becomes 25.
    m.previewArea = Rect{int16_t(t.top / s), int16_t(t.left / s), int16_t(t.top / s + g.previewHeight),
                         int16_t(t.left / s + g.previewWidth)};
    return noErr;
}

int16_t LM_StartDialogRun(LM_ModuleState &m)
{
    m.globals.previewComplete = false;
    if (const int16_t err = LM_ConstructParameterDialog(m); err != noErr) return err;
    if (const int16_t err = LM_SetUpPreview(m); err != noErr) return err;
    // A texture the settings already name comes with the tiles, when this
    // document has that channel.
    FilterRecord *r = m.globals.filter;
    int32_t planes = 0;
    // The texture is gathered with the tiles only when current settings are used and the host
    // reports that channel exists. Otherwise it comes later through LM_GetPreviewBumpPixelMap.
    m.gatherChannel = m.globals.UseCurrentSettings() ? m.globals.BumpChannel() : 0;
    if (m.gatherChannel > 0 &&
        (!r->propertyProc || r->propertyProc(FourCC("8BIM"), FourCC("nuch"), 0, &planes, nullptr) != noErr ||
         m.gatherChannel > planes))
        m.gatherChannel = 0;
    LM_SetFirstPreviewTileRects(m);
    return noErr;
}

namespace {

void ClearRects(FilterRecord *r)
{
    r->srcRect = r->dstRect = Rect{0, 0, 0, 0};
    r->maskArea = r->srcRect;
}

}  // namespace

int16_t LM_ContinueDialogRun(LM_ModuleState &m, int16_t (*finalStart)(LM_ModuleState &))
{
    LM_globals &g = m.globals;
    FilterRecord *r = g.filter;
    // Each continue brings one tile. A colour tile is stored and, when a texture is wanted, the
    // next call asks for the same tile's texture; after that, the colour rectangles come back and
    // the next tile follows. Returning noErr with rectangles set has the host call again.
    if (!g.previewComplete) {
        if (m.gatheringTexture) {
            LM_CalcTileBumpPreview(m);
            m.preview.textureChannel = m.gatherChannel;
            LM_BumpToPreviewRects(m);
            m.gatheringTexture = false;
        } else {
            LM_CalcTilePreview(m);
            if (m.gatherChannel > 0) {
                LM_PreviewToBumpRects(m);
                return noErr;
            }
        }
        if (LM_SetNextPreviewTileRects(m)) return noErr;
        g.previewComplete = true;
    }

    // The whole preview is in: the dialog.
    if (!r->parameterHandle) {
        // A zeroed parameter block with its signature and version is created when the host
        // supplies none.
        r->parameterHandle = NewHandleClear(sizeof(foo));
        if (!r->parameterHandle) return resultNoMemory;
        HLock(r->parameterHandle);
        auto *f = reinterpret_cast<foo *>(*r->parameterHandle);
        f->signature = kLM_FooSignature;
        f->version = kLM_FooVersion;
        f->reserved_8 = 0;
        HUnlock(r->parameterHandle);
    }
    std::unique_ptr<LM_globals> saved;
    // A copy of the current settings, so that after Cancel they can be restored and written back.
    if (g.UseCurrentSettings()) {
        saved.reset(new (std::nothrow) LM_globals);
        if (!saved) return resultNoMemory;
        saved->CopySettingsFrom(g);
    }
    auto convert = [&] {
        // The handle is resized only when its size differs, and MemError reports whether that
        // worked.
        if (GetHandleSize(r->parameterHandle) != Size(sizeof(foo))) SetHandleSize(r->parameterHandle, sizeof(foo));
        if (MemError() != noErr) return int16_t(resultNoMemory);
        HLock(r->parameterHandle);
        g.ConvertToParameters(reinterpret_cast<foo *>(*r->parameterHandle), false);
        HUnlock(r->parameterHandle);
        return int16_t(noErr);
    };
    const int16_t result = LM_DoParameterDialog(m);
    if (result != noErr) {
        // On Cancel or an error the rectangles are cleared, so the host processes nothing. Saved
        // settings are restored and written with showDialog off.
        ClearRects(r);
        if (saved) {
            g.CopySettingsFrom(*saved);
            g.showDialog = false;
            convert();
        }
        return result;
    }
    g.showDialog = false;
    if (const int16_t err = convert(); err != noErr) return err;
    // The record goes back to full-size sampling, the default paddings and relative coordinates. A
    // mask area is cleared before finalStart begins the real run.
    r->srcSampleRate = r->maskSampleRate = Fixed(1) << 16;
    r->srcPadding = r->dstPadding = r->maskPadding = -2;
    r->wantsAbsolute = 0;
    if (r->maskArea.bottom > r->maskArea.top || r->hasMask) r->maskArea = Rect{0, 0, 0, 0};
    return finalStart(m);
}

void LM_FinishDialogRun(LM_ModuleState &m)
{
    m.preview.Free();
    m.previewParams.reset();
    // Swapping with an empty vector releases the heights' storage, not just their contents.
    std::vector<int32_t>().swap(m.previewBump.heights);
    if (m.dialog) CloseDialog(m);
    // These flags are reset so a later dialog run starts gathering from the first tile.
    m.globals.previewComplete = false;
    m.gatheringTexture = false;
}
