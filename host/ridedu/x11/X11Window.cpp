// The window that shows the Toolbox screen: a fixed-size top-level window
// with a 24-bit TrueColor visual, the picture kept in an XImage (exposures
// are redrawn from it), its events turned into Inputs, and the pointer's
// shape.
#include <X11/Xatom.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "ridedu/x11/X11Internal.h"

namespace ridedu::x11 {

namespace {

int Shift(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

uint16_t ModifiersOf(unsigned state)
{
    const Session &s = S();
    uint16_t m = 0;
    if (state & ShiftMask) m |= kModShift;
    if (state & ControlMask) m |= kModControl;
    if (state & LockMask) m |= kModCapsLock;
    if (state & s.commandMask) m |= kModCommand;
    if (state & s.optionMask) m |= kModOption;
    return m;
}

void Push(const Input &input)
{
    Session &s = S();
    // Only the latest of several pointer motions in a row matters.
    if (input.kind == Input::Kind::motion && !s.inputs.empty() && s.inputs.back().kind == Input::Kind::motion) {
        s.inputs.back() = input;
        return;
    }
    s.inputs.push_back(input);
}

// Copies the rows from top up to but not including bottom, at full width, from the kept XImage to
// the window. It does nothing for an empty range, such as top = height and bottom = 0, which
// ShowScreen passes when no row changed.
void PutRows(int32_t top, int32_t bottom)
{
    Session &s = S();
    if (!s.window || !s.image || bottom <= top) return;
    XPutImage(s.display, s.window, s.gc, s.image, 0, top, 0, top, unsigned(s.width), unsigned(bottom - top));
}

// code is the low byte of the X keycode and indexes keyDown and keyBase. keyDown holds the keyCode
// reported when that key went down, with 0xFF meaning it is not down, and keyBase holds the
// baseChar reported then. A release reports those stored values, so it matches its press even if
// the keyboard mapping or modifiers changed in between.
void KeyInput(XKeyEvent &event, bool down)
{
    Session &s = S();
    KeyMeaning meaning;
    const unsigned code = event.keycode & 0xFF;
    const bool known = MeaningOfKey(event, meaning);
    if (!down) {
        // The key goes up as it went down, whatever the modifiers are now.
        if (s.keyDown[code] == 0xFF && !known) return;
        Input in;
        in.kind = Input::Kind::key;
        in.x = event.x;
        in.y = event.y;
        in.time = uint32_t(event.time);
        in.down = false;
        in.modifierKey = meaning.modifierKey;
        // A key recorded as down takes its keyCode and baseChar from the press; an unrecorded but
        // known key falls back to the current meaning.
        in.keyCode = s.keyDown[code] != 0xFF ? s.keyDown[code] : meaning.keyCode;
        in.baseChar = s.keyDown[code] != 0xFF ? s.keyBase[code] : meaning.baseChar;
        in.modifiers = ModifiersOf(event.state);
        // event.state holds the modifiers from before this event, so a released Shift, Control or
        // similar key would still show as held. Its own modifier is removed here. Caps Lock keeps
        // whatever the lock state says.
        if (meaning.modifierKey && meaning.modifier != kModCapsLock)
            in.modifiers = uint16_t(in.modifiers & ~meaning.modifier);
        s.keyDown[code] = 0xFF;
        Push(in);
        return;
    }
    if (!known) return;
    Input in;
    in.kind = Input::Kind::key;
    in.x = event.x;
    in.y = event.y;
    in.time = uint32_t(event.time);
    in.down = true;
    // A second press with no release in between is marked as a repeat.
    in.repeat = s.keyDown[code] != 0xFF;
    in.modifierKey = meaning.modifierKey;
    in.hasChar = meaning.hasChar;
    in.charCode = meaning.charCode;
    in.keyCode = meaning.keyCode;
    in.baseChar = meaning.baseChar;
    in.modifiers = ModifiersOf(event.state);
    if (meaning.modifierKey) {
        // Caps Lock locks: it counts as held while the lock is on.
        if (meaning.modifier == kModCapsLock) {
            // event.state is read from before the press. A clear lock bit therefore means this
            // press turns the lock on; a set bit means this press turns it off.
            const bool locked = (event.state & LockMask) == 0;
            in.modifiers = uint16_t(locked ? in.modifiers | kModCapsLock : in.modifiers & ~kModCapsLock);
        } else {
            in.modifiers |= meaning.modifier;
        }
    }
    // The press is recorded so that its release, or ReleaseAllKeys, can report the same keyCode
    // and baseChar.
    s.keyDown[code] = meaning.keyCode;
    s.keyBase[code] = meaning.baseChar;
    Push(in);
}

// Keys let go while another window had the keyboard would stay down.
void ReleaseAllKeys()
{
    Session &s = S();
    // Queues one key-up for each key recorded as down, then marks it up. Position, time and
    // modifiers are left at their defaults.
    for (size_t code = 0; code < s.keyDown.size(); ++code) {
        if (s.keyDown[code] == 0xFF) continue;
        Input in;
        in.kind = Input::Kind::key;
        in.down = false;
        in.keyCode = s.keyDown[code];
        in.baseChar = s.keyBase[code];
        s.keyDown[code] = 0xFF;
        Push(in);
    }
}

}  // namespace

// Several checks run before anything is made: a display must exist, both sides must be 1 to 8192,
// and there must be a 24-bit TrueColor visual whose pixels are stored in 32 bits. ShowScreen
// writes 4-byte pixels, so that last check is required. A window that already exists is kept, and
// true is returned without applying the new size or title.
bool CreateScreenWindow(int32_t width, int32_t height, const std::string &title, std::string &error)
{
    Session &s = S();
    if (!s.display) {
        error = "there is no X display";
        return false;
    }
    if (s.window) return true;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        error = "the screen is too large for a window";
        return false;
    }
    const int screen = DefaultScreen(s.display);
    XVisualInfo info{};
    if (!XMatchVisualInfo(s.display, screen, 24, TrueColor, &info)) {
        error = "the X display " + s.name + " offers no 24-bit TrueColor visual";
        return false;
    }
    // Scans every pixmap format the server lists for depth 24 stored at 32 bits per pixel.
    int formats = 0;
    bool thirtyTwo = false;
    if (XPixmapFormatValues *f = XListPixmapFormats(s.display, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == 24 && f[i].bits_per_pixel == 32) thirtyTwo = true;
        XFree(f);
    }
    if (!thirtyTwo) {
        error = "the X display " + s.name + " does not keep 24-bit pixels in 32 bits";
        return false;
    }
    // Marks every key as up for the new window.
    s.keyDown.fill(0xFF);
    s.visual = info.visual;
    // The shift is the lowest set bit of each channel mask. For example, a red_mask of 0xFF0000
    // gives 16. ShowScreen uses these shifts to place each byte.
    s.redShift = Shift(info.red_mask);
    s.greenShift = Shift(info.green_mask);
    s.blueShift = Shift(info.blue_mask);
    const Window root = RootWindow(s.display, screen);
    // The window uses a visual that need not be the screen's default, so it needs its own colormap
    // made for that visual.
    s.colormap = XCreateColormap(s.display, root, info.visual, AllocNone);
    XSetWindowAttributes a{};
    a.colormap = s.colormap;
    a.background_pixel = 0;
    a.border_pixel = 0;
    // StructureNotifyMask delivers the DestroyNotify and FocusChangeMask delivers the FocusOut
    // that HandleScreenEvent handles.
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    s.window = XCreateWindow(s.display, root, 0, 0, unsigned(width), unsigned(height), 0, 24, InputOutput,
                             info.visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &a);
    s.width = width;
    s.height = height;

