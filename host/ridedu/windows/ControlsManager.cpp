// The Control Manager: control records and their window lists, the
// definition registry, value and title calls, drawing and tracking.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ridedu/windows/Controls.h"
#include "ridedu/windows/ControlsDefs.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::toolbox {

// Saves the handle's state and locks it. The destructor restores the saved state rather than just
// unlocking, so a handle that was already locked stays locked. A null or purged handle is left
// alone.
HandleLock::HandleLock(Handle h) : h_(h)
{
    if (h_ && *h_) {
        state_ = HGetState(h_);
        HLock(h_);
    }
}

HandleLock::~HandleLock()
{
    if (h_ && *h_) HSetState(h_, state_);
}

// Records the current port's font, size, face, mode, colours and pen. With no port it records
// nothing, and the destructor does nothing.
TextScope::TextScope() : port_(::qd.thePort)
{
    if (!port_) return;
    font_ = port_->txFont;
    size_ = port_->txSize;
    face_ = port_->txFace;
    mode_ = port_->txMode;
    GetForeColor(&fg_);
    GetBackColor(&bg_);
    GetPenState(&pen_);
}

TextScope::~TextScope()
{
    if (!port_) return;
    // The saved port is made current only while restoring, so the settings go back to that port
    // even if the caller has changed ports since.
    GrafPtr now = ::qd.thePort;
    ::qd.thePort = port_;
    TextFont(font_);
    TextSize(size_);
    TextFace(face_);
    TextMode(mode_);
    RGBForeColor(&fg_);
    RGBBackColor(&bg_);
    SetPenState(&pen_);
    ::qd.thePort = now;
}

}  // namespace ridedu::toolbox

