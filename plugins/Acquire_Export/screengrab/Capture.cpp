// The capture window and its input. Where the server names a PseudoColor
// visual in a pop-up or overlay plane, the window is an application shell
// "capture" in that visual over the whole screen, and its events come
// through Xt to the shell's handler. Elsewhere (Xvfb and the usual Linux
// servers) it is an override-redirect InputOnly window of the screen's
// size: it draws nothing, so the screen stays visible through it as
// through the overlay, and this module's loop hands its events to the same
// handler. Either way the window holds a keyboard grab while the capture
// runs.
//
// Button 1 drags out a new rectangle from the press point, drawn on the
// root (XOR red, with an equivalence white frame around it, both self-
// inverse so a second drawing erases them); button 2 moves the window,
// never above or left of the screen; the release of button 3 confirms.
// Escape cancels, the arrow keys move the window a pixel; an unmap, a
// destruction or WM_DELETE_WINDOW ends the capture without an image.
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ReadDisplay.h"
#include "ScreenGrab.h"
#include "SgVisual.h"
#include "ridedu/x11/X11Natives.h"

namespace screengrab {

namespace {

constexpr unsigned long kReadHints = 0xFEFF8002;
constexpr long kInputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            Button1MotionMask | Button2MotionMask | StructureNotifyMask;

enum Corner { topLeft, topRight, bottomLeft, bottomRight };

struct State {
    Display *d = nullptr;
    int screen = 0;
    Window root = None;
    XtAppContext app = nullptr;
    Window win = None;
    Widget shell = nullptr;
    bool inputOnly = true;
    Colormap colormap = None;
    bool ownColormap = false;
    // The loop's end.
    bool done = false, confirmed = false, windowGone = false;
    Rectangle rect;
    // The last press: the pointer's root position and the window's origin.
    int pressX = 0, pressY = 0, originX = 0, originY = 0;
    // The pending move.
    int moveX = 0, moveY = 0;
    XtWorkProcId moveProc = 0;
    // The band drawn on the root, from the press point to (bandX, bandY).
    bool banding = false;
    int bandX = 0, bandY = 0;
    Cursor current = None, camera = None, watch = None, fleur = None, corners[4] = {None, None, None, None};
    GC xorGC = nullptr, eqvGC = nullptr;
    unsigned long allocated[2] = {0, 0};
    int allocatedCount = 0;
    Atom wmDelete = None;
};
State g;

// ---- Cursors and contexts ----

// The camera: a body with a lens and a viewfinder, red on black, its hot
// spot in the lens.
Cursor CameraCursor(XColor &red, XColor &black)
{
    unsigned char bits[32 * 4] = {}, mask[32 * 4] = {};
    auto inBody = [](int x, int y) {
        return (x >= 3 && x <= 28 && y >= 10 && y <= 25) || (x >= 11 && x <= 20 && y >= 6 && y <= 9) ||
               (x >= 23 && x <= 26 && y >= 8 && y <= 9);
    };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const double r = std::hypot(x - 16, y - 16);
            const bool ring = r >= 3.5 && r <= 5.5;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) near = inBody(x + dx, y + dy);
            const int byte = y * 4 + x / 8, bit = 1 << (x % 8);
            if (inBody(x, y) && !ring) bits[byte] |= uint8_t(bit);
            if (near) mask[byte] |= uint8_t(bit);
        }
    Pixmap src = XCreateBitmapFromData(g.d, g.root, reinterpret_cast<char *>(bits), 32, 32);
    Pixmap msk = XCreateBitmapFromData(g.d, g.root, reinterpret_cast<char *>(mask), 32, 32);
    Cursor c = XCreatePixmapCursor(g.d, src, msk, &red, &black, 16, 16);
    XFreePixmap(g.d, src);
    XFreePixmap(g.d, msk);
    return c;
}

Cursor FontCursor(unsigned shape, XColor &red, XColor &black)
{
    Cursor c = XCreateFontCursor(g.d, shape);
    XRecolorCursor(g.d, c, &red, &black);
    return c;
}

// A colour of the root's colormap by name; black or white when the map
// has no room.
unsigned long Pixel(const char *name, unsigned long fallback)
{
    XColor screenDef, exact;
    if (!XAllocNamedColor(g.d, DefaultColormap(g.d, g.screen), name, &screenDef, &exact)) return fallback;
    g.allocated[g.allocatedCount++] = screenDef.pixel;
    return screenDef.pixel;
}

