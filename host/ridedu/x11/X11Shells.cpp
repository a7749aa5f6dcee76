// The module's shells on the session's display: finding the front shell
// and its widgets, acting on them as a person (or a window manager) would,
// reading their pixels, and the Xt timer that paces scripted steps.
#include <X11/IntrinsicP.h>
#include <X11/CompositeP.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>

#include "ridedu/x11/X11Internal.h"
#include "ridedu/x11/X11Shells.h"

namespace ridedu::x11 {

namespace {

// Motif's routines, looked up in the library the module loaded; libridedu
// itself links no Motif. Types as Motif declares them, by their C shapes.
using XmStringT = void *;
struct Motif {
    bool looked = false;
    char *(*unparse)(XmStringT, char *, int, int, void *, unsigned, int) = nullptr;
    int (*getLtoR)(XmStringT, const char *, char **) = nullptr;
    void (*freeString)(XmStringT) = nullptr;
    void (*textFieldSet)(Widget, const char *) = nullptr;
    void (*textSet)(Widget, const char *) = nullptr;
    void (*listSelectPos)(Widget, int, ::Boolean) = nullptr;
};

// Motif's values for the calls above (Xm/Xm.h): XmCHARSET_TEXT,
// XmOUTPUT_ALL and the activate callback's reason and record.
constexpr int kCharsetText = 0;
constexpr int kOutputAll = 0;
constexpr int kReasonActivate = 10;
struct ActivateRecord {
    int reason;
    XEvent *event;
    int click_count;
};

// Returns the one shared table. `RTLD_NOLOAD` only finds a libXm the module has already loaded and
// never loads it. Until it is found, `looked` stays false and every call tries again. Once it is
// found, each symbol is looked up once, and any symbol that is missing stays null for good.
Motif &Xm()
{
    static Motif m;
    if (m.looked) return m;
    void *lib = dlopen("libXm.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return m;  // not loaded yet: look again next time
    m.looked = true;
    // Casts `dlsym`'s result to the exact pointer type of the field passed in, so one lambda
    // serves every signature.
    auto find = [&](auto &fn, const char *name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name)); };
    find(m.unparse, "XmStringUnparse");
    find(m.getLtoR, "XmStringGetLtoR");
    find(m.freeString, "XmStringFree");
    find(m.textFieldSet, "XmTextFieldSetString");
    find(m.textSet, "XmTextSetString");
    find(m.listSelectPos, "XmListSelectPos");
    return m;
}

// Prefers `XmStringUnparse` and falls back to `XmStringGetLtoR`. Returns empty for a null string,
// when neither routine was found, or when the call yields nothing. The returned C string is
// released with `XtFree` after copying.
std::string TextOf(XmStringT s)
{
    if (!s) return {};
    Motif &m = Xm();
    std::string out;
    if (m.unparse) {
        if (char *t = m.unparse(s, nullptr, kCharsetText, kCharsetText, nullptr, 0, kOutputAll)) {
            out = t;
            XtFree(t);
        }
    } else if (m.getLtoR) {
        char *t = nullptr;
        if (m.getLtoR(s, "FONTLIST_DEFAULT_TAG_STRING", &t) && t) {
            out = t;
            XtFree(t);
        }
    }
    return out;
}

// The name in the widget's class record, which the setters below compare exactly against Motif
// class names.
std::string ClassName(Widget w) { return XtClass(w)->core_class.class_name; }

// The label a person reads on a widget, leading blanks dropped.
std::string LabelOf(Widget w)
{
    // Needs `freeString` because the fetched string is freed after reading. Without Motif every
    // label is empty, so `Find` can only match Xt names. Example: "  OK" gives "OK", and a label
    // of only blanks gives "".
    if (!Xm().freeString) return {};
    XmStringT s = nullptr;
    XtVaGetValues(w, "labelString", &s, static_cast<void *>(nullptr));
    if (!s) return {};
    std::string text = TextOf(s);
    Xm().freeString(s);
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Children and pop-up children (an option menu's pull-down is a pop-up
// child of a menu shell), depth first.
void Walk(Widget w, const std::function<bool(Widget)> &visit, bool &stop)
{
    // Order is the widget itself, then its normal children, then its pop-ups. A widget being
    // destroyed is skipped with its whole subtree. A true return from `visit` sets the shared
    // `stop`, which ends every pending loop up the recursion.
    if (stop || w->core.being_destroyed) return;
    if (visit(w)) {
        stop = true;
        return;
    }
    if (XtIsComposite(w)) {
        CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children && !stop; ++i) Walk(c->composite.children[i], visit, stop);
    }
    // `popup_list` is a Core field, so objects and gadgets that are not widgets are not asked for
    // it.
    if (XtIsWidget(w))
        for (Cardinal i = 0; i < w->core.num_popups && !stop; ++i) Walk(w->core.popup_list[i], visit, stop);
}

// A viewable shell of this process at `win`, or (through a window
// manager's frames, `depth` levels down) inside it.
Widget ShellOfWindow(Display *d, Window win, int depth)
{
    // A window Xt knows returns a result at once: the widget if it is a viewable WM shell other
    // than the session's own `shell`, else null. In that case its children are never searched.
    Widget w = XtWindowToWidget(d, win);  // known to Xt: no round trip
    if (w) {
        if (!XtIsWMShell(w) || w == S().shell) return nullptr;
        XWindowAttributes a;
        return XGetWindowAttributes(d, win, &a) && a.map_state == IsViewable ? w : nullptr;
    }
    // Unknown windows, such as window manager frames, are searched down to `depth` levels, and
    // only while they are viewable.
    if (depth <= 0) return nullptr;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, win, &a) || a.map_state != IsViewable) return nullptr;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Widget found = nullptr;
    if (XQueryTree(d, win, &root, &parent, &children, &n)) {
        // `XQueryTree` lists children bottom to top, so counting down visits the top-most first
        // and stops at the first shell found.
        for (unsigned i = n; i-- > 0 && !found;) found = ShellOfWindow(d, children[i], depth - 1);
        if (children) XFree(children);
    }
    return found;
}