namespace ridedu::controls {

namespace {

using toolbox::HandleLock;
using toolbox::PortScope;

// A definition procedure registered under a type and id, tied to the resource file that was
// current when it was registered.
struct Registration {
    OSType type;
    int16_t id;
    int16_t file;   // resource file current at registration; 0: the host's
    std::string name;
    ProcPtr proc;
};

// entries holds the registrations; live holds every control made and not yet disposed, which
// IsControl checks.
struct Registry {
    std::vector<Registration> entries;
    std::vector<ControlHandle> live;
    bool builtIns = false;
};

// The three host definitions are added on first use with file 0.
Registry &Reg()
{
    static Registry r;
    if (!r.builtIns) {
        r.builtIns = true;
        r.entries.push_back({FourCC("CDEF"), 0, 0, "buttons", reinterpret_cast<ProcPtr>(&ButtonDefinition)});
        r.entries.push_back({FourCC("CDEF"), 1, 0, "scroll bar", reinterpret_cast<ProcPtr>(&ScrollBarDefinition)});
        r.entries.push_back({FourCC("CDEF"), 63, 0, "pop-up menu", reinterpret_cast<ProcPtr>(&PopUpDefinition)});
    }
    return r;
}

// A registration from the current resource file wins. Otherwise the host's registration (file 0)
// is used, the last one added if there are several. Registrations from other modules' files are
// never returned. For example, an id registered only by file 5 is not found while file 7 is
// current.
const Registration *Find(OSType type, int16_t id)
{
    const int16_t file = CurResFile();
    const Registration *host = nullptr;
    for (const Registration &e : Reg().entries) {
        if (e.type != type || e.id != id) continue;
        if (e.file == file && file != 0) return &e;
        if (e.file == 0) host = &e;
    }
    return host;
}

intptr_t Call(ControlHandle c, int16_t message, intptr_t param)
{
    ControlDefProcPtr proc = (**c).defProc;
    const int16_t var = (**c).varCode;
    // A control without a definition answers 0 to every message.
    if (!proc) return 0;
    return proc(var, c, message, param);
}

// The inverse of Unpack in ControlsDefs.cpp: v goes in the high 16 bits and h in the low 16.
intptr_t PackPoint(Point p) { return intptr_t((uint32_t(uint16_t(p.v)) << 16) | uint16_t(p.h)); }

// New controls go to the head of the window's list, so the list runs newest first.
void Link(ControlHandle c, WindowPtr owner)
{
    if (!windows::IsWindow(owner)) return;
    WindowPeek w = reinterpret_cast<WindowPeek>(owner);
    (**c).nextControl = w->controlList;
    w->controlList = c;
}

void Unlink(ControlHandle c)
{
    WindowPtr owner = (**c).contrlOwner;
    if (!windows::IsWindow(owner)) return;
    WindowPeek w = reinterpret_cast<WindowPeek>(owner);
    // Walking a pointer to each link removes the head and a middle entry the same way.
    ControlHandle *link = &w->controlList;
    while (*link) {
        if (*link == c) {
            *link = (**c).nextControl;
            return;
        }
        link = &(***link).nextControl;
    }
}

// Controls of a window, oldest first (the order they are drawn in).
std::vector<ControlHandle> ControlsOf(WindowPtr window)
{
    // Returns a copy, so callers can dispose controls while iterating over it.
    std::vector<ControlHandle> out;
    if (!windows::IsWindow(window)) return out;
    for (ControlHandle c = reinterpret_cast<WindowPeek>(window)->controlList; c; c = (**c).nextControl)
        out.push_back(c);
    std::reverse(out.begin(), out.end());
    return out;
}

// Draws in the owner's port; unknown and hidden controls are skipped.
void Redraw(ControlHandle c)
{
    if (!IsControl(c) || !(**c).contrlVis) return;
    PortScope port((**c).contrlOwner);
    Call(c, drawCntl, 0);
}

// Erases the area at once and invalidates it, so the next update redraws what was beneath the
// control.
void EraseAndInvalidate(ControlHandle c)
{
    WindowPtr owner = (**c).contrlOwner;
    if (!windows::IsWindow(owner)) return;
    PortScope port(owner);
    const Rect r = (**c).contrlRect;
    EraseRect(&r);
    InvalRect(&r);
}

// Clamps the value to min..max. When max is below min the upper bound is min, so min 1 and max 0
// give 1. An unchanged value is not redrawn.
void SetValueField(ControlHandle c, int16_t v)
{
    v = std::max(v, (**c).contrlMin);
    v = std::min(v, std::max((**c).contrlMin, (**c).contrlMax));
    if ((**c).contrlValue == v) return;
    (**c).contrlValue = v;
    Redraw(c);
}

// The Control Manager's own indicator drag: the thumb follows the mouse
// within the definition's limits, along its axis.
void DragIndicator(ControlHandle c, Point start)
{
    // The definition finds the point pressed in the first four bytes.
    IndicatorDragConstraint limits{};
    // A zero-size rectangle at the press point passes the point to the definition and also shows
    // whether the definition changed the limits.
    const Rect pressed{start.v, start.h, start.v, start.h};
    limits.limitRect = pressed;
    limits.slopRect = Rect{-32767, -32767, 32767, 32767};
    limits.axis = noConstraint;
    Call(c, thumbCntl, reinterpret_cast<intptr_t>(&limits));
    // When the definition leaves the limits untouched, the drag is limited to the control's
    // rectangle.
    if (limits.limitRect == pressed) limits.limitRect = (**c).contrlRect;
    // Keeps the limits from being inverted, as std::clamp requires a lower bound no greater than
    // the upper.
    if (limits.limitRect.bottom < limits.limitRect.top) limits.limitRect.bottom = limits.limitRect.top;
    if (limits.limitRect.right < limits.limitRect.left) limits.limitRect.right = limits.limitRect.left;
    Point p = start;
    while (WaitMouseUp()) GetMouse(&p);
    // The position where the mouse was released.
    GetMouse(&p);
    int32_t dh = 0, dv = 0;
    // A release outside the slop rectangle moves nothing.
    if (PtInRect(p, &limits.slopRect)) {
        const Point clamped{std::clamp(p.v, limits.limitRect.top, limits.limitRect.bottom),
                            std::clamp(p.h, limits.limitRect.left, limits.limitRect.right)};
        dh = limits.axis == vAxisOnly ? 0 : clamped.h - start.h;
        dv = limits.axis == hAxisOnly ? 0 : clamped.v - start.v;
    }
    // posCntl receives the distance packed with dv high. A press at v 50 released at v 63 within
    // limits 24 to 76 sends dv = 13.
    if (dh || dv) Call(c, posCntl, intptr_t((uint32_t(uint16_t(dv)) << 16) | uint16_t(dh)));
}

}  // namespace

// A linear search of live, so a disposed handle fails even though it is not null.
bool IsControl(ControlHandle control)
{
    if (!control) return false;
    const auto &live = Reg().live;
    return std::find(live.begin(), live.end(), control) != live.end();
}

MenuHandle PopUpMenuOf(ControlHandle control)
{
    // A pop-up is recognised by having the host's PopUpDefinition, so a module's own definition
    // registered under id 63 yields null.
    if (!IsControl(control) || (**control).defProc != &PopUpDefinition || !(**control).contrlData) return nullptr;
    return (**reinterpret_cast<PopupPrivateDataHandle>((**control).contrlData)).mHandle;
}

}  // namespace ridedu::controls