    // Minimum and maximum size are set equal, so a window manager that honours them keeps the
    // window at the screen's size.
    XSizeHints *size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = width;
    size->min_height = size->max_height = height;
    XWMHints *wm = XAllocWMHints();
    wm->flags = InputHint | StateHint;
    wm->input = True;
    wm->initial_state = NormalState;
    XClassHint *cls = XAllocClassHint();
    cls->res_name = const_cast<char *>("plughost");
    cls->res_class = const_cast<char *>("Plughost");
    // The title is copied because XStringListToTextProperty takes non-const char pointers. The
    // same text is set as both window name and icon name.
    std::string name = title;
    char *namePtr = name.data();
    XTextProperty text{};
    XStringListToTextProperty(&namePtr, 1, &text);
    XSetWMProperties(s.display, s.window, &text, &text, nullptr, 0, size, wm, cls);
    XFree(text.value);
    XFree(size);
    XFree(wm);
    XFree(cls);
    // The title in UTF-8 too, for window managers that read only that.
    const Atom utf8 = XInternAtom(s.display, "UTF8_STRING", False);
    XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title.data()), int(title.size()));
    // Registering WM_DELETE_WINDOW makes a close request arrive as a ClientMessage.
    // HandleScreenEvent turns that message into a close Input.
    s.wmProtocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
    s.wmDelete = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(s.display, s.window, &s.wmDelete, 1);

    s.gc = XCreateGC(s.display, s.window, 0, nullptr);
    // The buffer is zeroed, so the image starts black. It is owned by the XImage from here on, and
    // XDestroyImage frees it.
    char *pixels = static_cast<char *>(std::calloc(size_t(width) * size_t(height), 4));
    s.image = XCreateImage(s.display, info.visual, 24, ZPixmap, 0, pixels, unsigned(width), unsigned(height), 32,
                           width * 4);
    if (!s.image) {
        std::free(pixels);
        DestroyScreenWindow();
        error = "cannot make an image for the X display";
        return false;
    }
    // Pixels are written as native 32-bit words; Xlib reorders them for a
    // server of the other byte order.
    s.image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    // Emptying shown makes the next ShowScreen convert and send every row.
    s.shown.clear();
    XMapRaised(s.display, s.window);
    XFlush(s.display);
    return true;
}