// Top-most first. Shells straight under the root window (no window
// manager) cost one round trip each; frames are looked into only when
// none is found there.
Widget FrontShell()
{
    Session &s = S();
    if (!s.display) return nullptr;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Widget found = nullptr;
    // Two passes over the root's children. Depth 0 tests only those windows themselves. Depth 2
    // reaches a shell two levels below a top-level window, for example root → frame → inner window
    // → shell.
    if (XQueryTree(s.display, DefaultRootWindow(s.display), &root, &parent, &children, &n)) {
        for (unsigned i = n; i-- > 0 && !found;) found = ShellOfWindow(s.display, children[i], 0);
        for (unsigned i = n; i-- > 0 && !found;) found = ShellOfWindow(s.display, children[i], 2);
        if (children) XFree(children);
    }
    return found;
}

std::string TitleOf(Widget shell)
{
    char *name = nullptr;
    std::string title;
    // Uses the window's `WM_NAME` when realized and set. Otherwise it falls back to the Xt name,
    // so the result is never empty for a named shell.
    if (XtIsRealized(shell) && XFetchName(XtDisplay(shell), XtWindow(shell), &name) && name) {
        title = name;
        XFree(name);
    }
    return title.empty() ? std::string(XtName(shell)) : title;
}

// The widget NAME under the front shell: by Xt name first, then by label.
Widget Find(const std::string &name, Widget &shell, std::string &error)
{
    shell = FrontShell();
    if (!shell) {
        error = "no shell of the module shows";
        return nullptr;
    }
    Widget byName = nullptr, byLabel = nullptr;
    bool stop = false;
    // A name match ends the walk at once. A label match is only remembered, and the walk goes on,
    // so a widget with the exact Xt name wins even when a labelled one comes earlier. The shell
    // itself is never a candidate.
    Walk(shell, [&](Widget w) {
        if (w == shell) return false;
        if (!byName && name == XtName(w)) byName = w;
        // Only rect objects are asked for `labelString`.
        if (!byLabel && XtIsRectObj(w) && LabelOf(w) == name) byLabel = w;
        return byName != nullptr;
    }, stop);
    Widget w = byName ? byName : byLabel;
    if (!w) error = "the shell '" + TitleOf(shell) + "' has no widget named or labelled '" + name + "'";
    return w;
}

bool Showing(Widget w, const Widget shell, const std::string &name, std::string &error)
{
    // Walks from the widget up to the shell. Any unmanaged rect object on the way means it is
    // hidden. Nested shells are skipped because shells are not managed by a parent. Map state is
    // not checked.
    for (Widget p = w; p && p != shell; p = XtParent(p))
        if (XtIsRectObj(p) && !XtIsManaged(p) && !XtIsShell(p)) {
            error = "'" + name + "' in the shell '" + TitleOf(shell) + "' is not shown";
            return false;
        }
    return true;
}