using namespace ridedu::controls;
using ridedu::toolbox::PortScope;

extern "C" {

// Fails with no ResError when there are no bounds or the owner is not a window. An unknown
// definition sets resNotFound instead.
ControlHandle NewControl(WindowPtr owner, const Rect *boundsRect, ConstStr255Param title, Boolean visible,
                         int16_t value, int16_t min, int16_t max, int16_t procID, intptr_t refCon)
{
    if (!boundsRect || !ridedu::windows::IsWindow(owner)) return nullptr;
    // The procID splits into definition and variation: 1009 gives definition 63 and variation 1,
    // and 16 gives definition 1 and variation 0.
    const int16_t defID = int16_t(procID >> 4), variation = int16_t(procID & 15);
    const Registration *reg = Find(FourCC("CDEF"), defID);
    if (!reg) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    // The cleared handle starts nextControl, hilite, contrlData and the action at zero.
    ControlHandle c = reinterpret_cast<ControlHandle>(NewHandleClear(sizeof(ControlRecord)));
    if (!c) return nullptr;
    ControlRecord &r = **c;
    r.contrlOwner = owner;
    r.contrlRect = *boundsRect;
    r.contrlVis = visible ? 255 : 0;
    r.contrlValue = value;
    r.contrlMin = min;
    r.contrlMax = max;
    r.contrlRfCon = refCon;
    if (title) PStrCopy(r.contrlTitle, title);
    r.defProc = reinterpret_cast<ControlDefProcPtr>(reg->proc);
    r.varCode = variation;
    r.procID = procID;
    // The control is recorded in live and linked before initCntl, so Control Manager calls made by
    // the definition during init accept the handle.
    Reg().live.push_back(c);
    Link(c, owner);
    {
        PortScope port(owner);
        Call(c, initCntl, 0);
    }
    Redraw(c);
    return c;
}

// Reads the big-endian 'CNTL' layout: bounds at 0, value at 8, the visible byte at 10, max at 12,
// min at 14, procID at 16, refCon at 18 and the title as a Pascal string at 22. The smallest
// record is 23 bytes, with an empty title.
ControlHandle GetNewControl(int16_t controlID, WindowPtr owner)
{
    Handle res = GetResource(FourCC("CNTL"), controlID);
    if (!res || !*res || GetHandleSize(res) < 23) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    const Size size = GetHandleSize(res);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*res);
    auto s16 = [p](int at) { return int16_t((p[at] << 8) | p[at + 1]); };
    const Rect bounds{s16(0), s16(2), s16(4), s16(6)};
    const int16_t value = s16(8);
    const bool visible = p[10] != 0;
    const int16_t max = s16(12), min = s16(14), procID = s16(16);
    const intptr_t refCon = int32_t((uint32_t(uint16_t(s16(18))) << 16) | uint16_t(s16(20)));
    Str255 title{};
    const size_t n = p[22];
    // A title whose length byte runs past the end of the resource is dropped, and the control gets
    // an empty title.
    if (Size(23 + n) <= size) std::memcpy(title, p + 22, n + 1);
    return NewControl(owner, &bounds, title, visible, value, min, max, procID, refCon);
}

