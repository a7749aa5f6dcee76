// A second client of the X server that sends the screen window the events a
// person's mouse and keyboard would make. Names no X type, so that tests
// with Toolbox headers can use it.
#pragma once

#include <cstdint>
#include <string>

namespace x11test {

// Connects to `display`; false with a message when it cannot.
bool Connect(const std::string &display, std::string &error);
// Events for the top-level window titled "plughost" (window coordinates).
// `modifiers` are ridedu::x11::kMod* bits held at the time.
bool Button(bool down, int x, int y, uint16_t modifiers = 0);
bool Motion(int x, int y);
// A key by its X name ("Return", "KP_Enter", "a", "period" ...), pressed
// and released.
bool Key(const std::string &keysymName, uint16_t modifiers = 0);
// Runs xdotool on the display (real pointer and keyboard input through the
// XTEST extension); false when it fails or is not installed.
bool Xdotool(const std::string &arguments);
// What a window manager sends when the person closes the window.
bool AskToClose();
// Waits until the server has handled everything sent.
void Sync();

}  // namespace x11test
