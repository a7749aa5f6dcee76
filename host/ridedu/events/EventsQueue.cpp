// The Event Manager: the queue, the input state, the order in which events
// are given (activate, queued input, update, then whatever the source adds,
// then null) and the press-tracking calls.
#include <cstring>
#include <deque>

#include "ridedu/events/EventSource.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/events/Script.h"
#include "ridedu/windows/Windows.h"

namespace ridedu::events {

namespace {

// A window's activate or deactivate, held apart from the queue so Find gives it before any queued
// input.
struct PendingActivate {
    void *window;
    bool active;
};

// Everything the Event Manager keeps for a run; SetEventSource resets all of it except the mouse
// position.
struct State {
    std::shared_ptr<EventSource> source;
    std::deque<EventRecord> queue;
    std::deque<PendingActivate> activates;
    Point mouse{100, 100};
    bool button = false;
    KeyMap keys{};
    bool stopped = false;
    std::string stopMessage;
    // Taking fetches made since StopRun, compared with kFetchesAfterStop.
    int fetchesAfterStop = 0;
    std::deque<std::string> fileAnswers;
    std::deque<RGBColor> colorAnswers;
};

State &S()
{
    static State s;
    return s;
}

// Kinds 16 and above never match, since a mask has only 16 bits.
bool Matches(uint16_t mask, uint16_t what) { return what < 16 && (mask & (1u << what)) != 0; }

// Stamps an event made now with the current tick, mouse and modifiers; queued events keep the
// stamps they were posted with.
void Fill(EventRecord &ev, uint16_t what, uintptr_t message)
{
    ev.what = what;
    ev.message = message;
    ev.when = TickCount();
    ev.where = S().mouse;
    ev.modifiers = CurrentModifiers();
}

// A stopped run: null events for a while, then the exception.
void CountFetchAfterStop()
{
    State &s = S();
    if (!s.stopped) return;
    // Incremented before the comparison, so with a limit of 2000 the 2001st taking fetch throws.
    if (++s.fetchesAfterStop > kFetchesAfterStop)
        throw RunAbandoned("the module kept waiting for events after the run stopped: " + s.stopMessage);
}

// One look for an event: activate, queued input, update. Removes it when
// `take` is set.
bool Find(uint16_t mask, EventRecord &ev, bool take)
{
    State &s = S();
    if (Matches(mask, activateEvt) && !s.activates.empty()) {
        const PendingActivate a = s.activates.front();
        if (take) s.activates.pop_front();
        Fill(ev, activateEvt, reinterpret_cast<uintptr_t>(a.window));
        if (a.active) ev.modifiers |= activeFlag;
        return true;
    }
    // The first queued event of a wanted kind is taken, even from the middle; earlier events of
    // other kinds stay in order.
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Matches(mask, it->what)) continue;
        ev = *it;
        if (take) s.queue.erase(it);
        return true;
    }
    if (Matches(mask, updateEvt)) {
        // Update events are never stored; the Window Manager is asked each time and consumes the
        // window's pending update only when take is set.
        if (WindowPtr w = windows::NextWindowToUpdate(take)) {
            Fill(ev, updateEvt, reinterpret_cast<uintptr_t>(w));
            return true;
        }
    }
    return false;
}

bool Fetch(uint16_t mask, EventRecord *event, bool take, uint32_t sleep)
{
    EventRecord ev{};
    // EventAvail passes take as false, so peeking never counts toward abandoning a stopped run.
    if (take) CountFetchAfterStop();
    bool found = Find(mask, ev, take);
    // The source is pumped only when nothing is waiting and the run is live; after a stop only
    // events already waiting come out, then null events.
    if (!found && !S().stopped) {
        Source().Pump(sleep);
        found = Find(mask, ev, take);
    }
    if (!found) Fill(ev, nullEvent, 0);
    if (event) *event = ev;
    return found && ev.what != nullEvent;
}

}  // namespace