void MakeTools()
{
    XColor red{}, black{}, white{};
    const Colormap map = DefaultColormap(g.d, g.screen);
    XParseColor(g.d, map, "red", &red);
    XParseColor(g.d, map, "black", &black);
    XParseColor(g.d, map, "white", &white);
    g.camera = CameraCursor(red, black);
    g.watch = FontCursor(XC_watch, red, black);
    g.fleur = FontCursor(XC_fleur, red, black);
    g.corners[topLeft] = FontCursor(XC_top_left_corner, red, black);
    g.corners[topRight] = FontCursor(XC_top_right_corner, red, black);
    g.corners[bottomLeft] = FontCursor(XC_bottom_left_corner, red, black);
    g.corners[bottomRight] = FontCursor(XC_bottom_right_corner, red, black);

    XGCValues v{};
    v.subwindow_mode = IncludeInferiors;
    v.function = GXxor;
    v.foreground = Pixel("red", WhitePixel(g.d, g.screen));
    g.xorGC = XCreateGC(g.d, g.root, GCFunction | GCForeground | GCSubwindowMode, &v);
    v.function = GXequiv;
    v.foreground = Pixel("white", WhitePixel(g.d, g.screen));
    g.eqvGC = XCreateGC(g.d, g.root, GCFunction | GCForeground | GCSubwindowMode, &v);
}

void FreeTools()
{
    for (Cursor *c : {&g.camera, &g.watch, &g.fleur, &g.corners[0], &g.corners[1], &g.corners[2], &g.corners[3]})
        if (*c != None) XFreeCursor(g.d, *c), *c = None;
    if (g.xorGC) XFreeGC(g.d, g.xorGC);
    if (g.eqvGC) XFreeGC(g.d, g.eqvGC);
    g.xorGC = g.eqvGC = nullptr;
    if (g.allocatedCount) XFreeColors(g.d, DefaultColormap(g.d, g.screen), g.allocated, g.allocatedCount, 0);
    g.allocatedCount = 0;
}

void SetCursor(Cursor c)
{
    if (g.windowGone || c == None) return;
    g.current = c;
    XDefineCursor(g.d, g.win, c);
}

// ---- The band ----

void DrawBand(int x2, int y2)
{
    const int l = std::min(g.pressX, x2), t = std::min(g.pressY, y2);
    const unsigned w = unsigned(std::abs(x2 - g.pressX)), h = unsigned(std::abs(y2 - g.pressY));
    XDrawRectangle(g.d, g.root, g.xorGC, l, t, w, h);
    XDrawRectangle(g.d, g.root, g.eqvGC, l - 1, t - 1, w + 2, h + 2);
}

void EraseBand()
{
    if (!g.banding) return;
    DrawBand(g.bandX, g.bandY);
    g.banding = false;
}

Corner Quadrant(int x, int y)
{
    const bool left = x < g.pressX, up = y < g.pressY;
    return up ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
}

// ---- The window ----

// The window's origin on the root and its size.
Rectangle WindowRect()
{
    Rectangle r;
    if (g.windowGone) return g.rect;
    Window root, child;
    int x, y;
    unsigned w, h, border, depth;
    XGetGeometry(g.d, g.win, &root, &x, &y, &w, &h, &border, &depth);
    XTranslateCoordinates(g.d, g.win, g.root, 0, 0, &r.x, &r.y, &child);
    r.width = int(w);
    r.height = int(h);
    return r;
}

Boolean MoveWork(XtPointer)
{
    g.moveProc = 0;
    if (!g.windowGone) XMoveWindow(g.d, g.win, g.moveX, g.moveY);
    return True;
}

void End(bool confirmed)
{
    EraseBand();
    g.confirmed = confirmed;
    g.done = true;
}

void Confirm()
{
    g.rect = WindowRect();
    SetCursor(g.watch);
    XUnmapWindow(g.d, g.win);
    XSync(g.d, False);
    End(true);
}

