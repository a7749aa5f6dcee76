// The Window Manager: the window list, backing stores, frames, the front
// window and its activate events, update regions, and moving, sizing and
// dragging.
#include <algorithm>
#include <cstring>

#include "ridedu/windows/Controls.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::windows {

namespace {

// Process-wide state. The order of list is front to back. It drives the nextWindow links,
// FrontWindow, FindWindow hit testing and the order in which windows get update events. hostEvents
// is indexed by event kind, 0 to 15.
struct Manager {
    std::vector<WindowPeek> list;  // front to back
    std::vector<DisposeHook> hooks;
    RgnHandle grayRgn = nullptr;
    int hostEvents[16] = {};
    // FrontChanged compares this with the newly computed front window, so activate events are
    // posted only when the front window really changes.
    WindowPtr front = nullptr;     // the front window as activate events last told it
};

// Function-local static, built on first use, so any entry point can reach the state without an
// init call.
Manager &M()
{
    static Manager m;
    return m;
}

// The port is the record's first member, so the same address serves as both types.
WindowPeek Peek(WindowPtr w) { return reinterpret_cast<WindowPeek>(w); }

// Rectangles in 32 bits, for arithmetic that must not wrap.
struct R32 {
    int32_t top, left, bottom, right;
};
// Clamps into the 16-bit coordinate range: 40000 becomes 32767 and -40000 becomes -32768, so sums
// done in 32 bits never wrap when stored back into a Rect.
int16_t C16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }
Rect Narrow(const R32 &r) { return {C16(r.top), C16(r.left), C16(r.bottom), C16(r.right)}; }
// Zero or negative width or height counts as empty.
bool EmptyR(const Rect &r) { return r.bottom <= r.top || r.right <= r.left; }
// An empty intersection is normalised to all zeros, so two empty results compare equal with ==.
// MoveWindow depends on that.
Rect Sect(const Rect &a, const Rect &b)
{
    Rect r{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
           std::min(a.right, b.right)};
    return EmptyR(r) ? Rect{0, 0, 0, 0} : r;
}
// Bounding box. An empty operand is ignored, so an update region can grow from nothing. For
// example, {10,10,20,20} joined with {30,5,40,15} gives {10,5,40,20}.
Rect Union(const Rect &a, const Rect &b)
{
    if (EmptyR(a)) return b;
    if (EmptyR(b)) return a;
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

// A null handle, or one with a null master pointer, reads as the empty rectangle.
Rect RgnRect(RgnHandle rgn) { return rgn && *rgn ? (**rgn).rgnBBox : Rect{0, 0, 0, 0}; }
void SetRgnRect(RgnHandle rgn, const Rect &r)
{
    if (rgn && *rgn) RectRgn(rgn, &r);
}

// dBoxProc gets a 4-pixel frame. Every other id, unknown ones included, gets 1 pixel.
int FrameWidth(int16_t procID)
{
    switch (procID) {
    case dBoxProc: return 4;
    default: return 1;
    }
}

// Points the port at the store so that the content shows at its place.
void ApplyPortMap(WindowPeek w)
{
    // The bounds offset makes local coordinates land on global store pixels. With content at
    // global top 50, left 100 and portRect {0,0,...}, bounds become
    // {-50,-100,-50+storeHeight,-100+storeWidth}, so local (0,0) is store pixel (100,50). Must be
    // redone whenever content or portRect changes.
    WindowHost &h = *Host(&w->port);
    GrafPtr port = &w->port;
    const Rect pr = port->portRect;
    PixMap map{};
    map.baseAddr = reinterpret_cast<Ptr>(h.store.data());
    // The flag bit marks a pixel map. A row is the store's width times 4 bytes.
    map.rowBytes = int16_t(kPixMapFlag | (h.storeWidth * 4));
    const int32_t top = int32_t(pr.top) - h.content.top, left = int32_t(pr.left) - h.content.left;
    map.bounds = Narrow({top, left, top + h.storeHeight, left + h.storeWidth});
    map.hRes = map.vRes = 72 << 16;
    map.pixelType = RGBDirect;
    map.pixelSize = 32;
    map.cmpCount = 3;
    map.cmpSize = 8;
    map.pixelFormat = k32ARGBPixelFormat;
    // UsePortPixels resets visRgn to portRect; an update in progress keeps
    // its limit.
    const Rect vis = RgnRect(port->visRgn);
    qd::UsePortPixels(port, map, &pr);
    if (h.inUpdate) SetRgnRect(port->visRgn, vis);
}

// Fills only the part inside the store. Each pixel's R, G and B bytes get value and its first byte
// is set to 0, matching the (0, R, G, B) layout. 0xFF gives white.
void FillStore(WindowHost &h, const Rect &global, uint8_t value)
{
    const Rect r = Sect(global, Rect{0, 0, int16_t(h.storeHeight), int16_t(h.storeWidth)});
    if (EmptyR(r)) return;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t *p = StorePixel(h, r.left, y);
        std::memset(p, value, size_t(r.right - r.left) * 4);
        for (int32_t x = r.left; x < r.right; ++x) p[(x - r.left) * 4] = 0;
    }
}

