// The process's one connection to an X server: an Xt application context,
// its display and an unrealised application shell, shared by the window
// that shows the Toolbox screen (X11Source.h) and by the modules that build
// their own dialogs with Xt (X11Natives.h). Not for modules.
//
// This header names no X type and no Toolbox type: the X headers and the
// Toolbox headers declare clashing names (Boolean, Cursor), so the code
// that calls X lives in files that include no Toolbox header, and the
// Toolbox side talks to it through what is declared here.
//
// The session starts once per process, on one of two servers:
// - the display a person looks at ($DISPLAY), when an interactive window
//   asks for it first (OpenUserDisplay);
// - otherwise a private virtual frame-buffer server (Xvfb) that the process
//   starts on a free display number the first time a module asks for the
//   display, and stops when it exits. A headless run never touches the
//   user's display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridedu::x11 {

// Opens $DISPLAY (or `name` when it is not empty) as the session's display.
// False with a message ("cannot open the X display ...") when there is no
// server, or when the session already runs on the private server and
// `name` does not name that one.
bool OpenUserDisplay(const std::string &name, std::string &error);

// Starts the session when it has not started (on a private server). False
// with a message when no server could be started.
bool EnsureSession(std::string &error);
// Ends the session (its windows, the application context and display, the
// private server), so that the next one may start on another server.
// For tests; a run keeps one session for its life.
void CloseSession();
bool SessionOpen();
// The display's name (":0", ":57" ...), empty before the session starts.
std::string DisplayName();
// Whether the session runs on the private server this process started.
bool OnPrivateServer();
// How long to wait for a private server to be ready, in milliseconds.
constexpr int kServerStartTimeoutMs = 15000;

// Modifier keys as the Toolbox counts them. Alt and Meta are Command;
// Super, Mode_switch and ISO_Level3_Shift (AltGr) are Option.
enum : uint16_t {
    kModShift = 1,
    kModControl = 2,
    kModCommand = 4,
    kModOption = 8,
    kModCapsLock = 16,
};

// Input from the screen window, in the order it came.
struct Input {
    enum class Kind { buttonDown, buttonUp, motion, key, close };
    Kind kind = Kind::motion;
    int32_t x = 0, y = 0;       // pointer, in screen (global) coordinates
    uint16_t modifiers = 0;     // kMod* held after this input
    uint32_t time = 0;          // the server's time stamp, milliseconds
    // Keys. keyCode 0xFF: a character key whose key code the Toolbox side
    // finds from `baseChar` (the character of the key without modifiers).
    bool down = false;
    bool repeat = false;        // a key held down repeats
    bool modifierKey = false;   // Shift, Control, Alt ...: no character
    bool hasChar = false;       // charCode is meaningful (a keyDown to post)
    uint8_t charCode = 0, keyCode = 0xFF, baseChar = 0;
};

// The window that shows the screen: one top-level window of the screen's
// size, titled `title`, that the window manager may place; WM_DELETE_WINDOW
// becomes an Input of kind close. False with a message when the display
// cannot show 24-bit colour.
bool CreateScreenWindow(int32_t width, int32_t height, const std::string &title, std::string &error);
bool HasScreenWindow();
void DestroyScreenWindow();

// Shows rows of R, G, B bytes (width x height, the window's size). Only
// the rows that changed since the last call are sent.
void ShowScreen(const std::vector<uint8_t> &rgb, int32_t width, int32_t height);

// Reads what the server has sent (waiting up to `timeoutMs` when nothing
// is there): events of the screen window become Inputs, the rest goes to
// Xt. True when an Input is waiting.
bool WaitForInput(int timeoutMs);
bool TakeInput(Input &input);
// Whether button 1 is down now, and where the pointer is (screen window
// coordinates); false when the server cannot tell.
bool QueryPointer(bool &buttonDown, int32_t &x, int32_t &y);

// Called after the screen window was exposed (while a module's own Xt
// loop runs, say), to bring the picture up to date.
using RefreshHandler = void (*)(void *context);
void SetRefreshHandler(RefreshHandler handler, void *context);

// Rings the display's bell.
void Bell();
// The pointer's shape over the screen window: a 16 x 16 image and mask
// (rows of two bytes, leftmost pixel in bit 7) with its hot spot, or none.
void SetPointerShape(const uint8_t data[32], const uint8_t mask[32], int hotX, int hotY);
void HidePointer();

}  // namespace ridedu::x11