void Handle(XEvent &ev)
{
    if (g.done) return;
    switch (ev.type) {
    case ButtonPress:
        XRaiseWindow(g.d, g.win);
        g.pressX = ev.xbutton.x_root;
        g.pressY = ev.xbutton.y_root;
        g.originX = ev.xbutton.x_root - ev.xbutton.x;
        g.originY = ev.xbutton.y_root - ev.xbutton.y;
        if (ev.xbutton.button == Button1) SetCursor(g.corners[bottomRight]);
        if (ev.xbutton.button == Button2) SetCursor(g.fleur);
        break;
    case MotionNotify: {
        // Only the latest position counts.
        while (XCheckTypedWindowEvent(g.d, g.win, MotionNotify, &ev)) {
        }
        const int x = ev.xmotion.x_root, y = ev.xmotion.y_root;
        if (ev.xmotion.state & Button1Mask) {
            EraseBand();
            DrawBand(x, y);
            g.banding = true;
            g.bandX = x;
            g.bandY = y;
            const Cursor c = g.corners[Quadrant(x, y)];
            if (c != g.current) SetCursor(c);
        } else if (ev.xmotion.state & Button2Mask) {
            g.moveX = std::max(0, g.originX + x - g.pressX);
            g.moveY = std::max(0, g.originY + y - g.pressY);
            if (!g.moveProc) g.moveProc = XtAppAddWorkProc(g.app, MoveWork, nullptr);
        }
        break;
    }
    case ButtonRelease:
        if (ev.xbutton.button == Button3) {
            Confirm();
            break;
        }
        if (ev.xbutton.button == Button1 && g.banding) {
            EraseBand();
            const int x = ev.xbutton.x_root, y = ev.xbutton.y_root;
            const int dx = x - g.pressX, dy = y - g.pressY;
            // A band with an empty side leaves the window as it was: X
            // refuses a window of no width or height.
            if (dx != 0 && dy != 0)
                XMoveResizeWindow(g.d, g.win, std::min(g.pressX, x), std::min(g.pressY, y), unsigned(std::abs(dx)),
                                  unsigned(std::abs(dy)));
        }
        SetCursor(g.camera);
        break;
    case KeyRelease: {
        const KeySym k = XLookupKeysym(&ev.xkey, 0);
        if (k == XK_Escape) {
            End(false);
            break;
        }
        int dx = 0, dy = 0;
        if (k == XK_Left) dx = -1;
        if (k == XK_Right) dx = 1;
        if (k == XK_Up) dy = -1;
        if (k == XK_Down) dy = 1;
        if (dx || dy) {
            const Rectangle r = WindowRect();
            XMoveWindow(g.d, g.win, r.x + dx, r.y + dy);
        }
        break;
    }
    case UnmapNotify:
        End(false);
        break;
    case DestroyNotify:
        g.windowGone = true;
        End(false);
        break;
    case ClientMessage:
        if (ev.xclient.format == 32 && Atom(ev.xclient.data.l[0]) == g.wmDelete) End(false);
        break;
    default:
        break;
    }
}

void ShellInput(Widget, XtPointer, XEvent *ev, Boolean *) { Handle(*ev); }
void ShellClosed(Widget, XtPointer, XtPointer) { End(false); }
void ShellDestroyed(Widget, XtPointer, XtPointer)
{
    g.windowGone = true;
    g.shell = nullptr;
    End(false);
}

void GrabKeyboard()
{
    for (int i = 0; i < 100; ++i) {
        if (XGrabKeyboard(g.d, g.win, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) return;
        XSync(g.d, False);
        struct timespec t {0, 10 * 1000 * 1000};
        nanosleep(&t, nullptr);
    }
}

// The InputOnly window over the whole screen.
void MakeInputOnlyWindow(int w, int h)
{
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.event_mask = kInputMask;
    a.cursor = g.camera;
    g.win = XCreateWindow(g.d, g.root, 0, 0, unsigned(w), unsigned(h), 0, 0, InputOnly, CopyFromParent,
                          CWOverrideRedirect | CWEventMask | CWCursor, &a);
    XClassHint hint{const_cast<char *>("capture"), const_cast<char *>("Capture")};
    XSetClassHint(g.d, g.win, &hint);
    XStoreName(g.d, g.win, "capture");
    XSetWMProtocols(g.d, g.win, &g.wmDelete, 1);
    g.current = g.camera;
    XMapRaised(g.d, g.win);
}

// The application shell in the overlay visual.
void MakeShell(const SG_VisualInfo &v, int w, int h)
{
    g.colormap = SG_getDefaultColormap(g.d, g.screen, v.info.visual);
    g.ownColormap = g.colormap != None && g.colormap != DefaultColormap(g.d, g.screen);
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", w, h, 0, 0);
    const XtArgVal background = v.transparentType == 1 ? XtArgVal(v.transparentValue) : 0;
    g.shell = XtVaAppCreateShell("capture", "Capture", applicationShellWidgetClass, g.d, XtNvisual,
                                 XtArgVal(v.info.visual), XtNdepth, XtArgVal(v.info.depth), XtNcolormap,
                                 XtArgVal(g.colormap), XtNgeometry, XtArgVal(geometry), XtNwidth, XtArgVal(w),
                                 XtNheight, XtArgVal(h), XtNx, XtArgVal(0), XtNy, XtArgVal(0), XtNborderWidth,
                                 XtArgVal(0), XtNborderColor, XtArgVal(0), XtNbackground, background,
                                 XmNdeleteResponse, XtArgVal(XmDO_NOTHING), static_cast<void *>(nullptr));
    XtAddEventHandler(g.shell, kInputMask, False, ShellInput, nullptr);
    XtAddCallback(g.shell, XtNdestroyCallback, ShellDestroyed, nullptr);
    XmAddWMProtocolCallback(g.shell, g.wmDelete, ShellClosed, nullptr);
    XtRealizeWidget(g.shell);
    g.win = XtWindow(g.shell);
    SetCursor(g.camera);
    XtMapWidget(g.shell);
}

void TearDown()
{
    if (g.moveProc) XtRemoveWorkProc(g.moveProc);
    g.moveProc = 0;
    XUngrabKeyboard(g.d, CurrentTime);
    if (g.shell) {
        XtRemoveCallback(g.shell, XtNdestroyCallback, ShellDestroyed, nullptr);
        XtRemoveEventHandler(g.shell, kInputMask, False, ShellInput, nullptr);
        XtDestroyWidget(g.shell);
        g.shell = nullptr;
    } else if (!g.windowGone && g.win != None) {
        XDestroyWindow(g.d, g.win);
    }
    g.win = None;
    if (g.ownColormap) XFreeColormap(g.d, g.colormap);
    g.colormap = None;
    g.ownColormap = false;
    FreeTools();
    XSync(g.d, False);
}

}  // namespace

