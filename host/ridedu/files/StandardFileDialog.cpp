// The Standard File dialog's run: making and placing the dialog, the hook's
// calls, the modal loop with the list's keys and the event source's file
// answers, and what each standard item does.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "protocol/Results.h"
#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/events/EventSource.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/MacRoman.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/files/StandardFileInternal.h"
#include "ridedu/windows/UserMessages.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::sf {

namespace {

using toolbox::PortScope;

// What the modal filter reports when the event source has a file answer.
constexpr int16_t kFileAnswerItem = 30001;
// A key the list took: the hook sees a null event.
constexpr int16_t kKeyTaken = sfHookNullEvent;
// Typed letters select by name while they come within this many ticks.
constexpr uint32_t kTypeSelectTicks = 60;

// Both resources are looked up in the system file, with the current resource file switched around
// the call.
constexpr int16_t kReplaceAlertID = -3998;
constexpr int16_t kNewFolderDialogID = -3997;

// These are one-byte Mac Roman strings, so quoted names stay in Mac Roman for Tell.
const std::string kOpenQuote(1, char(0xD2)), kCloseQuote(1, char(0xD3));

std::string Quoted(const std::string &mac) { return kOpenQuote + mac + kCloseQuote; }

// Tells the person something about their choice (text in Mac Roman).
void Tell(const std::string &mac) { dialogs::HostAlert(mac, kCautionIcon); }

// With no hook, or once the dialog is gone, the item passes through unchanged, as if the hook had
// returned what it was given. The port is the dialog's for the duration of the call.
int16_t CallHook(Session &s, int16_t item)
{
    if (!s.request.hook || !dialogs::IsDialog(s.dialog)) return item;
    PortScope port(s.dialog);
    return s.request.hook(item, s.dialog);
}

// Returns empty when the item is missing or is not an edit-text item.
std::string FieldText(DialogPtr dialog, int16_t item)
{
    Handle h = nullptr;
    if (!HasItem(dialog, item, editText, nullptr, &h)) return {};
    Str255 text;
    GetDialogItemText(h, text);
    return PStrToString(text);
}

// An end of 32767 selects the whole text, whatever its length.
void SetField(DialogPtr dialog, int16_t item, const std::string &mac, bool selectAll)
{
    Handle h = nullptr;
    if (!HasItem(dialog, item, editText, nullptr, &h)) return;
    Str255 text;
    PStrFromView(text, mac);
    SetDialogItemText(h, text);
    if (selectAll) SelectDialogItemText(dialog, item, 0, 32767);
}

// Lists the folder and selects selectNative if it is found. Otherwise a get dialog selects its
// first row and a put dialog selects nothing (-1). Returns false, without refreshing, when the
// folder cannot be listed.
bool GoTo(Session &s, const std::string &folder, const std::string &selectNative)
{
    if (ListFolder(s, folder) != noErr) return false;
    int index = selectNative.empty() ? -1 : FindEntry(s, selectNative);
    if (index < 0 && s.request.kind == Kind::get && !s.entries.empty()) index = 0;
    Refresh(s);
    Select(s, index);
    return true;
}

// The alert names the root by the volume name. A leaf with no Mac Roman form is shown as "?".
void GoToOrTell(Session &s, const std::string &folder, const std::string &selectNative = {})
{
    if (GoTo(s, folder, selectNative)) return;
    std::string mac;
    if (!files::MacNameFromNative(files::LeafName(folder), mac)) mac = "?";
    Tell("The folder " + Quoted(folder == "/" ? std::string(files::kVolumeName) : mac) + " cannot be opened.");
}

// Steps over dimmed rows and stops at either end without wrapping. With nothing selected, down
// starts from the first row and up from the last: with 5 rows and delta -1, i starts at 5 and is
// checked at 4 first.
void MoveSelection(Session &s, int delta)
{
    const int n = int(s.entries.size());
    int i = s.selected;
    if (i < 0) i = delta > 0 ? -1 : n;
    for (i += delta; i >= 0 && i < n; i += delta)
        if (!s.entries[size_t(i)].dimmed) {
            Select(s, i);
            return;
        }
}

// Letters typed less than kTypeSelectTicks apart build up one prefix, and a longer gap starts a
// new one. The first non-dimmed entry whose name starts with the prefix, ignoring case, is
// selected. With no match the selection stays. For example, "r" then "e" within 60 ticks selects
// the first name starting "Re" or "re".
void TypeSelect(Session &s, uint8_t ch, uint32_t when)
{
    if (when - s.typedAt > kTypeSelectTicks) s.typed.clear();
    s.typedAt = when;
    s.typed += char(std::tolower(ch));
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const Entry &e = s.entries[i];
        if (e.dimmed || e.mac.size() < s.typed.size()) continue;
        bool match = true;
        for (size_t k = 0; k < s.typed.size() && match; ++k)
            match = std::tolower(uint8_t(e.mac[k])) == uint8_t(s.typed[k]);
        if (match) {
            Select(s, int(i));
            return;
        }
    }
}

