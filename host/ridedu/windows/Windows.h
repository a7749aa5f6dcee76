// Window Manager: windows are ports that draw into their own backing store
// (32 bits per pixel). The store covers the whole screen, and the window's
// content shows through it at the window's place, so a window's portBits
// relate local and global coordinates as on a screen (LocalToGlobal and
// GlobalToLocal work on a window port) while windows never draw over one
// another. The screen itself (Screen.h) is composed from the stores on
// demand: desktop grey, then the windows from back to front with their
// frames and title bars.
//
// Regions are rectangles: each window's update region is the bounding box
// of what was invalidated. A window with an invalid area gets an update
// event when the queue is otherwise empty (Events.h).
//
// Reference values (refCon, awRefCon) are pointer-sized.
#pragma once

#include <string>
#include <vector>

#include "protocol/Types.h"
#include "ridedu/quickdraw/QuickDraw.h"

struct EventRecord;
struct ControlRecord;
typedef ControlRecord **ControlHandle;
typedef unsigned char **StringHandle;

typedef GrafPtr WindowPtr;
typedef GrafPtr CWindowPtr;

// The window record. The port comes first, so a WindowPtr is a GrafPtr.
struct WindowRecord {
    GrafPort port;
    int16_t windowKind;        // dialogKind, userKind, or negative for desk accessories
    Boolean visible;
    Boolean hilited;
    Boolean goAwayFlag;
    Boolean spareFlag;
    RgnHandle strucRgn;        // global: content, frame and title bar
    RgnHandle contRgn;         // global: the content
    RgnHandle updateRgn;       // global: what needs drawing
    Handle windowDefProc;      // null: frames are the host's (see procID)
    Handle dataHandle;
    StringHandle titleHandle;
    int16_t titleWidth;
    ControlHandle controlList;
    WindowRecord *nextWindow;  // the next window behind this one
    Handle windowPic;
    intptr_t refCon;
    // The host's own fields.
    int16_t procID;            // window definition id and variation (documentProc ...)
    void *hostData;            // private
};
typedef WindowRecord *WindowPeek;
typedef WindowRecord CWindowRecord;

// Auxiliary window record: awRefCon is free for the window's owner (modules
// keep their state there for user-item procedures).
struct AuxWinRec {
    AuxWinRec **awNext;
    WindowPtr awOwner;
    CTabHandle awCTable;
    Handle dialogCItem;
    int32_t awFlags;
    CTabHandle awReserved;
    intptr_t awRefCon;
};
typedef AuxWinRec *AuxWinPtr;
typedef AuxWinPtr *AuxWinHandle;

enum : int16_t {
    dialogKind = 2,
    userKind = 8,
};

// Window definition ids (procID).
enum : int16_t {
    documentProc = 0,
    dBoxProc = 1,
    plainDBoxProc = 2,
    altDBoxProc = 3,
    noGrowDocProc = 4,
    movableDBoxProc = 5,
    zoomDocProc = 8,
    zoomNoGrow = 12,
    rDocProc = 16,
};

// FindWindow part codes.
enum : int16_t {
    inDesk = 0,
    inMenuBar = 1,
    inSysWindow = 2,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
    inZoomIn = 7,
    inZoomOut = 8,
};