// The display a person sees: the one $PLUGHOST_DISPLAY names, else
// $DISPLAY. The host's display is used only when it is that one: a run's
// private server has nobody in front of it.
Display *PersonsDisplay()
{
    const char *named = std::getenv("PLUGHOST_DISPLAY");
    if (!named || !*named) named = std::getenv("DISPLAY");
    if (!named || !*named) return nullptr;
    Display *d = ql_ridedu_get_display();
    if (!d || std::strcmp(DisplayString(d), named) != 0) return nullptr;
    return d;
}

Rectangle ClipToScreen(Rectangle r, int w, int h)
{
    const long x0 = std::max<long>(0, r.x), y0 = std::max<long>(0, r.y);
    const long x1 = std::min<long>(w, long(r.x) + r.width), y1 = std::min<long>(h, long(r.y) + r.height);
    if (x1 <= x0 || y1 <= y0) return Rectangle{int(x0), int(y0), 0, 0};
    return Rectangle{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

Outcome RunCapture(Display *display, XImage **image, Rectangle *rect)
{
    *image = nullptr;
    g = State{};
    g.d = display;
    g.screen = DefaultScreen(display);
    g.root = RootWindow(display, g.screen);
    g.app = ql_ridedu_get_app_context();
    if (!g.app) return Outcome::failed;
    g.wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const int w = DisplayWidth(display, g.screen), h = DisplayHeight(display, g.screen);

    // A PseudoColor visual in the pop-up plane, else in the overlay plane;
    // without either, the InputOnly window.
    const std::vector<SG_VisualInfo> visuals = SG_listVisuals(display, g.screen);
    const SG_VisualInfo *overlay = SG_findVisual(visuals, PseudoColor, "POPUP", 0, true);
    if (!overlay) overlay = SG_findVisual(visuals, PseudoColor, "OVERLAY", 0, true);

    MakeTools();
    if (overlay) {
        g.inputOnly = false;
        MakeShell(*overlay, w, h);
    } else {
        MakeInputOnlyWindow(w, h);
    }
    XSync(display, False);
    GrabKeyboard();

    while (!g.done) {
        XEvent ev;
        XtAppNextEvent(g.app, &ev);
        if (g.inputOnly && ev.xany.window == g.win) Handle(ev);
        else ql_ridedu_dispatch_event(&ev);
    }

    if (g.confirmed) {
        XSync(display, False);
        *rect = g.rect;
        // The window may have been moved past the screen's edges: only the
        // part on the screen can be read.
        const Rectangle on = ClipToScreen(g.rect, w, h);
        if (on.width > 0 && on.height > 0) {
            unsigned long hints = 0;
            *image = XReadDisplay(display, g.root, on.x, on.y, unsigned(on.width), unsigned(on.height), kReadHints,
                                  &hints);
            if (*image) (*image)->depth = 24;
        }
    }
    TearDown();
    return g.confirmed ? Outcome::captured : Outcome::cancelled;
}

}  // namespace screengrab
