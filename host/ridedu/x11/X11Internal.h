// What the files that call X share: the session's state and the routing of
// events. Include no Toolbox header beside this one.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "ridedu/x11/X11Display.h"

namespace ridedu::x11 {

struct Session {
    XtAppContext app = nullptr;
    Display *display = nullptr;
    Widget shell = nullptr;
    std::string name;
    bool privateServer = false;
    pid_t serverPid = -1;
    bool startFailed = false;  // a private server could not be started: not tried again
    std::string failure;

    // X modifier bits that mean Command and Option on this server.
    unsigned commandMask = Mod1Mask;
    unsigned optionMask = 0;

    // The screen window.
    Window window = 0;
    bool destroying = false;
    Visual *visual = nullptr;
    Colormap colormap = 0;
    GC gc = nullptr;
    XImage *image = nullptr;
    int32_t width = 0, height = 0;
    int redShift = 16, greenShift = 8, blueShift = 0;
    std::vector<uint8_t> shown;  // the RGB rows shown, to send only what changed
    Atom wmProtocols = 0, wmDelete = 0;
    ::Cursor pointer = 0;
    std::deque<Input> inputs;
    // Keys down, by X key code: the Toolbox key code and base character
    // they were reported with (0xFF: not down).
    std::array<uint8_t, 256> keyDown{};
    std::array<uint8_t, 256> keyBase{};
    RefreshHandler refresh = nullptr;
    void *refreshContext = nullptr;
};

Session &S();

// Events of the screen window (and keyboard mapping changes) become
// Inputs; everything else goes to XtDispatchEvent.
void Route(XEvent &event);
void ReadPending();
void HandleScreenEvent(XEvent &event);
void ReadModifierMapping();
// Stops the private server now, when this process started one.
void StopServer();
// Starts the timer of scripted shell steps when a script waits for it
// (X11Shells.h); called once the session is open.
void ArmShellTimer();
// The session is closing: its timer goes with its application context.
void ForgetShellTimer();

// The Toolbox meaning of a key: a character code and key code, or a
// modifier key. False when the key means nothing to the Toolbox.
struct KeyMeaning {
    bool modifierKey = false;
    uint16_t modifier = 0;  // kMod* of a modifier key
    bool hasChar = false;
    uint8_t charCode = 0;
    uint8_t keyCode = 0xFF;  // 0xFF: from the base character
    uint8_t baseChar = 0;
};
bool MeaningOfKey(XKeyEvent &event, KeyMeaning &meaning);

}  // namespace ridedu::x11
