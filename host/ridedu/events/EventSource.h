// Host side of the Event Manager: where input comes from, the input state
// (mouse, button, keys) that sources write, and the run's stop state.
// Not for modules.
//
// An event source is asked for input only when the Event Manager has
// nothing to give: no queued event of the kinds asked for, no activate
// event and no window waiting for an update. It answers by moving the
// mouse, pressing or releasing the button or keys and queueing events
// through the functions below. Two kinds are planned: the script (headless
// runs and tests, ScriptSource.h) and a window on an X display that shows
// the composed screen (Screen.h) and turns its input into events.
//
// A run stops when its source cannot go on (a script that failed, or
// ended while a dialog waited for input). The modal loops then end their
// dialogs with the cancel item, so that modules clean up as they do for a
// person who cancels; the host reports StopMessage() instead of a plain
// cancellation. A module that keeps asking for events after that gets null
// events for a while and then the exception RunAbandoned, which its entry
// turns into an error: a stopped run never hangs.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "ridedu/events/Events.h"

struct MenuInfo;
typedef MenuInfo **MenuHandle;

namespace ridedu::events {

class EventSource {
public:
    virtual ~EventSource() = default;

    // Nothing is waiting: add input now, or nothing. An interactive source
    // may wait up to `sleepTicks` for some.
    virtual void Pump(uint32_t sleepTicks) = 0;

    // Button, StillDown or WaitMouseUp while the button is down: one step
    // of the press. Move the mouse if it moved; call ReleaseButton when the
    // press ends. Returns whether the button is still down.
    virtual bool StepPress() = 0;

    // A pop-up menu opens at `where` (global) with item `current` under the
    // mouse. Returns the item chosen, or 0 for none. The press that opened
    // it ends here (the source releases the button).
    virtual int16_t ChoosePopUpItem(MenuHandle menu, Point where, int16_t current) = 0;

    // Whether a person watches (the caret then blinks). A script does not.
    virtual bool Interactive() const { return false; }

    // The screen's contents changed: a display redraws.
    virtual void ScreenChanged() {}

    // Whether an alert is answered without being shown: with its default
    // button, its text told on standard error (a run without a script,
    // where a module's warning about a damaged file must not stop it).
    virtual bool AnswersAlertsAlone() const { return false; }
};

// Installs a source and starts a new run: the queue, the input state, the
// stop state and the answers below are cleared. Null installs the default,
// an empty script.
void SetEventSource(std::shared_ptr<EventSource> source);
EventSource &Source();
std::shared_ptr<EventSource> SourcePointer();

// Input state, in global coordinates.
Point MousePosition();
void MoveMouse(Point global);
bool ButtonIsDown();
// Presses the button at the mouse position and queues the mouseDown.
void PressButton();
// Releases it and queues the mouseUp.
void ReleaseButton();
void SetKeyDown(uint8_t keyCode, bool down);
bool KeyIsDown(uint8_t keyCode);
// Modifier bits of the keys held (shift, command, option, control, caps
// lock) and btnState.
uint16_t CurrentModifiers();
// Queues a keyDown with the given modifiers added to those held.
bool PostKey(uint8_t charCode, uint8_t keyCode, uint16_t extraModifiers);
// Queues any event; false when the queue is full.
bool QueueEvent(const EventRecord &event);
size_t QueuedEventCount();

// Activate and update events. The Window Manager posts an activate event
// for each change of the front window and forgets a window's events when
// it goes away.
void PostActivate(void *window, bool active);
void ForgetWindow(void *window);

// Stopping a run (see the top of this file).
void StopRun(const std::string &message);
bool RunStopped();
std::string StopMessage();
class RunAbandoned : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Fetches allowed after a stop before RunAbandoned is thrown.
constexpr int kFetchesAfterStop = 2000;

// Answers for the host's nested dialogs that a source gives ahead of time:
// a file for the next file dialog (Standard File), a colour for the next
// colour picker. First in, first out.
void PushFileAnswer(const std::string &path);
bool HasFileAnswer();
bool TakeFileAnswer(std::string &path);
void PushColorAnswer(const RGBColor &color);
bool HasColorAnswer();
bool TakeColorAnswer(RGBColor &color);

// The largest number of queued events.
constexpr size_t kQueueCapacity = 4096;

}  // namespace ridedu::events