// Keeps contRgn and strucRgn in step with the host's content rectangle. Call after every change to
// content.
void UpdateRegions(WindowPeek w)
{
    WindowHost &h = *Host(&w->port);
    SetRgnRect(w->contRgn, h.content);
    SetRgnRect(w->strucRgn, StructureRect(&w->port));
}

// The first visible window in list order. Hidden windows in front of it are skipped.
WindowPtr ComputeFront()
{
    for (WindowPeek w : M().list)
        if (w->visible) return &w->port;
    return nullptr;
}

// Posts the activate events for a change of the front window.
void FrontChanged()
{
    Manager &m = M();
    WindowPtr now = ComputeFront();
    if (now == m.front) return;
    if (m.front && IsWindow(m.front)) {
        Peek(m.front)->hilited = 0;
        events::PostActivate(m.front, false);
    }
    if (now) {
        Peek(now)->hilited = 1;
        events::PostActivate(now, true);
    }
    m.front = now;
    events::Source().ScreenChanged();
}

// Clips to the content, then unions with the current box. So the update region stays inside the
// content, and an area outside the content invalidates nothing.
void InvalGlobal(WindowPeek w, const Rect &global)
{
    const Rect r = Sect(global, Host(&w->port)->content);
    if (EmptyR(r)) return;
    SetRgnRect(w->updateRgn, Union(RgnRect(w->updateRgn), r));
}

// Undoes the port map. With bounds top-left (-50,-100), local {0,0,10,10} becomes global
// {50,100,60,110}.
Rect LocalToGlobalRect(GrafPtr port, const Rect &r)
{
    const int32_t dh = -int32_t(port->portBits.bounds.left), dv = -int32_t(port->portBits.bounds.top);
    return Narrow({r.top + dv, r.left + dh, r.bottom + dv, r.right + dh});
}

Rect GlobalToLocalRect(GrafPtr port, const Rect &r)
{
    const int32_t dh = port->portBits.bounds.left, dv = port->portBits.bounds.top;
    return Narrow({r.top + dv, r.left + dh, r.bottom + dv, r.right + dh});
}

// Takes the window out before re-inserting it, so the list never holds a duplicate. (WindowPtr)-1
// means front, and null or a non-window means back. Every nextWindow link is then rebuilt from
// list order.
void PlaceInList(WindowPeek w, WindowPtr behind)
{
    auto &list = M().list;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (behind == reinterpret_cast<WindowPtr>(-1)) {
        list.insert(list.begin(), w);
    } else if (!behind || !IsWindow(behind)) {
        list.push_back(w);
    } else {
        auto it = std::find(list.begin(), list.end(), Peek(behind));
        list.insert(it == list.end() ? list.end() : it + 1, w);
    }
    for (size_t i = 0; i < list.size(); ++i) list[i]->nextWindow = i + 1 < list.size() ? list[i + 1] : nullptr;
}

// Copies the length byte and the characters into a new handle. A null title yields an empty
// string. The length byte caps it at 255 characters.
StringHandle NewTitle(ConstStr255Param title)
{
    const size_t n = title ? title[0] : 0;
    Handle h = NewHandle(Size(n + 1));
    if (!h) return nullptr;
    (*h)[0] = char(n);
    if (n) std::memcpy(*h + 1, title + 1, n);
    return reinterpret_cast<StringHandle>(h);
}