// Tab moves the keyboard focus through the items of the active list.
void CycleFocus(Session &s)
{
    // This is called only when the list has at least two items, so list[s.focus] is valid. The
    // index wraps: with 3 items, focus 2 moves to 0. The old item is deactivated before the new
    // one is activated.
    const std::vector<int16_t> &list = s.request.activeList;
    const int16_t from = list[s.focus];
    s.focus = (s.focus + 1) % list.size();
    const int16_t to = list[s.focus];
    if (s.request.activateProc) {
        PortScope port(s.dialog);
        s.request.activateProc(s.dialog, from, false, s.request.yourData);
        s.request.activateProc(s.dialog, to, true, s.request.yourData);
    }
    if (HasItem(s.dialog, to, editText)) SelectDialogItemText(s.dialog, to, 0, 32767);
}

// Returns true when the list consumed the key, with item set to what the hook should see.
// Command-up means the parent folder and Command-down means open. Plain arrows move the selection
// and report a null event. Typing selects only in get dialogs, only while no edit field is active,
// and only for printable characters.
bool ListKey(Session &s, const EventRecord &ev, int16_t &item)
{
    const uint8_t ch = uint8_t(ev.message & charCodeMask);
    const bool command = (ev.modifiers & cmdKey) != 0;
    if (ch == kUpArrowCharCode) {
        if (command)
            item = sfHookGoToParent;
        else {
            MoveSelection(s, -1);
            item = kKeyTaken;
        }
        return true;
    }
    if (ch == kDownArrowCharCode) {
        if (command)
            item = sfItemOpenButton;
        else {
            MoveSelection(s, 1);
            item = kKeyTaken;
        }
        return true;
    }
    if (ch == kTabCharCode && s.request.activeList.size() >= 2) {
        CycleFocus(s);
        item = kKeyTaken;
        return true;
    }
    const bool fieldActive = dialogs::Peek(s.dialog)->editField >= 0;
    if (s.request.kind == Kind::get && !fieldActive && !command && ch >= 0x20 && ch != 0x7F) {
        TypeSelect(s, ch, ev.when);
        item = kKeyTaken;
        return true;
    }
    return false;
}

// A pending file answer wins over everything, including the caller's modal filter, so an answer is
// never held back by it. The caller's filter runs next and, when it claims the event, the host
// does nothing more.
Boolean Filter(DialogPtr dialog, EventRecord *ev, int16_t *item)
{
    Session *s = SessionOf(dialog);
    if (!s || !ev || !item) return false;
    if (events::HasFileAnswer()) {
        *item = kFileAnswerItem;
        return true;
    }
    if (s->request.modalFilter && s->request.modalFilter(dialog, ev, item, s->request.yourData)) return true;
    switch (ev->what) {
    case mouseDown: {
        // The click point is kept in local coordinates, because the list's user-item hit carries
        // no position and ListClick needs it.
        Point p = ev->where;
        GlobalToLocal(&p);
        s->lastDown = p;
        s->lastDownWhen = ev->when;
        return false;
    }
    case keyDown:
    case autoKey:
        return ListKey(*s, *ev, *item);
    // Null events become hook calls only when there is a hook. TEIdle keeps an active field's
    // caret blinking while the filter swallows the event.
    case nullEvent:
        if (!s->request.hook) return false;
        if (DialogPeek d = dialogs::Peek(dialog); d->textH) TEIdle(d->textH);
        *item = sfHookNullEvent;
        return true;
    default:
        return false;
    }
}

