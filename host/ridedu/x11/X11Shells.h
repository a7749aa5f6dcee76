// The shells a module maps on the session's display with Xt or Motif,
// worked as a person would: a click through XTEST at a widget's centre,
// the text of a text field, a list's or option menu's item, the close a
// window manager sends, and the shell's pixels. The script source drives
// them (Script.h); like X11Display.h this header names no X type and no
// Toolbox type.
//
// The front shell is the top-most viewable top-level shell of this
// process on the display (menus and the Toolbox screen window are not
// shells). Widgets are found under it by their Xt name or, failing that,
// by their label with leading blanks dropped; labels are read with Motif's
// own string conversion when the module has loaded Motif.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ridedu::x11 {

// The front shell's title (its Xt name when it has none); empty when no
// shell of this process shows.
std::string FrontShellName();

// Presses and releases button 1 at the centre of the widget or gadget
// NAME under the front shell, through XTEST.
bool ClickWidget(const std::string &name, std::string &error);
// Replaces the text of the text field (or text widget) NAME.
bool SetWidgetText(const std::string &name, const std::string &text, std::string &error);
// Picks ITEM, by its text, of the list or option menu NAME, calling the
// callbacks a person's choice would.
bool ChooseWidgetItem(const std::string &name, const std::string &item, std::string &error);
// Sends WM_DELETE_WINDOW to the front shell, as a window manager does
// when a person closes it.
bool CloseFrontShell(std::string &error);
// The front shell's window (or, with `wholeScreen`, the display's root
// window) as rows of R, G, B bytes, whatever the visual.
bool CaptureFrontShell(bool wholeScreen, std::vector<uint8_t> &rgb, int32_t &width, int32_t &height,
                       std::string &error);

// The pace of scripted steps. While a ticker is set, an Xt timer on the
// session's application context calls it whenever a module's loop waits
// in XtAppNextEvent with nothing left to dispatch (the effects of the
// previous step included), so each step acts on the state the last one
// left. Null removes it.
using ShellTicker = void (*)(void *context);
void SetShellTicker(ShellTicker ticker, void *context);
// How often the timer looks, in milliseconds.
constexpr int kShellTickMs = 4;

// Stops the module's shells: WM_DELETE_WINDOW to the front shell; when
// the module's loop still runs `kShellStopMs` later with nothing to do,
// the process prints `message` and exits with status 1 (its private
// server stopped first), so that a module that ignores the close never
// hangs a run.
void StopShells(const std::string &message);
constexpr int kShellStopMs = 3000;
// Replaces that exit (tests); null restores it.
using ShellExitHandler = void (*)(const std::string &message);
void SetShellExitHandler(ShellExitHandler handler);

}  // namespace ridedu::x11
