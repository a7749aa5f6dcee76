// The test client: XSendEvent to the window titled "plughost".
#include "X11TestInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "ridedu/x11/X11Display.h"

namespace x11test {

namespace {

// One connection shared by every sender below. It stays null until Connect succeeds, and while it
// is null Button, Motion, Key and AskToClose all return false.
Display *&D()
{
    static Display *d = nullptr;
    return d;
}

// The display name given to Connect. Only Xdotool reads it, to set DISPLAY for its child process.
std::string &Name()
{
    static std::string name;
    return name;
}

// Searches only the root's direct children, so the target must be a top-level window. Returns the
// first one titled exactly "plughost", or 0 when there is none or no connection. It is looked up
// again on every send, so a window made after Connect is still found.
Window Find()
{
    Display *d = D();
    if (!d) return 0;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::strcmp(name, "plughost") == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Maps kMod* bits to X state bits, with Command sent as Mod1. For example, kModShift | kModCommand
// gives ShiftMask | Mod1Mask.
unsigned State(uint16_t m)
{
    unsigned s = 0;
    if (m & ridedu::x11::kModShift) s |= ShiftMask;
    if (m & ridedu::x11::kModControl) s |= ControlMask;
    if (m & ridedu::x11::kModCommand) s |= Mod1Mask;
    return s;
}

// Addresses the event to the found window and sends it with propagate off. XFlush only pushes the
// request out; Sync is what waits for the server. Returns false when no window is found or
// XSendEvent fails.
bool Send(XEvent &ev, long mask)
{
    Display *d = D();
    const Window w = Find();
    if (!w) return false;
    ev.xany.display = d;
    ev.xany.window = w;
    const bool sent = XSendEvent(d, w, False, mask, &ev) != 0;
    XFlush(d);
    return sent;
}

}  // namespace

bool Connect(const std::string &display, std::string &error)
{
    if (D()) return true;
    Name() = display;
    D() = XOpenDisplay(display.c_str());
    if (!D()) error = "cannot connect to " + display;
    return D() != nullptr;
}

bool Button(bool down, int x, int y, uint16_t modifiers)
{
    XEvent ev{};
    ev.type = down ? ButtonPress : ButtonRelease;
    ev.xbutton.button = Button1;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.same_screen = True;
    // A release carries Button1Mask because an X button event's state describes the buttons as
    // they were just before the event.
    ev.xbutton.state = State(modifiers) | (down ? 0 : Button1Mask);
    return Send(ev, down ? ButtonPressMask : ButtonReleaseMask);
}

bool Motion(int x, int y)
{
    XEvent ev{};
    ev.type = MotionNotify;
    ev.xmotion.x = x;
    ev.xmotion.y = y;
    ev.xmotion.same_screen = True;
    return Send(ev, PointerMotionMask);
}

bool Key(const std::string &keysymName, uint16_t modifiers)
{
    Display *d = D();
    if (!d) return false;
    const KeySym sym = XStringToKeysym(keysymName.c_str());
    // An unknown keysym name, or one with no keycode in the server's map, returns false before
    // anything is sent.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    XEvent ev{};
    ev.xkey.keycode = code;
    ev.xkey.state = State(modifiers);
    ev.xkey.same_screen = True;
    ev.type = KeyPress;
    // The release is sent only if the press went out, with the same keycode and state.
    if (!Send(ev, KeyPressMask)) return false;
    ev.type = KeyRelease;
    return Send(ev, KeyReleaseMask);
}

bool Xdotool(const std::string &arguments)
{
    // The name is placed inside single quotes in a shell command, so a name holding a quote is
    // refused. An empty name means Connect never ran.
    if (Name().empty() || Name().find('\'') != std::string::npos) return false;
    // timeout bounds the run to ten seconds and the output is discarded. std::system returns 0
    // only when the command exits with status 0, so a missing xdotool gives false.
    const std::string command = "DISPLAY='" + Name() + "' timeout 10 xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool AskToClose()
{
    Display *d = D();
    if (!d) return false;
    XEvent ev{};
    ev.type = ClientMessage;
    // The WM_PROTOCOLS / WM_DELETE_WINDOW client message, with format 32 and the atom in the first
    // long. With NoEventMask, XSendEvent delivers it to the client that created the window.
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    return Send(ev, NoEventMask);
}

void Sync()
{
    if (D()) XSync(D(), False);
}

}  // namespace x11test