// Erases the control while it is still linked, and sends dispCntl in the owner's port. It then
// unlinks the control and removes it from live, so later calls with the handle are ignored, and
// finally frees it.
void DisposeControl(ControlHandle theControl)
{
    if (!IsControl(theControl)) return;
    if ((**theControl).contrlVis) EraseAndInvalidate(theControl);
    {
        PortScope port((**theControl).contrlOwner);
        Call(theControl, dispCntl, 0);
    }
    Unlink(theControl);
    auto &live = Reg().live;
    live.erase(std::remove(live.begin(), live.end(), theControl), live.end());
    DisposeHandle(reinterpret_cast<Handle>(theControl));
}

void KillControls(WindowPtr theWindow)
{
    for (ControlHandle c : ControlsOf(theWindow)) {
        // The window is going: nothing to erase.
        (**c).contrlVis = 0;
        DisposeControl(c);
    }
}

void DrawControls(WindowPtr theWindow)
{
    // Drawing oldest first lets newer controls draw over older ones.
    for (ControlHandle c : ControlsOf(theWindow)) Redraw(c);
}

void Draw1Control(ControlHandle theControl) { Redraw(theControl); }

void UpdateControls(WindowPtr theWindow, RgnHandle updateRgn)
{
    for (ControlHandle c : ControlsOf(theWindow)) {
        Rect r = (**c).contrlRect, dummy;
        // Only the update region's bounding box is tested, so a control outside an irregular
        // region may still be redrawn. A null or empty region handle redraws every control.
        if (!updateRgn || !*updateRgn || SectRect(&r, &(**updateRgn).rgnBBox, &dummy)) Redraw(c);
    }
}

void ShowControl(ControlHandle theControl)
{
    if (!IsControl(theControl) || (**theControl).contrlVis) return;
    (**theControl).contrlVis = 255;
    Redraw(theControl);
}

void HideControl(ControlHandle theControl)
{
    if (!IsControl(theControl) || !(**theControl).contrlVis) return;
    (**theControl).contrlVis = 0;
    EraseAndInvalidate(theControl);
}

void HiliteControl(ControlHandle theControl, int16_t hiliteState)
{
    if (!IsControl(theControl)) return;
    // Out-of-range states are clamped: 300 becomes 255 (dimmed) and -1 becomes 0.
    const uint8_t state = uint8_t(std::clamp<int16_t>(hiliteState, 0, 255));
    if ((**theControl).contrlHilite == state) return;
    (**theControl).contrlHilite = state;
    Redraw(theControl);
}

void MoveControl(ControlHandle theControl, int16_t h, int16_t v)
{
    if (!IsControl(theControl)) return;
    const bool visible = (**theControl).contrlVis != 0;
    if (visible) EraseAndInvalidate(theControl);
    Rect &r = (**theControl).contrlRect;
    // h and v are the new top-left corner in local coordinates; the size is kept.
    OffsetRect(&r, int16_t(h - r.left), int16_t(v - r.top));
    if (visible) Redraw(theControl);
}

void SizeControl(ControlHandle theControl, int16_t w, int16_t h)
{
    if (!IsControl(theControl)) return;
    const bool visible = (**theControl).contrlVis != 0;
    if (visible) EraseAndInvalidate(theControl);
    Rect &r = (**theControl).contrlRect;
    // The new width and height are measured from the current top-left corner.
    r.right = int16_t(r.left + w);
    r.bottom = int16_t(r.top + h);
    if (visible) Redraw(theControl);
}