bool HasScreenWindow() { return S().window != 0; }

// Releases the image, GC, window, cursor and colormap, each only if present, and resets each
// handle to zero. It does nothing when there is no display. destroying is set first so that the
// DestroyNotify caused by this call is not reported as a close.
void DestroyScreenWindow()
{
    Session &s = S();
    if (!s.display) return;
    if (s.image) XDestroyImage(s.image);  // frees the pixels too
    s.image = nullptr;
    if (s.gc) XFreeGC(s.display, s.gc);
    s.gc = nullptr;
    if (s.window) {
        s.destroying = true;
        XDestroyWindow(s.display, s.window);
    }
    s.window = 0;
    if (s.pointer) XFreeCursor(s.display, s.pointer);
    s.pointer = 0;
    if (s.colormap) XFreeColormap(s.display, s.colormap);
    s.colormap = 0;
    s.shown.clear();
    XFlush(s.display);
}

// rgb must hold exactly width × height pixels of 3 bytes, row by row, matching the window's size;
// otherwise the call is ignored. Only rows that differ from the last picture shown are converted.
// One span is sent, from the first changed row through the last, unchanged rows in between
// included. For example, if rows 3 and 10 change, top is 3 and bottom is 11, so 8 rows are sent.
void ShowScreen(const std::vector<uint8_t> &rgb, int32_t width, int32_t height)
{
    Session &s = S();
    if (!s.window || !s.image || width != s.width || height != s.height ||
        rgb.size() != size_t(width) * size_t(height) * 3)
        return;
    const size_t row = size_t(width) * 3;
    // The first call after creation, or after shown was cleared, redraws every row.
    const bool all = s.shown.size() != rgb.size();
    int32_t top = height, bottom = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *src = rgb.data() + size_t(y) * row;
        if (!all && std::memcmp(src, s.shown.data() + size_t(y) * row, row) == 0) continue;
        top = std::min(top, y);
        bottom = y + 1;
        auto *dst = reinterpret_cast<uint8_t *>(s.image->data) + size_t(y) * size_t(s.image->bytes_per_line);
        for (int32_t x = 0; x < width; ++x) {
            // With shifts 16, 8 and 0, the bytes 0x12, 0x34, 0x56 become 0x123456. That value is
            // stored in native order, matching the byte_order set on the image.
            const uint32_t p = (uint32_t(src[x * 3]) << s.redShift) | (uint32_t(src[x * 3 + 1]) << s.greenShift) |
                               (uint32_t(src[x * 3 + 2]) << s.blueShift);
            std::memcpy(dst + size_t(x) * 4, &p, 4);
        }
    }
    s.shown = rgb;
    PutRows(top, bottom);
    XFlush(s.display);
}

