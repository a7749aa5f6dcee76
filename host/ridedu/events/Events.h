// Event Manager: one queue of mouse, key and application events, with
// activate and update events made for windows as they need them and null
// events whenever nothing else is there. Events come from the event source
// the host installed (a script in headless runs; see EventSource.h).
//
// `where` is in global coordinates; `message` is pointer-sized, because
// update and activate events carry the window they are for. Key events
// carry the character code in bits 0-7 and the key code in bits 8-15.
// The btnState modifier bit is set while the mouse button is up.
#pragma once

#include "protocol/Types.h"
#include "ridedu/quickdraw/QuickDraw.h"

struct EventRecord {
    uint16_t what;
    uintptr_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
};

typedef uint16_t EventKind;
typedef uint16_t EventMask;
typedef uint16_t EventModifiers;
// Key code k is down when bit (k mod 8) of byte (k div 8) is set.
typedef uint8_t KeyMap[16];

enum : uint16_t {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
    diskEvt = 7,
    activateEvt = 8,
    osEvt = 15,
    app1Evt = 9,
    app2Evt = 10,
    app3Evt = 11,
    app4Evt = 12,
};

enum : uint16_t {
    mDownMask = 1 << mouseDown,
    mUpMask = 1 << mouseUp,
    keyDownMask = 1 << keyDown,
    keyUpMask = 1 << keyUp,
    autoKeyMask = 1 << autoKey,
    updateMask = 1 << updateEvt,
    diskMask = 1 << diskEvt,
    activMask = 1 << activateEvt,
    app1Mask = 1 << app1Evt,
    app2Mask = 1 << app2Evt,
    app3Mask = 1 << app3Evt,
    app4Mask = 1 << app4Evt,
    osMask = 1 << osEvt,
    everyEvent = 0xFFFF,
};

enum : uint16_t {
    activeFlag = 0x0001,   // activate events: set to activate, clear to deactivate
    btnState = 0x0080,     // set while the button is up
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
};

enum : uint32_t {
    charCodeMask = 0x000000FF,
    keyCodeMask = 0x0000FF00,
};

// Character codes of the special keys.
enum : uint8_t {
    kEnterCharCode = 3,
    kBackspaceCharCode = 8,
    kTabCharCode = 9,
    kReturnCharCode = 13,
    kEscapeCharCode = 27,
    kLeftArrowCharCode = 28,
    kRightArrowCharCode = 29,
    kUpArrowCharCode = 30,
    kDownArrowCharCode = 31,
    kSpaceCharCode = 32,
    kDeleteCharCode = 127,
};

// Key codes GetKeys reports for the modifier keys and the space bar.
enum : uint8_t {
    kSpaceKeyCode = 0x31,
    kCommandKeyCode = 0x37,
    kShiftKeyCode = 0x38,
    kCapsLockKeyCode = 0x39,
    kOptionKeyCode = 0x3A,
    kControlKeyCode = 0x3B,
};

extern "C" {

// The next event of a kind in `mask`, taken off the queue; false (with a
// null event in *event) when there is none. Every event fetched advances
// the virtual clock by one tick.
Boolean GetNextEvent(EventMask mask, EventRecord *event);
// The same; an interactive source may wait up to `sleep` ticks for input.
// mouseRgn is accepted and ignored.
Boolean WaitNextEvent(EventMask mask, EventRecord *event, uint32_t sleep, RgnHandle mouseRgn);
// Whether an event of a kind in `mask` is waiting; it stays in the queue.
Boolean EventAvail(EventMask mask, EventRecord *event);
// Adds an event to the queue (mouse, key, disk or application kinds);
// queueFull (-1) when the queue holds its maximum.
OSErr PostEvent(EventKind eventNum, uintptr_t eventMsg);
// Removes queued events of kinds in whichMask, up to the first one of a
// kind in stopMask.
void FlushEvents(EventMask whichMask, EventMask stopMask);

// The mouse button. StillDown and WaitMouseUp are true while the press
// that the last mouseDown reported goes on; each call is one step of a
// drag (the mouse may have moved); WaitMouseUp removes the mouseUp it
// finds when the press ends. Button is the button's state, taking the
// same step.
Boolean Button();
Boolean StillDown();
Boolean WaitMouseUp();
// The mouse location in the local coordinates of the current port.
void GetMouse(Point *mouseLoc);
void GetKeys(KeyMap theKeys);

uint32_t GetDblTime();
uint32_t GetCaretTime();

// Nothing to do here: kept for modules that call it in their loops.
void SystemTask();

}  // extern "C"

// PostEvent results besides noErr.
constexpr OSErr evtNotEnb = 1;   // the kind cannot be posted
constexpr OSErr queueFull = -1;  // the queue holds its maximum; nothing was added