int16_t GetControlValue(ControlHandle theControl) { return IsControl(theControl) ? (**theControl).contrlValue : 0; }

void SetControlValue(ControlHandle theControl, int16_t newValue)
{
    if (IsControl(theControl)) SetValueField(theControl, newValue);
}

int16_t GetControlMinimum(ControlHandle theControl) { return IsControl(theControl) ? (**theControl).contrlMin : 0; }

void SetControlMinimum(ControlHandle theControl, int16_t newMinimum)
{
    if (!IsControl(theControl)) return;
    (**theControl).contrlMin = newMinimum;
    // Raises the value to the new minimum when it falls below. The value is not checked against
    // the maximum, and the control is always redrawn.
    if ((**theControl).contrlValue < newMinimum) (**theControl).contrlValue = newMinimum;
    Redraw(theControl);
}

int16_t GetControlMaximum(ControlHandle theControl) { return IsControl(theControl) ? (**theControl).contrlMax : 0; }

void SetControlMaximum(ControlHandle theControl, int16_t newMaximum)
{
    if (!IsControl(theControl)) return;
    (**theControl).contrlMax = newMaximum;
    // Lowers the value to the larger of the minimum and the new maximum. With min 1 and value 5, a
    // new maximum of 3 gives 3 and a new maximum of 0 gives 1.
    const int16_t top = std::max((**theControl).contrlMin, newMaximum);
    if ((**theControl).contrlValue > top) (**theControl).contrlValue = top;
    Redraw(theControl);
}

void GetControlTitle(ControlHandle theControl, Str255 title)
{
    if (!title) return;
    // Emptied first, so an unknown control yields an empty title.
    title[0] = 0;
    if (IsControl(theControl)) PStrCopy(title, (**theControl).contrlTitle);
}

void SetControlTitle(ControlHandle theControl, ConstStr255Param title)
{
    if (!IsControl(theControl) || !title) return;
    PStrCopy((**theControl).contrlTitle, title);
    Redraw(theControl);
}

intptr_t GetControlReference(ControlHandle theControl) { return IsControl(theControl) ? (**theControl).contrlRfCon : 0; }

void SetControlReference(ControlHandle theControl, intptr_t data)
{
    if (IsControl(theControl)) (**theControl).contrlRfCon = data;
}

ControlActionProcPtr GetControlAction(ControlHandle theControl)
{
    return IsControl(theControl) ? (**theControl).contrlAction : nullptr;
}

void SetControlAction(ControlHandle theControl, ControlActionProcPtr actionProc)
{
    if (IsControl(theControl)) (**theControl).contrlAction = actionProc;
}

// Aliases that forward to the longer names above.
int16_t GetCtlValue(ControlHandle c) { return GetControlValue(c); }
void SetCtlValue(ControlHandle c, int16_t v) { SetControlValue(c, v); }
int16_t GetCtlMin(ControlHandle c) { return GetControlMinimum(c); }
void SetCtlMin(ControlHandle c, int16_t v) { SetControlMinimum(c, v); }
int16_t GetCtlMax(ControlHandle c) { return GetControlMaximum(c); }
void SetCtlMax(ControlHandle c, int16_t v) { SetControlMaximum(c, v); }
void GetCTitle(ControlHandle c, Str255 t) { GetControlTitle(c, t); }
void SetCTitle(ControlHandle c, ConstStr255Param t) { SetControlTitle(c, t); }
intptr_t GetCRefCon(ControlHandle c) { return GetControlReference(c); }
void SetCRefCon(ControlHandle c, intptr_t d) { SetControlReference(c, d); }

int16_t TestControl(ControlHandle theControl, Point thePt)
{
    // Hidden and dimmed controls are never hit. Other controls are tested by their definition in
    // the owner's port.
    if (!IsControl(theControl) || !(**theControl).contrlVis || (**theControl).contrlHilite == 255) return 0;
    PortScope port((**theControl).contrlOwner);
    return int16_t(Call(theControl, testCntl, PackPoint(thePt)));
}