// A click in the list: selects, and a second click on the same row soon
// after opens.
int16_t ListClick(Session &s)
{
    // A click outside any row reports the list item with nothing selected. A second click counts
    // only on the same row within GetDblTime ticks: clicks at ticks 100 and 120 with a
    // double-click time of 30 open the entry. lastClickRow is then reset to -1, so a third click
    // starts a new pair.
    const int row = RowAt(s, s.lastDown);
    if (row < 0) return sfItemFileListUser;
    const Entry &e = s.entries[size_t(row)];
    if (e.dimmed) {
        // A put dialog's file: its name goes into the name field.
        s.answerName.clear();
        SetField(s.dialog, sfItemFileNameTextEdit, e.mac, true);
        UpdateButtons(s);
        return sfItemFileListUser;
    }
    const bool twice = row == s.lastClickRow && s.lastDownWhen - s.lastClickTime <= GetDblTime();
    s.lastClickRow = twice ? -1 : row;
    s.lastClickTime = s.lastDownWhen;
    Select(s, row);
    if (!twice) return sfItemFileListUser;
    return e.folder ? int16_t(sfHookOpenFolder) : int16_t(sfItemOpenButton);
}

// The name a put dialog saves under: the file answer's, else the field's.
std::string SaveName(const Session &s)
{
    // A file answer's name takes precedence until something clears answerName.
    return s.answerName.empty() ? FieldText(s.dialog, sfItemFileNameTextEdit) : s.answerName;
}

// Fills the put reply from the name as it stands (before the hook sees
// the save item).
void PrepareSave(Session &s)
{
    // This runs silently when the name is empty or has no native form, leaving the reply
    // untouched. lstat means a link counts as existing even when it points nowhere.
    const std::string mac = SaveName(s);
    std::string native;
    if (mac.empty() || !files::NativeNameFromMac(mac, native)) return;
    FSSpec fileSpec{};
    fileSpec.vRefNum = files::kVolumeRefNum;
    fileSpec.parID = s.folderID;
    PStrFromView(fileSpec.name, mac, 63);
    s.reply->sfFile = fileSpec;
    struct stat st {};
    s.reply->sfReplacing = lstat(files::JoinPath(s.folder, native).c_str(), &st) == 0;
}

// Any failure stops the run with a message naming the answer and the dialog, and returns Cancel so
// the loop closes the dialog. A get answer must be an existing non-folder that the dialog would
// list, and it is then selected. A put answer needs an existing, unlocked folder and a leaf with a
// Mac form that is not a folder. The name is placed in the field, and the reply is filled before
// the hook sees the save item.
int16_t TakeAnswer(Session &s)
{
    std::string answer;
    events::TakeFileAnswer(answer);
    const std::string path = files::NormalPath(answer);
    auto fail = [&](const std::string &why) {
        events::StopRun("the file answer '" + answer + "' cannot be taken by " + windows::Describe(s.dialog) + ": " +
                        why);
        return int16_t(sfItemCancelButton);
    };
    if (path.empty()) return fail("the working folder cannot be found");
    if (path == "/") return fail("it names the volume, not a file");
    const std::string folder = files::ParentPath(path), leaf = files::LeafName(path);
    struct stat st {};
    if (s.request.kind == Kind::get) {
        if (stat(path.c_str(), &st) != 0) return fail("there is no such file");
        if (S_ISDIR(st.st_mode)) return fail("it is a folder, not a file");
        const std::string why = WhyHidden(s, path);
        if (!why.empty()) return fail("the dialog does not list it: " + why);
        if (!GoTo(s, folder, leaf)) return fail("its folder cannot be listed");
        const int index = FindEntry(s, leaf);
        if (index < 0) return fail("the dialog does not list it");
        Select(s, index);
        return sfItemOpenButton;
    }
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("there is no folder '" + folder + "'");
    std::string mac;
    if (!files::MacNameFromNative(leaf, mac))
        return fail("its name has no Mac form (Mac Roman characters, at most 63 of them)");
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (files::FolderLocked(folder)) return fail("its folder is locked");
    if (!GoTo(s, folder, {})) return fail("its folder cannot be listed");
    s.answerName = mac;
    SetField(s.dialog, sfItemFileNameTextEdit, mac, true);
    UpdateButtons(s);
    PrepareSave(s);
    return sfItemOpenButton;
}