// The backing store spans the whole screen, using screenBits.bounds right and bottom, each at
// least 1. The window is built hidden and shown at the end, so that ShowWindow does the
// invalidation and the activate event.
WindowPtr MakeWindow(void *storage, const Rect *bounds, ConstStr255Param title, Boolean visible, int16_t procID,
                     WindowPtr behind, Boolean goAway, intptr_t refCon)
{
    if (!bounds) return nullptr;
    const Rect screen = ::qd.screenBits.bounds;
    const int32_t sw = std::max<int32_t>(1, screen.right), sh = std::max<int32_t>(1, screen.bottom);
    WindowPeek w = static_cast<WindowPeek>(storage);
    bool owns = false;
    if (!w) {
        w = reinterpret_cast<WindowPeek>(NewPtrClear(sizeof(WindowRecord)));
        if (!w) return nullptr;
        owns = true;
    } else {
        // Caller storage is zeroed first, so no stale field survives into the new record.
        std::memset(w, 0, sizeof(WindowRecord));
    }
    auto *h = new (std::nothrow) WindowHost;
    if (!h) {
        if (owns) DisposePtr(reinterpret_cast<Ptr>(w));
        return nullptr;
    }
    try {
        // A failed store allocation undoes the host and any record memory allocated here, and
        // returns null.
        h->store.assign(size_t(sw) * size_t(sh) * 4, 0xFF);
    } catch (const std::bad_alloc &) {
        delete h;
        if (owns) DisposePtr(reinterpret_cast<Ptr>(w));
        return nullptr;
    }
    h->storeWidth = sw;
    h->storeHeight = sh;
    h->content = *bounds;
    h->ownsRecord = owns;

    // The caller's current port is saved and put back after the port setup, so creating a window
    // leaves it unchanged.
    GrafPtr saved = ::qd.thePort;
    OpenCPort(&w->port);
    w->hostData = h;
    // The content's size, with its origin at local (0,0).
    w->port.portRect = Rect{0, 0, int16_t(RectHeight(*bounds)), int16_t(RectWidth(*bounds))};
    w->windowKind = userKind;
    w->visible = 0;
    w->goAwayFlag = goAway;
    w->procID = procID;
    w->refCon = refCon;
    w->strucRgn = NewRgn();
    w->contRgn = NewRgn();
    w->updateRgn = NewRgn();
    w->titleHandle = NewTitle(title);
    if (w->titleHandle) w->titleWidth = StringWidth(reinterpret_cast<ConstStr255Param>(*w->titleHandle));
    // Needs hostData and portRect already set, because it reads both.
    ApplyPortMap(w);
    FillStore(*h, *bounds, 0xFF);
    UpdateRegions(w);
    ::qd.thePort = saved;
    PlaceInList(w, behind);
    // visible was set to 0 above, so ShowWindow does not return early.
    if (visible) ShowWindow(&w->port);
    return &w->port;
}

// Reads big-endian fields. Bounds are at bytes 0–7, procID at 8, visible at 10, goAway at 12,
// refCon at 14–17, and the title length byte at 18 followed by its characters. A refCon of halves
// 0x0001 and 0x0002 gives 65538. A title cut short by the resource's end is left empty.
WindowPtr WindowFromResource(int16_t id, void *storage, WindowPtr behind)
{
    Handle res = GetResource(FourCC("WIND"), id);
    if (!res || !*res || GetHandleSize(res) < 19) return nullptr;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*res);
    const Size size = GetHandleSize(res);
    auto s16 = [p](int at) { return int16_t((p[at] << 8) | p[at + 1]); };
    Rect bounds{s16(0), s16(2), s16(4), s16(6)};
    const int16_t procID = s16(8);
    const bool visible = s16(10) != 0, goAway = s16(12) != 0;
    const intptr_t refCon = int32_t((uint32_t(uint16_t(s16(14))) << 16) | uint16_t(s16(16)));
    Str255 title{};
    const size_t n = p[18];
    if (Size(19 + n) <= size) std::memcpy(title, p + 18, n + 1);
    return MakeWindow(storage, &bounds, title, visible, procID, behind, goAway, refCon);
}

}  // namespace

// hostData is null once CloseWindow has run, so callers check IsWindow first.
WindowHost *Host(WindowPtr window) { return static_cast<WindowHost *>(Peek(window)->hostData); }

// Linear search by address. A closed window is out of the list and fails, which is why nearly
// every entry point begins with this check.
bool IsWindow(GrafPtr port)
{
    if (!port) return false;
    const auto &list = M().list;
    return std::find(list.begin(), list.end(), Peek(port)) != list.end();
}

std::vector<WindowPtr> WindowList()
{
    std::vector<WindowPtr> out;
    for (WindowPeek w : M().list) out.push_back(&w->port);
    return out;
}

// Only the three dialog-box ids lack a title bar. Any other id, unknown ones included, has one.
bool HasTitleBar(WindowPtr window)
{
    const int16_t id = Peek(window)->procID;
    return id != dBoxProc && id != plainDBoxProc && id != altDBoxProc;
}

Rect ContentRect(WindowPtr window) { return Host(window)->content; }