void SetEventSource(std::shared_ptr<EventSource> source)
{
    State &s = S();
    // A null source becomes an empty script, so a run without one stops as soon as a dialog waits
    // for input.
    s.source = source ? std::move(source) : std::make_shared<script::ScriptSource>(std::vector<script::Step>{},
                                                                                     "the script");
    s.queue.clear();
    s.activates.clear();
    s.button = false;
    std::memset(s.keys, 0, sizeof s.keys);
    s.stopped = false;
    s.stopMessage.clear();
    s.fetchesAfterStop = 0;
    s.fileAnswers.clear();
    s.colorAnswers.clear();
}

EventSource &Source() { return *SourcePointer(); }

std::shared_ptr<EventSource> SourcePointer()
{
    // The first use installs the default source, which also resets the state.
    if (!S().source) SetEventSource(nullptr);
    return S().source;
}

Point MousePosition() { return S().mouse; }

void MoveMouse(Point global)
{
    S().mouse = global;
    ridedu::qd::RevealCursor();
}

bool ButtonIsDown() { return S().button; }

void PressButton()
{
    State &s = S();
    // Set before Fill, so the mouseDown's modifiers lack btnState (button down).
    s.button = true;
    EventRecord ev;
    Fill(ev, mouseDown, 0);
    QueueEvent(ev);
}

void ReleaseButton()
{
    State &s = S();
    // A button already up queues nothing, so no stray mouseUp.
    if (!s.button) return;
    s.button = false;
    EventRecord ev;
    Fill(ev, mouseUp, 0);
    QueueEvent(ev);
}

void SetKeyDown(uint8_t keyCode, bool down)
{
    // Key code k lives in byte k/8, bit k%8: command (0x37, 55) is byte 6, bit 7.
    uint8_t &byte = S().keys[keyCode >> 3];
    const uint8_t bit = uint8_t(1u << (keyCode & 7));
    byte = down ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

bool KeyIsDown(uint8_t keyCode) { return (S().keys[keyCode >> 3] >> (keyCode & 7)) & 1; }

uint16_t CurrentModifiers()
{
    // btnState is inverted: set while the button is up.
    uint16_t m = S().button ? 0 : btnState;
    if (KeyIsDown(kCommandKeyCode)) m |= cmdKey;
    if (KeyIsDown(kShiftKeyCode)) m |= shiftKey;
    if (KeyIsDown(kCapsLockKeyCode)) m |= alphaLock;
    if (KeyIsDown(kOptionKeyCode)) m |= optionKey;
    if (KeyIsDown(kControlKeyCode)) m |= controlKey;
    return m;
}

bool PostKey(uint8_t charCode, uint8_t keyCode, uint16_t extraModifiers)
{
    EventRecord ev;
    Fill(ev, keyDown, uintptr_t(charCode) | (uintptr_t(keyCode) << 8));
    ev.modifiers |= extraModifiers;
    return QueueEvent(ev);
}

bool QueueEvent(const EventRecord &event)
{
    State &s = S();
    // When full the event is dropped and false returned; PostEvent turns that into queueFull.
    if (s.queue.size() >= kQueueCapacity) return false;
    s.queue.push_back(event);
    return true;
}

size_t QueuedEventCount() { return S().queue.size(); }

void PostActivate(void *window, bool active)
{
    State &s = S();
    // A newer change of the same window replaces one not yet given.
    for (auto it = s.activates.begin(); it != s.activates.end();)
        it = it->window == window ? s.activates.erase(it) : it + 1;
    s.activates.push_back({window, active});
}

void ForgetWindow(void *window)
{
    State &s = S();
    // Drops the window's pending activates and any queued update or activate carrying its pointer,
    // so none reaches a module after the window is gone.
    for (auto it = s.activates.begin(); it != s.activates.end();)
        it = it->window == window ? s.activates.erase(it) : it + 1;
    for (auto it = s.queue.begin(); it != s.queue.end();) {
        const bool forWindow = (it->what == updateEvt || it->what == activateEvt) &&
                               it->message == reinterpret_cast<uintptr_t>(window);
        it = forWindow ? s.queue.erase(it) : it + 1;
    }
}

void StopRun(const std::string &message)
{
    State &s = S();
    if (s.stopped) return;  // the first reason is the one that counts
    s.stopped = true;
    s.stopMessage = message;
    // Lifted without queueing a mouseUp, so Button, StillDown and WaitMouseUp end any press at
    // once.
    if (s.button) s.button = false;
}

bool RunStopped() { return S().stopped; }
std::string StopMessage() { return S().stopMessage; }

void PushFileAnswer(const std::string &path) { S().fileAnswers.push_back(path); }
bool HasFileAnswer() { return !S().fileAnswers.empty(); }
bool TakeFileAnswer(std::string &path)
{
    if (S().fileAnswers.empty()) return false;
    path = S().fileAnswers.front();
    S().fileAnswers.pop_front();
    return true;
}
void PushColorAnswer(const RGBColor &color) { S().colorAnswers.push_back(color); }
bool HasColorAnswer() { return !S().colorAnswers.empty(); }
bool TakeColorAnswer(RGBColor &color)
{
    if (S().colorAnswers.empty()) return false;
    color = S().colorAnswers.front();
    S().colorAnswers.pop_front();
    return true;
}

}  // namespace ridedu::events