// Turns ModalDialog's raw hit into the item the hook should see next. The list hit becomes
// ListClick's result, and in a get dialog Open on a selected folder becomes sfHookOpenFolder. In a
// put dialog, editing the field drops any answer name, and Open fills the reply first so the hook
// sees reply->sfFile.
int16_t NextItem(Session &s)
{
    int16_t hit = 0;
    ModalDialog(&Filter, &hit);
    if (hit == kFileAnswerItem) return TakeAnswer(s);
    if (events::RunStopped()) return hit;
    if (hit == sfItemFileListUser && HasItem(s.dialog, sfItemFileListUser, userItem)) return ListClick(s);
    if (s.request.kind == Kind::get) {
        if (hit == sfItemOpenButton && s.selected >= 0 && s.entries[size_t(s.selected)].folder) return sfHookOpenFolder;
        return hit;
    }
    if (hit == sfItemFileNameTextEdit) s.answerName.clear();
    if (hit == sfItemOpenButton) PrepareSave(s);
    return hit;
}

// The name goes into the first ParamText slot and the other three are emptied. Only item 1,
// Replace, returns true.
bool ConfirmReplace(const std::string &mac)
{
    dialogs::ParamTextScope keep;
    Str255 name;
    PStrFromView(name, mac);
    const unsigned char empty[1] = {0};
    ParamText(name, empty, empty, empty);
    const int16_t saved = CurResFile();
    UseResFile(rsrc::kSystemResFile);
    const int16_t hit = CautionAlert(kReplaceAlertID, nullptr);
    UseResFile(saved);
    return hit == 1;
}

// Problems with a name a person gave, in Mac Roman; empty when it will do.
std::string NameProblem(const std::string &mac, std::string &native)
{
    // The checks run in this order, so a name with a colon is reported for the colon even when it
    // is also too long. native is filled only when the last check passes.
    if (mac.find(':') != std::string::npos) return "A name cannot contain a colon (:).";
    if (mac.size() > files::kMaxNameLength) return "A name can be at most 63 characters long.";
    if (!files::NativeNameFromMac(mac, native)) return "The name " + Quoted(mac) + " cannot be used.";
    return {};
}

// Follows an alias to its target and reports a dead alias instead of choosing it. FSpGetFInfo's
// result is not checked, so a failure leaves type and flags zero from the zeroed FInfo.
bool ChooseFile(Session &s)
{
    if (s.selected < 0) return false;
    const Entry e = s.entries[size_t(s.selected)];
    std::string path = EntryPath(s, e);
    if (e.alias) {
        std::string target;
        if (files::FollowLink(path, true, target) != noErr) {
            Tell("The alias " + Quoted(e.mac) + " leads to nothing.");
            return false;
        }
        path = target;
    }
    FSSpec fileSpec{};
    if (files::SpecFromPath(path, fileSpec) != noErr) {
        Tell("The file " + Quoted(e.mac) + " cannot be opened.");
        return false;
    }
    FInfo info{};
    FSpGetFInfo(&fileSpec, &info);
    StandardFileReply &r = *s.reply;
    r.sfGood = true;
    r.sfReplacing = false;
    r.sfType = info.fdType;
    r.sfFile = fileSpec;
    r.sfScript = 0;
    r.sfFlags = int16_t(info.fdFlags);
    r.sfIsFolder = false;
    r.sfIsVolume = false;
    return true;
}