// For content {100,50,300,250}: documentProc gives {81,49,301,251}, with the top at the title bar.
// dBoxProc gives {96,46,304,254}. altDBoxProc gives {99,49,303,253}, with 2 extra pixels at bottom
// and right.
Rect StructureRect(WindowPtr window)
{
    const Rect c = Host(window)->content;
    const int16_t id = Peek(window)->procID;
    const int f = FrameWidth(id);
    R32 r{c.top - f, c.left - f, c.bottom + f, c.right + f};
    if (HasTitleBar(window)) r.top = c.top - kTitleBarHeight;
    if (id == altDBoxProc) {
        r.bottom += 2;
        r.right += 2;
    }
    return Narrow(r);
}

// 19 pixels tall, ending at the content top and reaching 1 pixel past each side of the content.
Rect TitleBarRect(WindowPtr window)
{
    if (!HasTitleBar(window)) return Rect{0, 0, 0, 0};
    const Rect c = Host(window)->content;
    return Narrow({int32_t(c.top) - kTitleBarHeight, int32_t(c.left) - 1, c.top, int32_t(c.right) + 1});
}

// Each hand-out bumps the counter, and BeginUpdate resets it. On the ninth hand-out in a row
// without a BeginUpdate, the window's update region is cleared and the search moves on to the next
// window.
WindowPtr NextWindowToUpdate(bool giving)
{
    for (WindowPeek w : M().list) {
        if (!w->visible || EmptyR(RgnRect(w->updateRgn))) continue;
        WindowHost &h = *Host(&w->port);
        if (!giving) return &w->port;
        if (++h.unservedUpdates > 8) {
            SetRgnRect(w->updateRgn, Rect{0, 0, 0, 0});
            h.unservedUpdates = 0;
            continue;
        }
        return &w->port;
    }
    return nullptr;
}

// Converted to the window's local coordinates through the port map.
Rect UpdateRect(WindowPtr window)
{
    if (!IsWindow(window)) return Rect{0, 0, 0, 0};
    const Rect g = RgnRect(Peek(window)->updateRgn);
    return EmptyR(g) ? Rect{0, 0, 0, 0} : GlobalToLocalRect(window, g);
}

void SetDescription(WindowPtr window, const std::string &description)
{
    if (IsWindow(window)) Host(window)->description = description;
}

// Falls back in order: the set description, then the title, then "a window".
std::string Describe(WindowPtr window)
{
    if (!IsWindow(window)) return "no window";
    const WindowHost &h = *Host(window);
    if (!h.description.empty()) return h.description;
    std::string title;
    if (Peek(window)->titleHandle) title = PStrToString(reinterpret_cast<ConstStr255Param>(*Peek(window)->titleHandle));
    return title.empty() ? "a window" : "window '" + title + "'";
}

// A hook already present is not added again, so it runs once per disposal.
void AddDisposeHook(DisposeHook hook)
{
    auto &hooks = M().hooks;
    if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

// Kinds of 16 or above are neither counted nor reported, and read as 0.
int HostEventCount(uint16_t what) { return what < 16 ? M().hostEvents[what] : 0; }
void ResetHostEventCounts() { std::fill(std::begin(M().hostEvents), std::end(M().hostEvents), 0); }
void CountHostEvent(uint16_t what)
{
    if (what < 16) ++M().hostEvents[what];
}

// Pixels of the content that lie outside the store stay white (255). The store's first byte of
// each pixel is skipped. width and height are set even when an empty content makes it return
// false.
bool ReadContentRGB(WindowPtr window, std::vector<uint8_t> &rgb, int &width, int &height)
{
    if (!IsWindow(window)) return false;
    WindowHost &h = *Host(window);
    const Rect c = h.content;
    width = RectWidth(c);
    height = RectHeight(c);
    if (width <= 0 || height <= 0) return false;
    rgb.assign(size_t(width) * size_t(height) * 3, 255);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t gy = c.top + y;
        if (gy < 0 || gy >= h.storeHeight) continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t gx = c.left + x;
            if (gx < 0 || gx >= h.storeWidth) continue;
            const uint8_t *p = StorePixel(h, gx, gy);
            uint8_t *o = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            o[0] = p[1];
            o[1] = p[2];
            o[2] = p[3];
        }
    }
    return true;
}

}  // namespace ridedu::windows

using namespace ridedu::windows;