int16_t FindControl(Point thePoint, WindowPtr theWindow, ControlHandle *theControl)
{
    if (theControl) *theControl = nullptr;
    std::vector<ControlHandle> list = ControlsOf(theWindow);
    // Searches newest first, so the topmost control wins. The first visible control whose
    // rectangle holds the point is returned even when its part is 0, for example when it is
    // dimmed.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        ControlHandle c = *it;
        if (!(**c).contrlVis) continue;
        Rect r = (**c).contrlRect;
        if (!PtInRect(thePoint, &r)) continue;
        if (theControl) *theControl = c;
        return TestControl(c, thePoint);
    }
    return 0;
}

int16_t TrackControl(ControlHandle theControl, Point startPoint, ControlActionProcPtr actionProc)
{
    const int16_t part = TestControl(theControl, startPoint);
    if (!part) return 0;
    PortScope port((**theControl).contrlOwner);
    // Part codes of inThumb and above are indicators. A nonzero answer to dragCntl means the
    // definition dragged the indicator itself; otherwise the Control Manager drags it. Either way
    // the pressed part is returned.
    if (part >= inThumb) {
        if (!Call(theControl, dragCntl, 0)) DragIndicator(theControl, startPoint);
        return part;
    }
    const auto useOwn = reinterpret_cast<ControlActionProcPtr>(-1);
    bool autoTrackAction = false;
    ControlActionProcPtr action = actionProc;
    // -1 means the control's own action. If that is also -1, the definition's autoTrack message is
    // used instead.
    if (action == useOwn) {
        action = (**theControl).contrlAction;
        if (action == useOwn) {
            action = nullptr;
            autoTrackAction = true;
        }
    }
    auto act = [&] {
        // The action may dispose the control, so each step checks that it still exists.
        if (!IsControl(theControl)) return;
        if (autoTrackAction)
            Call(theControl, autoTrack, part);
        else if (action)
            action(theControl, part);
    };
    HiliteControl(theControl, part);
    // The action runs once at the press, then at each step while the mouse stays inside the part.
    act();
    bool inside = true;
    while (IsControl(theControl) && WaitMouseUp()) {
        Point p;
        GetMouse(&p);
        const bool now = TestControl(theControl, p) == part;
        // The hilite changes only when the mouse crosses the part's edge.
        if (now != inside) {
            inside = now;
            HiliteControl(theControl, inside ? part : 0);
        }
        if (inside) act();
    }
    if (!IsControl(theControl)) return 0;
    HiliteControl(theControl, 0);
    Point p;
    GetMouse(&p);
    // The result depends on where the mouse is after release: the part if it is still there,
    // otherwise 0.
    return TestControl(theControl, p) == part ? part : 0;
}

OSErr RegisterCodeResource(OSType type, int16_t id, const char *name, ProcPtr proc)
{
    if (type != FourCC("CDEF") || !proc) return paramErr;
    Registry &r = Reg();
    const int16_t file = CurResFile();
    for (Registration &e : r.entries)
        if (e.type == type && e.id == id && e.file == file && file != 0) {
            e.proc = proc;
            e.name = name ? name : "";
            return noErr;
        }
    r.entries.push_back({type, id, file, name ? name : "", proc});
    return noErr;
}

ProcPtr GetRegisteredCode(OSType type, int16_t id)
{
    // Follows the same file preference as control creation.
    const Registration *e = Find(type, id);
    return e ? e->proc : nullptr;
}

ProcPtr GetNamedRegisteredCode(OSType type, const char *name)
{
    if (!name) return nullptr;
    const int16_t file = CurResFile();
    ProcPtr any = nullptr;
    for (const Registration &e : Reg().entries) {
        if (e.type != type || e.name != name) continue;
        // A match from the current file is returned at once. Otherwise a host registration is
        // returned, and matches from other modules' files are skipped.
        if (e.file == file) return e.proc;
        if (e.file == 0) any = e.proc;
    }
    return any;
}

}  // extern "C"
