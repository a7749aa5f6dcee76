// What the Standard File dialogs share: one open dialog's state, the
// folder listing and the file list item. Not part of the public interface.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ridedu/files/StandardFile.h"

namespace ridedu::sf {

enum class Kind { get, put };

// One entry of the listed folder.
struct Entry {
    std::string native;    // the name in the folder
    std::string mac;       // Mac Roman
    bool folder = false;   // a folder, or an alias of one
    bool alias = false;
    bool dimmed = false;   // shown, but not to be chosen (a put dialog's files)
    OSType type = 0;
    uint16_t flags = 0;
};

// What the caller asked for.
struct Request {
    Kind kind = Kind::get;
    int16_t dialogID = sfGetDialogID;
    bool custom = false;            // the module's own dialog, from its resources
    Point where{-1, -1};
    std::string prompt;             // put: Mac Roman
    std::string defaultName;        // put: Mac Roman
    int16_t numTypes = -1;          // get: -1 every type
    std::vector<OSType> types;
    std::function<bool(CInfoPBPtr)> fileFilter;              // true hides
    std::function<int16_t(int16_t, DialogPtr)> hook;
    ModalFilterYDProcPtr modalFilter = nullptr;
    std::vector<int16_t> activeList;
    ActivateYDProcPtr activateProc = nullptr;
    void *yourData = nullptr;
};

// An open file dialog.
struct Session {
    Request request;
    StandardFileReply *reply = nullptr;
    DialogPtr dialog = nullptr;
    std::string folder;             // native, normal
    int32_t folderID = 0;
    std::vector<Entry> entries;
    int selected = -1;              // index into entries
    int top = 0;                    // the first row shown
    uint32_t lastClickTime = 0;
    int lastClickRow = -1;
    Point lastDown{};               // where the last press in the dialog was, local
    uint32_t lastDownWhen = 0;      // and when
    std::string answerName;         // put: the name a file answer gave (Mac Roman)
    std::string typed;              // type-select prefix
    uint32_t typedAt = 0;
    size_t focus = 0;               // index into request.activeList
};

// Row geometry of the file list.
constexpr int16_t kRowHeight = 16;

// The open dialog's session (the innermost one), or the session of a dialog.
Session *Current();
Session *SessionOf(DialogPtr dialog);
void PushSession(Session *session);
void PopSession(Session *session);

// Whether the dialog has the standard item `item` with the given kind
// (ctrlItem + btnCtrl, userItem ...): a custom dialog need not have them all.
bool HasItem(DialogPtr dialog, int16_t item, int16_t kind, Rect *rect = nullptr, Handle *handle = nullptr);

// Lists `folder` (native, normal) into the session: folders and the files
// the type list and filter let through. Selection and scrolling restart.
OSErr ListFolder(Session &s, const std::string &folder);
// Why the file at `path` in the listed folder does not show, or "" when it
// does (or is not a file).
std::string WhyHidden(const Session &s, const std::string &path);
// The entry a native name has in the list, or -1.
int FindEntry(const Session &s, const std::string &native);

// The file list: drawing (the user item's procedure), rows, selection.
void DrawFileList(DialogPtr dialog, int16_t item);
void DrawDivider(DialogPtr dialog, int16_t item);
int VisibleRows(const Session &s);
// The row at a local point, or -1.
int RowAt(const Session &s, Point local);
// Selects an entry (-1: none), scrolls it into view, redraws, and keeps
// reply->sfFile and the buttons in step.
void Select(Session &s, int index);
// Shows rows from `top` (clamped) and redraws.
void ScrollTo(Session &s, int top);
// The scroll bar's action while it is pressed.
void ScrollAction(ControlHandle control, int16_t part);
// Dims Open or Save (nothing selected, no name) and Up (at the root).
void UpdateButtons(Session &s);
// Redraws the list and sets the scroll bar, the path line, the folder
// pop-up and the buttons from the listing.
void Refresh(Session &s);
// The native path of an entry.
std::string EntryPath(const Session &s, const Entry &e);

// Shows the dialog the request describes and fills the reply.
void Run(Request request, StandardFileReply *reply);

}  // namespace ridedu::sf
