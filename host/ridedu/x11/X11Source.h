// The interactive event source: one top-level window on the X display that
// shows the composed screen (Screen.h) and turns the person's mouse and
// keyboard into Toolbox events.
//
// - The window has the screen's size; the window manager places it. Window
//   coordinates are global coordinates.
// - The screen is recomposed within 30 ms of a change of the windows
//   (ScreenChanged) or of input, and four times a second while the host
//   waits for input (modules draw on null events); only changed rows are
//   sent.
// - Button 1 is the mouse button; StillDown and Button follow the real
//   button. Keys go through a table of key symbols to character and key
//   codes (X11Keys.cpp); Alt or Meta is Command, Super or AltGr Option.
// - Ticks come from the real clock (unless the host chose the virtual one).
// - Pop-up menus are drawn over the screen and tracked in the window: press,
//   drag and release on an item, or click to open and click an item.
// - Closing the window stops the run: the open dialog ends as if cancelled,
//   and ClosedByPerson() tells the host it was the person's choice.
// Not for modules.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "ridedu/events/EventSource.h"
#include "ridedu/x11/X11Display.h"

namespace ridedu::x11 {

// A point of the window (x, y) as a global Point.
inline Point GlobalPoint(int32_t x, int32_t y)
{
    return Point{int16_t(std::clamp<int32_t>(y, -32768, 32767)), int16_t(std::clamp<int32_t>(x, -32768, 32767))};
}

class X11Source : public events::EventSource {
public:
    // Opens the display ($DISPLAY when `display` is empty) and the window.
    // Null with a message ("cannot open the X display ...") on failure.
    static std::shared_ptr<X11Source> Open(const std::string &display, const std::string &title, std::string &error);
    ~X11Source() override;

    void Pump(uint32_t sleepTicks) override;
    bool StepPress() override;
    int16_t ChoosePopUpItem(MenuHandle menu, Point where, int16_t current) override;
    bool Interactive() const override { return true; }
    void ScreenChanged() override { changed_ = true; }

    // The person closed the window.
    bool ClosedByPerson() const { return closed_; }
    // Composes the screen and shows it now.
    void Refresh();
    // The same, except while a pop-up menu shows over the screen.
    void RefreshUnlessMenuShows();

    // The message of the stop that closing the window makes.
    static const char *const kClosedMessage;

private:
    X11Source() = default;
    // Recomposes when the screen may have changed and the last picture is
    // old enough; returns how long until the next one is due (ms).
    int RefreshIfDue();
    void Apply(const Input &input);
    void SyncModifiers(uint16_t modifiers);
    void SyncPointerAndBell();

    bool changed_ = true;      // windows changed or input came since the last picture
    bool closed_ = false;
    bool menuShows_ = false;
    uint64_t lastComposeMs_ = 0;
    uint32_t cursorChanges_ = ~0u;
    int beeps_ = 0;
};

}  // namespace ridedu::x11