using namespace ridedu::events;

extern "C" {

Boolean GetNextEvent(EventMask mask, EventRecord *event) { return Fetch(mask, event, true, 0) ? 1 : 0; }

// sleep only reaches the source's Pump; mouseRgn is ignored.
Boolean WaitNextEvent(EventMask mask, EventRecord *event, uint32_t sleep, RgnHandle)
{
    return Fetch(mask, event, true, sleep) ? 1 : 0;
}

Boolean EventAvail(EventMask mask, EventRecord *event) { return Fetch(mask, event, false, 0) ? 1 : 0; }

OSErr PostEvent(EventKind eventNum, uintptr_t eventMsg)
{
    // Null, update and activate events are made by the Event Manager itself.
    if (eventNum == nullEvent || eventNum == updateEvt || eventNum == activateEvt || eventNum >= 16) return evtNotEnb;
    EventRecord ev{};
    ev.what = eventNum;
    ev.message = eventMsg;
    ev.when = TickCount();
    ev.where = MousePosition();
    ev.modifiers = CurrentModifiers();
    return QueueEvent(ev) ? noErr : queueFull;
}

// Only the queue is flushed, not pending activates or updates; the first event matching stopMask
// and everything after it stay.
void FlushEvents(EventMask whichMask, EventMask stopMask)
{
    auto &q = S().queue;
    for (auto it = q.begin(); it != q.end();) {
        if (Matches(stopMask, it->what)) break;
        it = Matches(whichMask, it->what) ? q.erase(it) : it + 1;
    }
}

Boolean Button()
{
    // With the button up the source is not asked to step.
    if (!ButtonIsDown()) return 0;
    return Source().StepPress() ? 1 : 0;
}

Boolean StillDown()
{
    if (!ButtonIsDown()) return 0;
    // A press already answered by a queued mouse event is over.
    for (const EventRecord &e : S().queue)
        if (e.what == mouseDown || e.what == mouseUp) return 0;
    // Each call lets the source move the mouse one step of a drag or release the button.
    return Source().StepPress() ? 1 : 0;
}

Boolean WaitMouseUp()
{
    if (StillDown()) return 1;
    // Once the press is over only the first queued mouseUp is removed; later ones stay.
    auto &q = S().queue;
    for (auto it = q.begin(); it != q.end(); ++it)
        if (it->what == mouseUp) {
            q.erase(it);
            break;
        }
    return 0;
}

void GetMouse(Point *mouseLoc)
{
    if (!mouseLoc) return;
    *mouseLoc = MousePosition();
    // With no current port the position stays global.
    if (::qd.thePort) GlobalToLocal(mouseLoc);
}

void GetKeys(KeyMap theKeys)
{
    if (theKeys) std::memcpy(theKeys, S().keys, sizeof(KeyMap));
}

// Double-click interval and caret blink period, both 30 ticks.
uint32_t GetDblTime() { return 30; }
uint32_t GetCaretTime() { return 30; }

void SystemTask() {}

}  // extern "C"