// Each refusal clears answerName, so the next try uses the field's text. stat follows links to
// find a folder, while lstat sees any existing entry, which brings up the replace alert. The
// locked-folder check applies only when a new file would be created, not to a replacement. The
// reply's type and flags are the replaced file's, or 0.
bool SaveNamed(Session &s)
{
    const std::string mac = SaveName(s);
    if (mac.empty()) return false;
    std::string native;
    if (const std::string problem = NameProblem(mac, native); !problem.empty()) {
        s.answerName.clear();
        Tell(problem);
        return false;
    }
    const std::string path = files::JoinPath(s.folder, native);
    struct stat st {};
    bool replacing = false;
    OSType type = 0;
    uint16_t flags = 0;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        s.answerName.clear();
        Tell(Quoted(mac) + " is a folder. Choose another name.");
        return false;
    }
    if (lstat(path.c_str(), &st) == 0) {
        if (!ConfirmReplace(mac)) {
            s.answerName.clear();
            return false;
        }
        replacing = true;
        FInfo info{};
        FSSpec fileSpec{files::kVolumeRefNum, s.folderID, {}};
        PStrFromView(fileSpec.name, mac, 63);
        if (FSpGetFInfo(&fileSpec, &info) == noErr) {
            type = info.fdType;
            flags = info.fdFlags;
        }
    } else if (files::FolderLocked(s.folder)) {
        Tell("The folder is locked: nothing can be saved in it.");
        return false;
    }
    StandardFileReply &r = *s.reply;
    r.sfGood = true;
    r.sfReplacing = replacing;
    r.sfType = type;
    r.sfFile = FSSpec{files::kVolumeRefNum, s.folderID, {}};
    PStrFromView(r.sfFile.name, mac, 63);
    r.sfScript = 0;
    r.sfFlags = int16_t(flags);
    r.sfIsFolder = false;
    r.sfIsVolume = false;
    return true;
}