extern "C" {

// Same path as NewCWindow: every window gets the same 32-bit port.
WindowPtr NewWindow(void *storage, const Rect *boundsRect, ConstStr255Param title, Boolean visible, int16_t procID,
                    WindowPtr behind, Boolean goAwayFlag, intptr_t refCon)
{
    return MakeWindow(storage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon);
}

WindowPtr NewCWindow(void *storage, const Rect *boundsRect, ConstStr255Param title, Boolean visible, int16_t procID,
                     WindowPtr behind, Boolean goAwayFlag, intptr_t refCon)
{
    return MakeWindow(storage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon);
}

WindowPtr GetNewWindow(int16_t windowID, void *storage, WindowPtr behind)
{
    return WindowFromResource(windowID, storage, behind);
}

WindowPtr GetNewCWindow(int16_t windowID, void *storage, WindowPtr behind)
{
    return WindowFromResource(windowID, storage, behind);
}

// Hooks run while the window is still intact. Then its controls go, it leaves the list, its events
// are forgotten and its handles and port are freed. FrontChanged then activates the new front
// window. The record memory itself stays.
void CloseWindow(WindowPtr window)
{
    if (!IsWindow(window)) return;
    WindowPeek w = Peek(window);
    // Iterates over a copy, so a hook that adds hooks cannot disturb the loop.
    for (DisposeHook hook : std::vector<DisposeHook>(M().hooks)) hook(window);
    KillControls(window);
    const bool wasFront = window == M().front;
    auto &list = M().list;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    for (size_t i = 0; i < list.size(); ++i) list[i]->nextWindow = i + 1 < list.size() ? list[i + 1] : nullptr;
    ridedu::events::ForgetWindow(window);
    // Cleared so that FrontChanged posts no deactivate for the window being closed.
    if (wasFront) M().front = nullptr;
    WindowHost *h = Host(window);
    if (w->titleHandle) DisposeHandle(reinterpret_cast<Handle>(w->titleHandle));
    if (h->aux) DisposeHandle(reinterpret_cast<Handle>(h->aux));
    DisposeRgn(w->strucRgn);
    DisposeRgn(w->contRgn);
    DisposeRgn(w->updateRgn);
    ClosePort(window);
    // Fields are nulled so the stale record holds no dangling handles.
    w->hostData = nullptr;
    w->titleHandle = nullptr;
    w->strucRgn = w->contRgn = w->updateRgn = nullptr;
    delete h;
    FrontChanged();
    ridedu::events::Source().ScreenChanged();
}

// ownsRecord is read before CloseWindow deletes the host.
void DisposeWindow(WindowPtr window)
{
    if (!IsWindow(window)) return;
    const bool owns = Host(window)->ownsRecord;
    CloseWindow(window);
    if (owns) DisposePtr(reinterpret_cast<Ptr>(window));
}

// The whole content is invalidated, so the window gets an update event once shown.
void ShowWindow(WindowPtr window)
{
    if (!IsWindow(window)) return;
    WindowPeek w = Peek(window);
    if (w->visible) return;
    w->visible = 1;
    InvalGlobal(w, Host(window)->content);
    FrontChanged();
    ridedu::events::Source().ScreenChanged();
}

// The update region is kept. NextWindowToUpdate skips hidden windows until they are shown again.
void HideWindow(WindowPtr window)
{
    if (!IsWindow(window)) return;
    WindowPeek w = Peek(window);
    if (!w->visible) return;
    w->visible = 0;
    FrontChanged();
    ridedu::events::Source().ScreenChanged();
}

void ShowHide(WindowPtr window, Boolean showFlag)
{
    if (showFlag)
        ShowWindow(window);
    else
        HideWindow(window);
}

void SelectWindow(WindowPtr window)
{
    if (!IsWindow(window)) return;
    PlaceInList(Peek(window), reinterpret_cast<WindowPtr>(-1));
    FrontChanged();
    ridedu::events::Source().ScreenChanged();
}

void BringToFront(WindowPtr window)
{
    if (!IsWindow(window)) return;
    PlaceInList(Peek(window), reinterpret_cast<WindowPtr>(-1));
    FrontChanged();
    ridedu::events::Source().ScreenChanged();
}

// A null or non-window behindWindow sends the window to the back.
void SendBehind(WindowPtr window, WindowPtr behindWindow)
{
    if (!IsWindow(window) || window == behindWindow) return;
    PlaceInList(Peek(window), behindWindow);
    FrontChanged();
    ridedu::events::Source().ScreenChanged();
}

// Sets the flag only and posts no activate events. FrontChanged overwrites it when the front
// window next changes.
void HiliteWindow(WindowPtr window, Boolean fHilite)
{
    if (IsWindow(window)) Peek(window)->hilited = fHilite ? 1 : 0;
}

WindowPtr FrontWindow() { return ComputeFront(); }

// Pixels are moved within the store rather than redrawn. With a 640×480 store and content
// {100,100,200,200} moved to left 600, dh is 500, so dst is {100,600,200,640}. That is copied from
// columns 100–140 and needs no invalidation.
void MoveWindow(WindowPtr window, int16_t hGlobal, int16_t vGlobal, Boolean front)
{
    if (!IsWindow(window)) return;
    WindowPeek w = Peek(window);
    WindowHost &h = *Host(window);
    const Rect old = h.content;
    const int32_t dh = int32_t(hGlobal) - old.left, dv = int32_t(vGlobal) - old.top;
    if (dh || dv) {
        const Rect moved = Narrow({vGlobal, hGlobal, int32_t(vGlobal) + RectHeight(old),
                                   int32_t(hGlobal) + RectWidth(old)});
        const Rect store{0, 0, int16_t(h.storeHeight), int16_t(h.storeWidth)};
        // Pixels that stay inside the store move with the window; the rest
        // must be drawn again.
        const Rect keep = Sect(moved, Rect{C16(store.top + dv), C16(store.left + dh), C16(store.bottom + dv),
                                           C16(store.right + dh)});
        const Rect dst = Sect(keep, store);
        if (!EmptyR(dst)) {
            const size_t bytes = size_t(dst.right - dst.left) * 4;
            auto copyRow = [&](int32_t y) {
                std::memmove(StorePixel(h, dst.left, y), StorePixel(h, dst.left - dh, y - dv), bytes);
            };
            // When moving down, the bottom rows are copied first, so source rows are read before
            // they are overwritten. memmove covers overlap within a row.
            if (dv > 0)
                for (int32_t y = dst.bottom - 1; y >= dst.top; --y) copyRow(y);
            else
                for (int32_t y = dst.top; y < dst.bottom; ++y) copyRow(y);
        }
        // The update region moves with the content.
        Rect upd = RgnRect(w->updateRgn);
        // The update region is shifted by the same delta, so it still covers the same part of the
        // content.
        if (!EmptyR(upd)) upd = Narrow({upd.top + dv, upd.left + dh, upd.bottom + dv, upd.right + dh});
        h.content = moved;
        SetRgnRect(w->updateRgn, upd);
        // The whole content is invalidated if some of its on-store part was not copied, or if the
        // old content was not wholly inside the store, because its off-store pixels were never
        // kept.
        if (!(dst == Sect(moved, store)) || !(Sect(old, store) == old)) InvalGlobal(w, moved);
        ApplyPortMap(w);
        UpdateRegions(w);
    }
    // With front set, the window is selected even when it did not move.
    if (front) SelectWindow(window);
    ridedu::events::Source().ScreenChanged();
}

// The top-left corner stays put. Old content {100,100,200,200} sized to 150×80 becomes
// {100,100,180,250}. The right strip {100,200,180,250} is cleared and the bottom strip is empty.
// Shrinking makes both strips empty.
void SizeWindow(WindowPtr window, int16_t width, int16_t height, Boolean fUpdate)
{
    if (!IsWindow(window) || width <= 0 || height <= 0) return;
    WindowPeek w = Peek(window);
    WindowHost &h = *Host(window);
    const Rect old = h.content;
    h.content = Narrow({old.top, old.left, int32_t(old.top) + height, int32_t(old.left) + width});
    w->port.portRect.right = C16(int32_t(w->port.portRect.left) + width);
    w->port.portRect.bottom = C16(int32_t(w->port.portRect.top) + height);
    // What the window gained starts white.
    const Rect gainedRight = Narrow({h.content.top, old.right, h.content.bottom, h.content.right});
    const Rect gainedBottom = Narrow({old.bottom, h.content.left, h.content.bottom, h.content.right});
    FillStore(h, gainedRight, 0xFF);
    FillStore(h, gainedBottom, 0xFF);
    if (fUpdate) {
        InvalGlobal(w, gainedRight);
        InvalGlobal(w, gainedBottom);
    }
    // Any part of the update region that fell outside the smaller content is dropped.
    SetRgnRect(w->updateRgn, Sect(RgnRect(w->updateRgn), h.content));
    ApplyPortMap(w);
    UpdateRegions(w);
    ridedu::events::Source().ScreenChanged();
}

// Blocks until the button is released, then moves once by the clamped final delta. Nothing moves
// while the mouse is held. With the command key down, the window's place in the list is not
// changed.
void DragWindow(WindowPtr window, Point startPt, const Rect *boundsRect)
{
    if (!IsWindow(window)) return;
    if (!(ridedu::events::CurrentModifiers() & cmdKey)) SelectWindow(window);
    Rect limit = boundsRect ? *boundsRect : (**GetGrayRgn()).rgnBBox;
    Point p = ridedu::events::MousePosition();
    while (WaitMouseUp()) p = ridedu::events::MousePosition();
    p = ridedu::events::MousePosition();
    // The mouse is held inside the limit's last pixel. With a limit of {20,0,480,640}, a release
    // at v=5 counts as v=20.
    p.h = std::clamp(p.h, limit.left, int16_t(std::max(limit.left, int16_t(limit.right - 1))));
    p.v = std::clamp(p.v, limit.top, int16_t(std::max(limit.top, int16_t(limit.bottom - 1))));
    const int32_t dh = int32_t(p.h) - startPt.h, dv = int32_t(p.v) - startPt.v;
    // No movement means no MoveWindow call and no screen change.
    if (!dh && !dv) return;
    const Rect c = Host(window)->content;
    MoveWindow(window, C16(c.left + dh), C16(c.top + dv), 0);
}

// The first visible window, front to back, whose content or structure box holds the point wins.
// The go-away box is 11×11, starting 8 pixels in and 4 down from the title bar. The menu bar is
// tested only when no window matched, so a window over the menu bar takes the point.
int16_t FindWindow(Point thePoint, WindowPtr *theWindow)
{
    if (theWindow) *theWindow = nullptr;
    const Rect screen = ::qd.screenBits.bounds;
    for (WindowPeek w : M().list) {
        if (!w->visible) continue;
        WindowPtr wp = &w->port;
        if (!PtInRect(thePoint, &Host(wp)->content) && !PtInRect(thePoint, &(**w->strucRgn).rgnBBox)) continue;
        if (theWindow) *theWindow = wp;
        if (PtInRect(thePoint, &Host(wp)->content)) return inContent;
        const Rect title = TitleBarRect(wp);
        if (PtInRect(thePoint, &title)) {
            const Rect goAway{int16_t(title.top + 4), int16_t(title.left + 8), int16_t(title.top + 15),
                              int16_t(title.left + 19)};
            if (w->goAwayFlag && PtInRect(thePoint, &goAway)) return inGoAway;
            return inDrag;
        }
        // A point in the frame but outside the title bar counts as content.
        return inContent;
    }
    if (thePoint.v >= screen.top && thePoint.v < screen.top + kMenuBarHeight && thePoint.h >= screen.left &&
        thePoint.h < screen.right)
        return inMenuBar;
    return inDesk;
}

// Only the release point decides. It must fall in this window's go-away box, with this being the
// frontmost window there. The start point is ignored.
Boolean TrackGoAway(WindowPtr window, Point)
{
    if (!IsWindow(window)) return 0;
    while (WaitMouseUp()) {
    }
    Point p = ridedu::events::MousePosition();
    WindowPtr hit = nullptr;
    return FindWindow(p, &hit) == inGoAway && hit == window ? 1 : 0;
}

// The new title is built before the old one is freed, so a failed allocation keeps the old title.
// The width is measured with the window's port current.
void SetWTitle(WindowPtr window, ConstStr255Param title)
{
    if (!IsWindow(window)) return;
    WindowPeek w = Peek(window);
    StringHandle t = NewTitle(title);
    if (!t) return;
    if (w->titleHandle) DisposeHandle(reinterpret_cast<Handle>(w->titleHandle));
    w->titleHandle = t;
    GrafPtr saved = ::qd.thePort;
    SetPort(window);
    w->titleWidth = StringWidth(reinterpret_cast<ConstStr255Param>(*t));
    ::qd.thePort = saved;
    ridedu::events::Source().ScreenChanged();
}

void GetWTitle(WindowPtr window, Str255 title)
{
    // Zeroed first, so a non-window or untitled window yields an empty string.
    if (!title) return;
    title[0] = 0;
    if (IsWindow(window) && Peek(window)->titleHandle)
        PStrCopy(title, reinterpret_cast<ConstStr255Param>(*Peek(window)->titleHandle));
}

intptr_t GetWRefCon(WindowPtr window) { return IsWindow(window) ? Peek(window)->refCon : 0; }

void SetWRefCon(WindowPtr window, intptr_t data)
{
    if (IsWindow(window)) Peek(window)->refCon = data;
}

// Created zeroed on first request, with awOwner set. CloseWindow frees it. If the handle cannot be
// made, the function returns 0 with a null handle.
Boolean GetAuxWin(WindowPtr window, AuxWinHandle *awHndl)
{
    if (awHndl) *awHndl = nullptr;
    if (!IsWindow(window)) return 0;
    WindowHost &h = *Host(window);
    if (!h.aux) {
        h.aux = reinterpret_cast<AuxWinHandle>(NewHandleClear(sizeof(AuxWinRec)));
        if (!h.aux) return 0;
        (**h.aux).awOwner = window;
    }
    if (awHndl) *awHndl = h.aux;
    return 1;
}

// Identity, since WindowPtr and GrafPtr are the same type.
GrafPtr GetWindowPort(WindowPtr window) { return window; }

// The current port must be a window. Otherwise the call is ignored.
void InvalRect(const Rect *badRect)
{
    GrafPtr port = ::qd.thePort;
    if (!badRect || !IsWindow(port)) return;
    InvalGlobal(Peek(port), LocalToGlobalRect(port, *badRect));
}

void InvalRgn(RgnHandle badRgn)
{
    // Only the region's bounding box is used.
    if (badRgn && *badRgn) InvalRect(&(**badRgn).rgnBBox);
}

// Rectangles only: the update area shrinks when the valid rectangle covers
// it whole or along a full side.
void ValidRect(const Rect *goodRect)
{
    GrafPtr port = ::qd.thePort;
    if (!goodRect || !IsWindow(port)) return;
    WindowPeek w = Peek(port);
    Rect u = RgnRect(w->updateRgn);
    const Rect g = LocalToGlobalRect(port, *goodRect);
    if (EmptyR(u) || EmptyR(g)) return;
    // With u={100,100,200,200}, g={90,90,150,250} spans u's width and its top, so u becomes
    // {150,100,200,200}. A g covering only the middle strip leaves u unchanged.
    if (g.left <= u.left && g.right >= u.right) {
        if (g.top <= u.top && g.bottom >= u.bottom) u = Rect{0, 0, 0, 0};
        else if (g.top <= u.top && g.bottom > u.top) u.top = g.bottom;
        else if (g.bottom >= u.bottom && g.top < u.bottom) u.bottom = g.top;
    } else if (g.top <= u.top && g.bottom >= u.bottom) {
        if (g.left <= u.left && g.right > u.left) u.left = g.right;
        else if (g.right >= u.right && g.left < u.right) u.right = g.left;
    }
    SetRgnRect(w->updateRgn, EmptyR(u) ? Rect{0, 0, 0, 0} : u);
}

void ValidRgn(RgnHandle goodRgn)
{
    // The whole bounding box is validated, even where the region is smaller.
    if (goodRgn && *goodRgn) ValidRect(&(**goodRgn).rgnBBox);
}

// The invalid area is read before the update region is cleared, and the visRgn is limited to it.
// Anything invalidated during drawing therefore survives for the next update. ApplyPortMap keeps
// this limit while inUpdate is set.
void BeginUpdate(WindowPtr window)
{
    if (!IsWindow(window)) return;
    WindowPeek w = Peek(window);
    WindowHost &h = *Host(window);
    const Rect local = UpdateRect(window);
    h.savedVis = RgnRect(window->visRgn);
    h.inUpdate = true;
    h.unservedUpdates = 0;
    SetRgnRect(window->visRgn, Sect(h.savedVis, local));
    SetRgnRect(w->updateRgn, Rect{0, 0, 0, 0});
}

void EndUpdate(WindowPtr window)
{
    if (!IsWindow(window)) return;
    WindowHost &h = *Host(window);
    // Calls with no BeginUpdate before them do nothing.
    if (!h.inUpdate) return;
    h.inUpdate = false;
    SetRgnRect(window->visRgn, h.savedVis);
    // Tells the screen composer that the store's pixels may have changed.
    ridedu::events::Source().ScreenChanged();
}

// Recomputed on every call from screenBits, so screen changes are followed. Each call returns the
// same handle: a 640×480 screen gives {20,0,480,640}.
RgnHandle GetGrayRgn()
{
    Manager &m = M();
    if (!m.grayRgn) {
        m.grayRgn = NewRgn();
        // The layer's own: kept for the life of the process.
        if (!m.grayRgn) return nullptr;
    }
    Rect desk = ::qd.screenBits.bounds;
    desk.top = int16_t(desk.top + kMenuBarHeight);
    RectRgn(m.grayRgn, &desk);
    return m.grayRgn;
}

// Draws nothing.
void DrawGrowIcon(WindowPtr) {}

}  // extern "C"