// Handles one X event: it redraws exposures from the kept image, turns pointer, key and close
// events into Inputs queued through Push, and re-reads the keyboard mapping when it changes.
void HandleScreenEvent(XEvent &event)
{
    Session &s = S();
    switch (event.type) {
    case Expose:
        // The picture shown last covers the exposed part; after the last
        // exposure of a batch the Toolbox side may bring it up to date.
        if (s.image && !s.shown.empty())
            XPutImage(s.display, s.window, s.gc, s.image, event.xexpose.x, event.xexpose.y, event.xexpose.x,
                      event.xexpose.y, unsigned(event.xexpose.width), unsigned(event.xexpose.height));
        if (event.xexpose.count == 0 && s.refresh) s.refresh(s.refreshContext);
        break;
    case ButtonPress:
    case ButtonRelease: {
        // Only the first button produces Inputs; other buttons are dropped.
        if (event.xbutton.button != Button1) break;
        Input in;
        in.kind = event.type == ButtonPress ? Input::Kind::buttonDown : Input::Kind::buttonUp;
        in.x = event.xbutton.x;
        in.y = event.xbutton.y;
        in.time = uint32_t(event.xbutton.time);
        in.modifiers = ModifiersOf(event.xbutton.state);
        Push(in);
        break;
    }
    case MotionNotify: {
        Input in;
        in.kind = Input::Kind::motion;
        in.x = event.xmotion.x;
        in.y = event.xmotion.y;
        in.time = uint32_t(event.xmotion.time);
        in.modifiers = ModifiersOf(event.xmotion.state);
        Push(in);
        break;
    }
    case KeyPress:
    case KeyRelease:
        KeyInput(event.xkey, event.type == KeyPress);
        break;
    case FocusOut:
        // Keys released while the focus was elsewhere would never deliver their releases, so every
        // key still recorded as down is released now.
        ReleaseAllKeys();
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        // After the server's keyboard mapping changes, the keysym tables are refreshed and the
        // modifier mapping is re-read. That mapping supplies commandMask and optionMask to
        // ModifiersOf.
        ReadModifierMapping();
        break;
    case ClientMessage:
        if (event.xclient.message_type == s.wmProtocols && Atom(event.xclient.data.l[0]) == s.wmDelete) {
            Input in;
            in.kind = Input::Kind::close;
            Push(in);
        }
        break;
    case DestroyNotify:
        // A window destroyed from outside is forgotten and reported as a close. The window's own
        // DestroyScreenWindow is excluded through destroying.
        if (event.xdestroywindow.window == s.window && !s.destroying) {
            s.window = 0;
            Input in;
            in.kind = Input::Kind::close;
            Push(in);
        }
        break;
    default:
        break;
    }
}

// Returns false when there is no window or when XQueryPointer reports the pointer on another
// screen. The coordinates are relative to the window and may lie outside it.
bool QueryPointer(bool &buttonDown, int32_t &x, int32_t &y)
{
    Session &s = S();
    if (!s.window) return false;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    if (!XQueryPointer(s.display, s.window, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    buttonDown = (mask & Button1Mask) != 0;
    x = wx;
    y = wy;
    return true;
}

// Both arrays are 16 × 16 bitmaps, 2 bytes per row. Each byte's bits are reversed, so the Toolbox
// value 0x80 (leftmost pixel) becomes 0x01. Set data bits are drawn black and other masked pixels
// white. The hot spot is clamped to 0 to 15. The new cursor is defined before the old one is
// freed, and the bitmaps are freed once the cursor holds them.
void SetPointerShape(const uint8_t data[32], const uint8_t mask[32], int hotX, int hotY)
{
    Session &s = S();
    if (!s.window) return;
    // X bitmaps put the leftmost pixel in bit 0; the Toolbox's in bit 7.
    // Pixels of the image outside the mask show too (X cannot invert).
    char source[32], shape[32];
    for (int i = 0; i < 32; ++i) {
        uint8_t d = data[i], m = uint8_t(mask[i] | data[i]), rd = 0, rm = 0;
        for (int b = 0; b < 8; ++b) {
            rd = uint8_t(rd | (((d >> b) & 1) << (7 - b)));
            rm = uint8_t(rm | (((m >> b) & 1) << (7 - b)));
        }
        source[i] = char(rd);
        shape[i] = char(rm);
    }
    Pixmap src = XCreateBitmapFromData(s.display, s.window, source, 16, 16);
    Pixmap msk = XCreateBitmapFromData(s.display, s.window, shape, 16, 16);
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    const ::Cursor made = XCreatePixmapCursor(s.display, src, msk, &black, &white, unsigned(std::clamp(hotX, 0, 15)),
                                              unsigned(std::clamp(hotY, 0, 15)));
    XFreePixmap(s.display, src);
    XFreePixmap(s.display, msk);
    XDefineCursor(s.display, s.window, made);
    if (s.pointer) XFreeCursor(s.display, s.pointer);
    s.pointer = made;
    XFlush(s.display);
}

void HidePointer()
{
    // An all-zero mask makes every pixel of the cursor transparent.
    const uint8_t none[32] = {};
    SetPointerShape(none, none, 0, 0);
}

}  // namespace ridedu::x11