// The New Folder button: asks for a name and opens the new folder.
void NewFolder(Session &s)
{
    // Items 1 (OK), 2 (Cancel) and 3 (the name) are used here. The loop also ends if the dialog
    // stops existing, and the field is read only while it still exists. A folder made successfully
    // is opened at once.
    const int16_t saved = CurResFile();
    UseResFile(rsrc::kSystemResFile);
    DialogPtr ask = GetNewDialog(kNewFolderDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    UseResFile(saved);
    if (!ask) return;
    SetDialogDefaultItem(ask, 1);
    SetDialogCancelItem(ask, 2);
    SelectDialogItemText(ask, 3, 0, 32767);
    ShowWindow(ask);
    int16_t hit = 0;
    while (hit != 1 && hit != 2 && dialogs::IsDialog(ask)) ModalDialog(nullptr, &hit);
    std::string mac = dialogs::IsDialog(ask) ? FieldText(ask, 3) : std::string();
    if (dialogs::IsDialog(ask)) DisposeDialog(ask);
    if (hit != 1 || mac.empty()) return;
    std::string native;
    if (const std::string problem = NameProblem(mac, native); !problem.empty()) {
        Tell(problem);
        return;
    }
    Str255 name;
    PStrFromView(name, mac);
    int32_t id = 0;
    const OSErr err = DirCreate(files::kVolumeRefNum, s.folderID, name, &id);
    if (err == dupFNErr)
        Tell("There is already something named " + Quoted(mac) + " here.");
    else if (err == vLckdErr)
        Tell("The folder is locked: no folder can be made in it.");
    else if (err != noErr)
        Tell("The folder " + Quoted(mac) + " could not be made.");
    else
        GoToOrTell(s, files::JoinPath(s.folder, native));
}

// Acts on an item (what the hook returned); true when the dialog is done.
bool Act(Session &s, int16_t item)
{
    // Returns true only for Cancel or a successful choice or save. Every other item changes the
    // listing or the fields and keeps the dialog open.
    const bool get = s.request.kind == Kind::get;
    Handle h = nullptr;
    switch (item) {
    case sfItemOpenButton:
        if (!get) return SaveNamed(s);
        if (s.selected >= 0 && s.entries[size_t(s.selected)].folder) {
            GoToOrTell(s, EntryPath(s, s.entries[size_t(s.selected)]));
            return false;
        }
        return ChooseFile(s);
    case sfItemCancelButton:
        s.reply->sfGood = false;
        // A cancel is a clean reply with sfGood false, even after PrepareSave has filled sfFile.
        s.reply->sfReplacing = false;
        return true;
    case sfItemListScrollBar:
        if (HasItem(s.dialog, item, ctrlItem + resCtrl, nullptr, &h))
            ScrollTo(s, GetControlValue(reinterpret_cast<ControlHandle>(h)));
        return false;
    case sfItemParentButton:
    case sfHookGoToParent:
        if (item == sfItemParentButton && !HasItem(s.dialog, item, ctrlItem + btnCtrl)) return false;
        if (s.folder != "/") GoToOrTell(s, files::ParentPath(s.folder), files::LeafName(s.folder));
        return false;
    case sfItemHomeButton:
        if (HasItem(s.dialog, item, ctrlItem + btnCtrl)) GoToOrTell(s, files::WorkingFolder());
        return false;
    case sfItemPopUpMenuUser:
    case sfHookFolderPopUp:
        if (HasItem(s.dialog, sfItemPopUpMenuUser, ctrlItem + resCtrl, nullptr, &h)) {
            std::string folder = s.folder;
            // A pop-up value of 1 is the open folder, and each higher value is one level up. A
            // value of 3 walks up twice, never past "/".
            for (int16_t up = GetControlValue(reinterpret_cast<ControlHandle>(h)); up > 1 && folder != "/"; --up)
                folder = files::ParentPath(folder);
            if (folder != s.folder) GoToOrTell(s, folder);
        }
        return false;
    case sfHookOpenFolder:
        if (s.selected >= 0 && s.entries[size_t(s.selected)].folder)
            GoToOrTell(s, EntryPath(s, s.entries[size_t(s.selected)]));
        return false;
    case sfHookRebuildList: {
        // Relisting keeps the selected entry selected when it is still there.
        const std::string keep = s.selected >= 0 ? s.entries[size_t(s.selected)].native : std::string();
        GoToOrTell(s, s.folder, keep);
        return false;
    }
    case sfHookChangeSelection: {
        std::string folder;
        const FSSpec &fileSpec = s.reply->sfFile;
        // The hook sets reply->sfFile before returning this item. An unknown folder is ignored. A
        // name with no native form still opens the folder, with no named selection.
        if (files::FolderPath(fileSpec.vRefNum, fileSpec.parID, folder) != noErr) return false;
        std::string native;
        if (fileSpec.name[0] && !files::NativeNameFromMac(PStrToString(fileSpec.name), native)) native.clear();
        GoToOrTell(s, folder, native);
        return false;
    }
    default:
        break;
    }
    // After typing in the name field, the buttons are updated to match the field.
    if (!get && item == sfItemFileNameTextEdit) UpdateButtons(s);
    if (!get && item == sfItemNewFolderUser && HasItem(s.dialog, item, ctrlItem + btnCtrl)) NewFolder(s);
    return false;
}

DialogPtr MakeFileDialog(const Request &r)
{
    const int16_t saved = CurResFile();
    // Standard dialogs come from the system file and custom ones from the current resource chain.
    // The current file is restored either way.
    if (!r.custom) UseResFile(rsrc::kSystemResFile);
    DialogPtr d = GetNewDialog(r.dialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    UseResFile(saved);
    return d;
}

void Place(DialogPtr d, Point where)
{
    const Rect content = windows::ContentRect(d);
    // (-1, -1) centres the dialog through dialogs::ApplyPosition on a rectangle of the content's
    // size. Any other point is used as the top-left as given.
    if (where.h == -1 && where.v == -1) {
        Rect bounds{0, 0, int16_t(RectHeight(content)), int16_t(RectWidth(content))};
        dialogs::ApplyPosition(0x280A, bounds);
        MoveWindow(d, bounds.left, bounds.top, false);
    } else {
        MoveWindow(d, where.h, where.v, false);
    }
}

void SetUp(Session &s)
{
    DialogPtr d = s.dialog;
    const Request &r = s.request;
    // The refCon lets a hook tell the main dialog apart from alerts and dialogs of its own.
    SetWRefCon(d, intptr_t(sfMainDialogRefCon));
    SetDialogDefaultItem(d, sfItemOpenButton);
    SetDialogCancelItem(d, sfItemCancelButton);
    int16_t type = 0;
    Rect rect{};
    Handle h = nullptr;
    // The user items get their draw procedures only when the 'DITL' really has user items there,
    // so a custom dialog may use those numbers differently.
    if (dialogs::ItemInfo(d, sfItemFileListUser, type, rect, h) && dialogs::Kind(type) == userItem)
        SetDialogItem(d, sfItemFileListUser, type, reinterpret_cast<Handle>(&DrawFileList), &rect);
    if (dialogs::ItemInfo(d, sfItemDividerLinePict, type, rect, h) && dialogs::Kind(type) == userItem)
        SetDialogItem(d, sfItemDividerLinePict, type, reinterpret_cast<Handle>(&DrawDivider), &rect);
    if (HasItem(d, sfItemListScrollBar, ctrlItem + resCtrl, nullptr, &h))
        SetControlAction(reinterpret_cast<ControlHandle>(h), &ScrollAction);
    if (r.kind == Kind::put) {
        if (!r.prompt.empty() && HasItem(d, sfItemPromptStaticText, statText, nullptr, &h)) {
            Str255 text;
            PStrFromView(text, r.prompt);
            SetDialogItemText(h, text);
        }
        SetField(d, sfItemFileNameTextEdit, r.defaultName, true);
    }
    const std::string what = r.kind == Kind::get ? "open-file dialog" : "save-file dialog";
    windows::SetDescription(d, "the " + what + " (" + windows::Describe(d) + ")");
    Place(d, r.where);
}

// Disposes of the dialog and forgets the session however the run ends.
struct SessionScope {
    // The destructor pops the session before disposing of the dialog, and it runs after Run's
    // final hook call.
    Session &s;
    ~SessionScope()
    {
        PopSession(&s);
        if (dialogs::IsDialog(s.dialog)) DisposeDialog(s.dialog);
    }
};

}  // namespace

void Run(Request request, StandardFileReply *reply)
{
    // The reply is zeroed with the volume set before any early return, so a stopped run or a
    // missing dialog still gives sfGood false.
    if (!reply) return;
    *reply = StandardFileReply{};
    reply->sfFile.vRefNum = files::kVolumeRefNum;
    if (events::RunStopped()) return;
    DialogPtr dialog = MakeFileDialog(request);
    if (!dialog) {
        ui::TellUser("The file dialog " + std::to_string(request.dialogID) +
                     " cannot be shown: its 'DLOG' or 'DITL' resource is missing or damaged.");
        return;
    }
    Session s;
    s.request = std::move(request);
    s.reply = reply;
    s.dialog = dialog;
    PushSession(&s);
    SessionScope scope{s};
    SetUp(s);
    const std::string home = files::WorkingFolder();
    // Starts in the working folder, and falls back to the root when that folder is unknown or
    // cannot be listed.
    if (home.empty() || !GoTo(s, home, {})) GoTo(s, "/", {});
    ShowWindow(dialog);
    SelectWindow(dialog);

    // The hook sees each item before Act, starting with sfHookFirstCall, and its result is what
    // gets acted on. The loop ends when Act reports done, or, after a cancel, when the run stops
    // or the dialog disappears. sfHookLastCall follows whichever way the loop ends.
    int16_t pending = sfHookFirstCall;
    for (;;) {
        const int16_t item = CallHook(s, pending);
        if (events::RunStopped() || !dialogs::IsDialog(dialog)) {
            Act(s, sfItemCancelButton);
            break;
        }
        if (Act(s, item)) break;
        pending = NextItem(s);
    }
    CallHook(s, sfHookLastCall);
}

}  // namespace ridedu::sf