// State shared by the timer callback and the public setters. `timer` is nonzero exactly while a
// timeout is pending, which keeps `Arm` to one at a time. `stopping` and `deadline` come from
// `StopShells`.
struct Ticking {
    ShellTicker ticker = nullptr;
    void *context = nullptr;
    XtIntervalId timer = 0;
    bool stopping = false;
    std::string stopMessage;
    std::chrono::steady_clock::time_point deadline;
    ShellExitHandler exitHandler = nullptr;
};
// Lives until the process ends: a script source may let go of it from
// another static's destructor.
Ticking &T()
{
    // Allocated once and never deleted, so no destruction order can leave it dangling.
    static Ticking *t = new Ticking;
    return *t;
}

// Declared ahead because `OnTimer` and `Arm` call each other.
void Arm(int ms);

void ExitStuck()
{
    Ticking &t = T();
    const std::string message = t.stopMessage + " (the module went on waiting after its shell was closed)";
    // With a handler installed, `stopping` is cleared first, so the `OnTimer` check after this
    // call does not re-arm.
    if (t.exitHandler) {
        t.stopping = false;
        t.exitHandler(message);
        return;
    }
    // Otherwise every stream is flushed and the server stopped before `_exit`, which skips static
    // destructors and `atexit` handlers.
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::fflush(nullptr);
    StopServer();
    _exit(1);
}

void OnTimer(XtPointer, XtIntervalId *)
{
    Ticking &t = T();
    // Cleared first so the `Arm` calls below may add a new timeout.
    t.timer = 0;
    Session &s = S();
    if (!s.display || (!t.ticker && !t.stopping)) return;
    // What earlier steps caused is dispatched before the next one acts.
    XSync(s.display, False);
    // Events still queued after the sync: re-arm after 1 ms so Xt dispatches them first. The
    // ticker therefore only runs once the queue is empty.
    if (XPending(s.display)) {
        Arm(1);
        return;
    }
    // While stopping, the ticker is never called. Only the deadline is checked, every 5 × 4 = 20
    // ms.
    if (t.stopping) {
        if (std::chrono::steady_clock::now() >= t.deadline) ExitStuck();
        if (t.stopping) Arm(kShellTickMs * 5);
        return;
    }
    t.ticker(t.context);
    Arm(kShellTickMs);
}

void Arm(int ms)
{
    Ticking &t = T();
    Session &s = S();
    // No-op while a timeout is pending or without an application context.
    if (t.timer || !s.app) return;
    t.timer = XtAppAddTimeOut(s.app, unsigned(ms), OnTimer, nullptr);
}

// Rows of R, G, B from an image of any visual: true and direct colour by
// their masks, anything else through the colour map.
void ToRGB(Display *d, XImage *image, Visual *visual, Colormap colormap, std::vector<uint8_t> &rgb)
{
    const int w = image->width, h = image->height;
    // Row-major R, G, B, zero-filled, w × h × 3 bytes.
    rgb.assign(size_t(w) * size_t(h) * 3, 0);
    if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
        // The shift finds the mask's lowest set bit and `max` is the channel's full value.
        // Example: mask 0xF800 gives shift 11 and max 31. A value of 16 becomes 16 × 65535 / 31 =
        // 33824, and 33824 >> 8 = 132. A value of 31 becomes 255. An empty mask gives 0.
        auto channel = [](unsigned long v, unsigned long mask) {
            if (!mask) return uint8_t(0);
            int shift = 0;
            while (!((mask >> shift) & 1)) ++shift;
            const unsigned long max = mask >> shift;
            // As the server states a colour (16 bits a channel), then 8 bits.
            return uint8_t((((v & mask) >> shift) * 65535 / max) >> 8);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned long v = XGetPixel(image, x, y);
                uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
                p[0] = channel(v, visual->red_mask);
                p[1] = channel(v, visual->green_mask);
                p[2] = channel(v, visual->blue_mask);
            }
        return;
    }
    // Every distinct pixel is queried once, in a single `XQueryColors` round trip, and the answers
    // are copied back keyed by pixel.
    std::map<unsigned long, XColor> colours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) colours[XGetPixel(image, x, y)] = XColor{};
    std::vector<XColor> query;
    for (auto &[pixel, c] : colours) {
        XColor q{};
        q.pixel = pixel;
        query.push_back(q);
    }
    XQueryColors(d, colormap, query.data(), int(query.size()));
    for (const XColor &q : query) colours[q.pixel] = q;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const XColor &c = colours[XGetPixel(image, x, y)];
            uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(c.red >> 8);
            p[1] = uint8_t(c.green >> 8);
            p[2] = uint8_t(c.blue >> 8);
        }
}

}  // namespace