extern "C" {

// bounds: the content rectangle in global coordinates. behind: the window
// to go behind, (WindowPtr)-1 for the front, null for the back. storage:
// memory for the record (sizeof(WindowRecord)) or null.
WindowPtr NewWindow(void *storage, const Rect *boundsRect, ConstStr255Param title, Boolean visible,
                    int16_t procID, WindowPtr behind, Boolean goAwayFlag, intptr_t refCon);
WindowPtr NewCWindow(void *storage, const Rect *boundsRect, ConstStr255Param title, Boolean visible,
                     int16_t procID, WindowPtr behind, Boolean goAwayFlag, intptr_t refCon);
// From a 'WIND' resource: bounds, procID, visible, goAway, refCon, title.
WindowPtr GetNewWindow(int16_t windowID, void *storage, WindowPtr behind);
WindowPtr GetNewCWindow(int16_t windowID, void *storage, WindowPtr behind);
// Frees what the window holds; with storage of the caller's, the record
// memory stays the caller's (CloseWindow), else it is freed (DisposeWindow).
void CloseWindow(WindowPtr window);
void DisposeWindow(WindowPtr window);

void ShowWindow(WindowPtr window);
void HideWindow(WindowPtr window);
void ShowHide(WindowPtr window, Boolean showFlag);
void SelectWindow(WindowPtr window);
void BringToFront(WindowPtr window);
void SendBehind(WindowPtr window, WindowPtr behindWindow);
void HiliteWindow(WindowPtr window, Boolean fHilite);
// The frontmost visible window, or null.
WindowPtr FrontWindow();
// Moves the content's top-left to (hGlobal, vGlobal).
void MoveWindow(WindowPtr window, int16_t hGlobal, int16_t vGlobal, Boolean front);
void SizeWindow(WindowPtr window, int16_t width, int16_t height, Boolean fUpdate);
// Follows the press that started at startPt (global) and moves the window
// by how far the mouse went, keeping the mouse inside boundsRect (global;
// null: the desktop).
void DragWindow(WindowPtr window, Point startPt, const Rect *boundsRect);
int16_t FindWindow(Point thePoint, WindowPtr *theWindow);
Boolean TrackGoAway(WindowPtr window, Point thePt);

void SetWTitle(WindowPtr window, ConstStr255Param title);
void GetWTitle(WindowPtr window, Str255 title);
intptr_t GetWRefCon(WindowPtr window);
void SetWRefCon(WindowPtr window, intptr_t data);
Boolean GetAuxWin(WindowPtr window, AuxWinHandle *awHndl);
GrafPtr GetWindowPort(WindowPtr window);

// In the current port's local coordinates.
void InvalRect(const Rect *badRect);
void InvalRgn(RgnHandle badRgn);
void ValidRect(const Rect *goodRect);
void ValidRgn(RgnHandle goodRgn);
// Limits drawing to the invalid area and clears it; EndUpdate restores.
void BeginUpdate(WindowPtr window);
void EndUpdate(WindowPtr window);

// The desktop: the screen below the menu bar (a rectangle).
RgnHandle GetGrayRgn();
void DrawGrowIcon(WindowPtr window);

// The host's event procedure, placed in the parameter records: modules
// hand it the events their own dialogs do not handle. It serves the other
// windows' update events (a dialog is redrawn, any other window is
// validated) and counts what it was given.
void RideduHostEventProc(EventRecord *event);

}  // extern "C"

namespace ridedu::windows {

constexpr int16_t kMenuBarHeight = 20;
constexpr int16_t kTitleBarHeight = 19;

bool IsWindow(GrafPtr port);
// Every window, front to back, visible or not.
std::vector<WindowPtr> WindowList();
// The content and the whole window (frame and title bar included), global.
Rect ContentRect(WindowPtr window);
Rect StructureRect(WindowPtr window);
Rect TitleBarRect(WindowPtr window);
bool HasTitleBar(WindowPtr window);

// The next visible window, front to back, whose update region is not
// empty, or null. `giving`: the update event is being handed out (not
// only looked at); a window that was given several update events in a row
// without any drawing of it is taken as drawn, so that a window no one
// serves cannot hold the queue.
WindowPtr NextWindowToUpdate(bool giving);
// The bounding box of the window's update region, local; empty when none.
Rect UpdateRect(WindowPtr window);

// How a window is named in messages: "dialog 16001 'Twirl'" and the like.
void SetDescription(WindowPtr window, const std::string &description);
std::string Describe(WindowPtr window);

// Called when a window is disposed of, before its memory goes (the Dialog
// Manager frees its items, utilities their per-dialog state).
using DisposeHook = void (*)(WindowPtr window);
void AddDisposeHook(DisposeHook hook);

// The host event procedure's counts: events given, by kind (0..15).
int HostEventCount(uint16_t what);
void ResetHostEventCounts();

// Pixels of the window's content as rows of R, G, B bytes (its portRect).
bool ReadContentRGB(WindowPtr window, std::vector<uint8_t> &rgb, int &width, int &height);

}  // namespace ridedu::windows
