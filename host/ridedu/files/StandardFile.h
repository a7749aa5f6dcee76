// Standard File: the dialogs in which a person picks a file to open or
// names one to save.
//
// The get dialog lists a folder: folders, and the files that the type list
// and the file filter let through (the filter gets each entry's catalogue
// record and returns true to HIDE it; folders are shown to it too). The put
// dialog lists the folder with its files dimmed and takes the name from its
// name field; naming a file that exists asks whether to replace it. Both
// start in the default folder (PBHGetVol).
//
// Item numbers are fixed (the items below, the same in the system
// file's dialogs -4000 and -3999): a custom dialog's 'DITL' repeats the
// standard items at these numbers and adds its own after them, from 10 in a
// get dialog and from 13 in a put dialog (item 9, the divider, is only
// drawn: a custom put dialog may put an item of its own there).
//
// Hooks: the dialog hook is called first with sfHookFirstCall for the main
// dialog, whose window refCon is 'stdf'; then with every item hit (custom
// items included), with sfHookNullEvent on null events, and with the open
// or save item before the dialog closes on a choice (the cancel item on a
// cancel), last with sfHookLastCall. It returns the item to act on: the
// item it was given to go on as usual, another standard item or pseudo item
// to act on that instead (sfHookChangeSelection after setting
// reply->sfFile shows that file's folder and selects the file), or anything
// else to ignore the hit. The modal filter gets each event before the
// dialog does (after the host's own keys for the list).
//
// Headless runs: the event source's file answers (the script's `file PATH`)
// answer the dialog that is open when the answer arrives, or the next one:
// the hook has had its first call and whatever items the script clicked
// before, and it sees the open or save item before the dialog closes. In a
// get dialog the file must be one the dialog lists (an error that stops the
// run names it otherwise); in a put dialog the path gives the folder and the
// name, and an existing file brings up the replace alert (item 1 Replace,
// item 2 Cancel). The script's `cancel` clicks Cancel; a run whose script
// ends while a file dialog waits stops with a message that names it. The
// same dialogs work with clicks and keys: the list takes clicks (a double
// click opens), the arrow keys, Command-up for the parent folder and, in a
// get dialog, typed names.
#pragma once

#include "protocol/Types.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/files/Files.h"

typedef OSType SFTypeList[4];
typedef const OSType *ConstSFTypeListPtr;

// The reply of StandardGetFile, StandardPutFile and their custom forms.
struct StandardFileReply {
    Boolean sfGood;       // a file was chosen
    Boolean sfReplacing;  // put: the file exists and is to be replaced
    OSType sfType;        // get: the file's type; put: the replaced file's type, or 0
    FSSpec sfFile;        // the file (put: the name to create, in its folder)
    int16_t sfScript;     // the name's script: 0, Roman
    int16_t sfFlags;      // the file's Finder flags
    Boolean sfIsFolder;
    Boolean sfIsVolume;
    int32_t sfReserved1;
    int16_t sfReserved2;
};

// The reply of the older SFGetFile. vRefNum is a working-directory number
// that stands for the file's folder: the File Manager's calls that take a
// volume and a folder id accept it with folder id 0.
struct SFReply {
    Boolean good;
    Boolean copy;
    OSType fType;
    int16_t vRefNum;
    int16_t version;
    Str63 fName;
};

// True to hide the entry.
typedef Boolean (*FileFilterProcPtr)(CInfoPBPtr pb);
typedef Boolean (*FileFilterYDProcPtr)(CInfoPBPtr pb, void *yourDataPtr);
typedef int16_t (*DlgHookProcPtr)(int16_t item, DialogPtr theDialog);
typedef int16_t (*DlgHookYDProcPtr)(int16_t item, DialogPtr theDialog, void *yourDataPtr);
typedef Boolean (*ModalFilterYDProcPtr)(DialogPtr theDialog, EventRecord *theEvent, int16_t *itemHit,
                                        void *yourDataPtr);
// Called when the keyboard focus moves to or from an item of activeList.
typedef void (*ActivateYDProcPtr)(DialogPtr theDialog, int16_t itemNo, Boolean activating, void *yourDataPtr);

// The standard items (see the top of this file).
enum : int16_t {
    sfItemOpenButton = 1,          // Open or Save
    sfItemCancelButton = 2,
    sfItemListScrollBar = 3,       // the file list's scroll bar
    sfItemPathText = 4,            // the open folder's path
    sfItemParentButton = 5,        // Up: the folder above
    sfItemHomeButton = 6,          // Home: the default folder
    sfItemFileListUser = 7,
    sfItemPopUpMenuUser = 8,       // the folder pop-up menu
    sfItemDividerLinePict = 9,
    sfItemFileNameTextEdit = 10,   // put
    sfItemPromptStaticText = 11,   // put
    sfItemNewFolderUser = 12,      // put: New Folder
    sfFirstCustomGetItem = 10,
    sfFirstCustomPutItem = 13,
};

// Pseudo items for hooks.
enum : int16_t {
    sfHookFirstCall = -1,
    sfHookLastCall = -2,
    sfHookNullEvent = 100,
    sfHookRebuildList = 101,       // list the folder again
    sfHookFolderPopUp = 102,
    sfHookOpenFolder = 103,        // open the folder selected in the list
    sfHookGoToParent = 107,
    sfHookChangeSelection = 110,   // show reply->sfFile's folder and select it
};

// The system file's dialogs.
enum : int16_t {
    sfGetDialogID = -4000,
    sfPutDialogID = -3999,
};

// The main dialog's refCon.
constexpr OSType sfMainDialogRefCon = FourCC("stdf");

extern "C" {

// numTypes -1 lists files of every type; typeList holds numTypes types.
void StandardGetFile(FileFilterProcPtr fileFilter, int16_t numTypes, ConstSFTypeListPtr typeList,
                     StandardFileReply *reply);
void StandardPutFile(ConstStr255Param prompt, ConstStr255Param defaultName, StandardFileReply *reply);
// where: the dialog's top-left, global; (-1, -1) centres it on the screen.
// activeList: a count and then the items that take the keyboard focus in
// turn (Tab), or null.
void CustomGetFile(FileFilterYDProcPtr fileFilter, int16_t numTypes, ConstSFTypeListPtr typeList,
                   StandardFileReply *reply, int16_t dlgID, Point where, DlgHookYDProcPtr dlgHook,
                   ModalFilterYDProcPtr filterProc, int16_t *activeList, ActivateYDProcPtr activateProc,
                   void *yourDataPtr);
void CustomPutFile(ConstStr255Param prompt, ConstStr255Param defaultName, StandardFileReply *reply, int16_t dlgID,
                   Point where, DlgHookYDProcPtr dlgHook, ModalFilterYDProcPtr filterProc, int16_t *activeList,
                   ActivateYDProcPtr activateProc, void *yourDataPtr);
// The older form: the standard get dialog at `where` (top-left; (-1, -1)
// centres). The prompt is not shown: the get dialog has no place for one.
// The hook gets the same items as the newer hooks.
void SFGetFile(Point where, ConstStr255Param prompt, FileFilterProcPtr fileFilter, int16_t numTypes,
               ConstSFTypeListPtr typeList, DlgHookProcPtr dlgHook, SFReply *reply);

}  // extern "C"