std::string FrontShellName()
{
    Widget shell = FrontShell();
    return shell ? TitleOf(shell) : std::string();
}

bool ClickWidget(const std::string &name, std::string &error)
{
    Widget shell = nullptr;
    Widget w = Find(name, shell, error);
    // Checks run in order: found, shown, realized rect object, sensitive, XTEST present. The first
    // failure sets `error`.
    if (!w || !Showing(w, shell, name, error)) return false;
    if (!XtIsRectObj(w) || !XtIsRealized(w)) {
        error = "'" + name + "' in the shell '" + TitleOf(shell) + "' cannot be clicked";
        return false;
    }
    if (!XtIsSensitive(w)) {
        error = "'" + name + "' in the shell '" + TitleOf(shell) + "' is insensitive";
        return false;
    }
    Display *d = XtDisplayOfObject(w);
    int event, error0, major, minor;
    if (!XTestQueryExtension(d, &event, &error0, &major, &minor)) {
        error = "the X server " + S().name + " has no XTEST extension, so clicks cannot be sent";
        return false;
    }
    // A gadget has no window: its place is in its parent's.
    int x = w->core.width / 2, y = w->core.height / 2;
    if (!XtIsWidget(w)) {
        x += w->core.x;
        y += w->core.y;
    }
    Window child;
    int rx = 0, ry = 0;
    // XTEST moves the pointer in root coordinates, so the centre is translated from the window.
    // For a gadget that window is the parent's, hence the offset above. Example: an 80 × 20 button
    // gives (40, 10) before translation.
    XTranslateCoordinates(d, XtWindowOfObject(w), DefaultRootWindow(d), x, y, &rx, &ry, &child);
    const int screen = DefaultScreen(d);
    // The motion comes first so the press and release land on the widget. Returning true only
    // means the events were flushed, not that the widget reacted.
    XTestFakeMotionEvent(d, screen, rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    return true;
}

bool SetWidgetText(const std::string &name, const std::string &text, std::string &error)
{
    Widget shell = nullptr;
    Widget w = Find(name, shell, error);
    if (!w || !Showing(w, shell, name, error)) return false;
    const std::string cls = ClassName(w);
    Motif &m = Xm();
    // Class names are matched exactly, so a subclass with another name is refused. If Motif's
    // setter was not found, the widget is refused too.
    if (cls == "XmTextField" && m.textFieldSet) {
        m.textFieldSet(w, text.c_str());
    } else if (cls == "XmText" && m.textSet) {
        m.textSet(w, text.c_str());
    } else {
        error = "'" + name + "' in the shell '" + TitleOf(shell) + "' is not a text field (it is a " + cls + ")";
        return false;
    }
    return true;
}

bool ChooseWidgetItem(const std::string &name, const std::string &item, std::string &error)
{
    Widget shell = nullptr;
    Widget w = Find(name, shell, error);
    if (!w || !Showing(w, shell, name, error)) return false;
    const std::string cls = ClassName(w);
    const std::string what = "'" + name + "' in the shell '" + TitleOf(shell) + "'";
    Motif &m = Xm();
    if (cls == "XmList" && m.listSelectPos) {
        XmStringT *items = nullptr;
        int count = 0;
        XtVaGetValues(w, "items", &items, "itemCount", &count, static_cast<void *>(nullptr));
        std::string listed;
        // Item texts are compared exactly. The error names every item seen.
        for (int i = 0; i < count; ++i) {
            const std::string text = TextOf(items[i]);
            if (text == item) {
                // `XmListSelectPos` counts from 1, so i = 0 is position 1. `True` asks it to call
                // the selection callbacks.
                m.listSelectPos(w, i + 1, True);
                return true;
            }
            listed += (i ? ", " : "") + text;
        }
        error = what + " has no item '" + item + "' (it lists " + (listed.empty() ? "nothing" : listed) + ")";
        return false;
    }
    Widget menu = nullptr;
    // An option menu is a `XmRowColumn` whose `subMenuId` names its pull-down. Its managed buttons
    // are matched by label or by Xt name.
    if (cls == "XmRowColumn") XtVaGetValues(w, "subMenuId", &menu, static_cast<void *>(nullptr));
    if (!menu || !XtIsComposite(menu)) {
        error = what + " is not a list or an option menu (it is a " + cls + ")";
        return false;
    }
    CompositeWidget c = reinterpret_cast<CompositeWidget>(menu);
    std::string listed;
    for (Cardinal i = 0; i < c->composite.num_children; ++i) {
        Widget b = c->composite.children[i];
        if (!XtIsManaged(b)) continue;
        const std::string label = LabelOf(b);
        if (label == item || item == XtName(b)) {
            if (!XtIsSensitive(b)) {
                error = "the item '" + item + "' of " + what + " is insensitive";
                return false;
            }
            // `menuHistory` is set before the callback, so the menu already shows the choice when
            // the callback runs. The record carries no event.
            XtVaSetValues(w, "menuHistory", b, static_cast<void *>(nullptr));
            ActivateRecord record{kReasonActivate, nullptr, 1};
            XtCallCallbacks(b, "activateCallback", &record);
            return true;
        }
        listed += (listed.empty() ? "" : ", ") + label;
    }
    error = what + " has no item '" + item + "' (it offers " + (listed.empty() ? "nothing" : listed) + ")";
    return false;
}

bool CloseFrontShell(std::string &error)
{
    Widget shell = FrontShell();
    if (!shell) {
        error = "no shell of the module shows";
        return false;
    }
    Display *d = XtDisplay(shell);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(shell);
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the event goes to the client that created the window. Success
    // means only that it was sent.
    XSendEvent(d, XtWindow(shell), False, NoEventMask, &ev);
    XFlush(d);
    return true;
}

bool CaptureFrontShell(bool wholeScreen, std::vector<uint8_t> &rgb, int32_t &width, int32_t &height,
                       std::string &error)
{
    Session &s = S();
    // With `wholeScreen` no shell is needed and the root window is read.
    Widget shell = wholeScreen ? nullptr : FrontShell();
    if (!s.display || (!wholeScreen && !shell)) {
        error = "no shell of the module shows";
        return false;
    }
    const Window win = wholeScreen ? DefaultRootWindow(s.display) : XtWindow(shell);
    XWindowAttributes a;
    if (!XGetWindowAttributes(s.display, win, &a)) {
        error = "the shell's window is gone";
        return false;
    }
    // Reads the whole window from (0, 0). `width` and `height` are set only on success.
    XImage *image = XGetImage(s.display, win, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) {
        error = "the X server did not give the shell's pixels";
        return false;
    }
    ToRGB(s.display, image, a.visual, a.colormap, rgb);
    width = a.width;
    height = a.height;
    XDestroyImage(image);
    return true;
}

void SetShellTicker(ShellTicker ticker, void *context)
{
    Ticking &t = T();
    // Setting a ticker again while a timeout is pending adds no second timeout. A null ticker also
    // ends a pending stop.
    t.ticker = ticker;
    t.context = context;
    if (!ticker) t.stopping = false;
    if (ticker) Arm(kShellTickMs);
}

void ForgetShellTimer()
{
    // Drops the pending timeout's id without removing it, and ends any stop, so the next `Arm`
    // adds a fresh timeout.
    T().timer = 0;
    T().stopping = false;
}

void ArmShellTimer()
{
    // Re-arms only while a ticker is set or a stop is pending.
    if (T().ticker || T().stopping) Arm(kShellTickMs);
}

void StopShells(const std::string &message)
{
    Ticking &t = T();
    std::string error;
    // A failed close is ignored: the stop and its deadline of now + 3000 ms start even with no
    // shell showing. The ticker stays set, but `OnTimer` skips it while stopping.
    CloseFrontShell(error);
    t.stopping = true;
    t.stopMessage = message;
    t.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShellStopMs);
    Arm(kShellTickMs);
}

void SetShellExitHandler(ShellExitHandler handler) { T().exitHandler = handler; }

}  // namespace ridedu::x11
