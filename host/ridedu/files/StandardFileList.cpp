// The Standard File dialogs' folder listing and file list: which entries
// show, how the list draws and scrolls, the selection, and the items that
// follow the listed folder (path line, folder pop-up, buttons).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "protocol/Results.h"
#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/files/FileSpecInternal.h"
#include "ridedu/files/FoldersRegistry.h"
#include "ridedu/files/MacRoman.h"
#include "ridedu/files/StandardFileInternal.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::sf {

namespace {

using toolbox::PortScope;

// Open sessions, innermost last: a nested dialog pushes on top and Current reads the back.
std::vector<Session *> &Sessions()
{
    static std::vector<Session *> open;
    return open;
}

// Puts the four-character type in quotes and converts it to UTF-8 for the WhyHidden messages.
std::string TypeText(OSType type) { return "'" + text::MacRomanToUtf8(FourCCString(type)) + "'"; }

// UTF-8 text in Mac Roman for display, with '?' for what it lacks.
std::string Displayable(const std::string &utf8)
{
    std::string out, error;
    // Steps by the length that the lead byte implies (0xF0 and up 4 bytes, 0xE0 3, 0xC0 2, else
    // 1), and turns each sequence that has no Mac Roman form into a single '?'; substr shortens a
    // sequence cut off at the end.
    for (size_t i = 0; i < utf8.size();) {
        size_t len = 1;
        const unsigned char c = uint8_t(utf8[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (!text::AppendUtf8AsMacRoman(utf8.substr(i, len), out, error)) out += '?';
        i += len;
    }
    return out;
}

// A native name for display: its Mac form when it has one.
std::string DisplayName(const std::string &native)
{
    std::string mac;
    // Uses the Mac name when MacNameFromNative gives one, and otherwise converts the native name
    // with '?' for the characters it cannot show.
    return files::MacNameFromNative(native, mac) ? mac : Displayable(native);
}

// The catalogue record of an entry of a folder, as PBGetCatInfo gives it.
bool CatalogRecord(int32_t folderID, const std::string &mac, CInfoPBRec &pb, Str63 name)
{
    // Looks the entry up by name (ioFDirIndex 0) in folderID on the host volume; ioNamePtr points
    // at the caller's name buffer, so that buffer has to outlive the call.
    pb = CInfoPBRec{};
    PStrFromView(name, mac, 63);
    pb.hFileInfo.ioNamePtr = name;
    pb.hFileInfo.ioVRefNum = files::kVolumeRefNum;
    pb.hFileInfo.ioFDirIndex = 0;
    pb.hFileInfo.ioDirID = folderID;
    return PBGetCatInfo(&pb, false) == noErr;
}

bool IsFolderRecord(const CInfoPBRec &pb) { return (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0; }

bool TypeListed(const Request &r, OSType type)
{
    // A negative numTypes lets every type through; otherwise the type has to appear in types, and
    // numTypes does not limit the search.
    if (r.numTypes < 0) return true;
    return std::find(r.types.begin(), r.types.end(), type) != r.types.end();
}

void SetButton(DialogPtr dialog, int16_t item, bool enabled)
{
    Handle h = nullptr;
    // A custom dialog may lack the button, and then nothing happens; 255 dims it and 0 enables it,
    // and HiliteControl runs only when the state changes.
    if (!HasItem(dialog, item, ctrlItem + btnCtrl, nullptr, &h)) return;
    auto c = reinterpret_cast<ControlHandle>(h);
    const uint8_t want = enabled ? 0 : 255;
    if ((**c).contrlHilite != want) HiliteControl(c, want);
}

std::string FieldText(DialogPtr dialog, int16_t item)
{
    Handle h = nullptr;
    // Returns an empty string when the dialog has no edit-text item there, which leaves a put
    // dialog's Save dimmed.
    if (!HasItem(dialog, item, editText, nullptr, &h)) return {};
    Str255 s;
    GetDialogItemText(h, s);
    return PStrToString(s);
}

void DrawFolderIcon(int16_t left, int16_t top)
{
    // A 13-pixel-wide body from 4 to 13 pixels below top, with a tab drawn along its upper left.
    Rect body{int16_t(top + 4), left, int16_t(top + 13), int16_t(left + 13)};
    FrameRect(&body);
    MoveTo(left, int16_t(top + 4));
    LineTo(int16_t(left + 1), int16_t(top + 2));
    LineTo(int16_t(left + 5), int16_t(top + 2));
    LineTo(int16_t(left + 6), int16_t(top + 4));
}

void DrawPageIcon(int16_t left, int16_t top)
{
    // A page outline 10 by 14 pixels with its upper-right corner folded.
    MoveTo(int16_t(left + 1), int16_t(top + 1));
    LineTo(int16_t(left + 7), int16_t(top + 1));
    LineTo(int16_t(left + 10), int16_t(top + 4));
    LineTo(int16_t(left + 10), int16_t(top + 14));
    LineTo(int16_t(left + 1), int16_t(top + 14));
    LineTo(int16_t(left + 1), int16_t(top + 1));
    MoveTo(int16_t(left + 7), int16_t(top + 1));
    LineTo(int16_t(left + 7), int16_t(top + 4));
    LineTo(int16_t(left + 10), int16_t(top + 4));
}

// The text of the path line: the folder's native path, cut at the front
// with an ellipsis to fit `width` in the port's font.
std::string FittedPath(const std::string &folder, int16_t width)
{
    std::string mac = Displayable(folder);
    // A Pascal string holds at most 255 bytes, so only the last 255 bytes are kept, and those are
    // the innermost part of the path.
    if (mac.size() > 255) mac = mac.substr(mac.size() - 255);
    auto fits = [&](const std::string &s) { return TextWidth(s.data(), 0, int16_t(s.size())) <= width; };
    if (fits(mac)) return mac;
    const std::string ellipsis(1, char(0xC9));
    // Drops one more leading byte on each try and stops at the first text that fits after the
    // single-byte ellipsis; if nothing fits, the ellipsis alone is returned.
    for (size_t cut = 1; cut < mac.size(); ++cut) {
        std::string s = ellipsis + mac.substr(cut);
        if (fits(s)) return s;
    }
    return ellipsis;
}

// The open folder and the folders above it, innermost first.
std::vector<std::string> Ancestors(const std::string &folder)
{
    std::vector<std::string> out{folder};
    std::string at = folder;
    // The loop ends only when it reaches "/", so "/" is always the last entry; for "/" itself the
    // result is just "/".
    while (at != "/") {
        at = files::ParentPath(at);
        out.push_back(at);
    }
    return out;
}

}  // namespace

Session *Current() { return Sessions().empty() ? nullptr : Sessions().back(); }

// Returns null when the dialog belongs to no open session; DrawFileList and ScrollAction check for
// this.
Session *SessionOf(DialogPtr dialog)
{
    for (Session *s : Sessions())
        if (s->dialog == dialog) return s;
    return nullptr;
}

void PushSession(Session *session) { Sessions().push_back(session); }

void PopSession(Session *session)
{
    auto &open = Sessions();
    // Removes the session wherever it sits in the stack, not only at the top.
    open.erase(std::remove(open.begin(), open.end(), session), open.end());
}

bool HasItem(DialogPtr dialog, int16_t item, int16_t kind, Rect *rect, Handle *handle)
{
    int16_t type = 0;
    Rect r{};
    Handle h = nullptr;
    // The item has to exist and its kind, as dialogs::Kind reduces the type, has to equal kind
    // exactly; a control item also needs a handle, since callers cast it to ControlHandle.
    if (!dialogs::ItemInfo(dialog, item, type, r, h) || dialogs::Kind(type) != kind) return false;
    if ((kind & ctrlItem) && !h) return false;
    if (rect) *rect = r;
    if (handle) *handle = h;
    return true;
}

std::string EntryPath(const Session &s, const Entry &e) { return files::JoinPath(s.folder, e.native); }

OSErr ListFolder(Session &s, const std::string &folder)
{
    int32_t id = 0;
    // The folder id and the listing both have to succeed before the session is touched, so on an
    // error the previous listing stays.
    OSErr err = files::dirids::IdForFolder(folder, id);
    if (err != noErr) return err;
    std::vector<files::ListedName> names;
    err = files::ListFolder(folder, names);
    if (err != noErr) return err;
    const Request &r = s.request;
    std::vector<Entry> entries;
    for (const files::ListedName &n : names) {
        CInfoPBRec pb;
        Str63 name;
        // A name that PBGetCatInfo cannot find is left out of the list without any error.
        if (!CatalogRecord(id, n.mac, pb, name)) continue;
        Entry e;
        e.native = n.native;
        e.mac = n.mac;
        if (IsFolderRecord(pb)) {
            e.folder = true;
        } else {
            e.type = pb.hFileInfo.ioFlFndrInfo.fdType;
            e.flags = pb.hFileInfo.ioFlFndrInfo.fdFlags;
            e.alias = (e.flags & kIsAlias) != 0;
            struct stat st {};
            const std::string path = files::JoinPath(folder, n.native);
            // An alias counts as a folder when stat, which follows links, finds a directory at its
            // path.
            if (e.alias && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) e.folder = true;
        }
        // In a get dialog folders always show, while a file shows only if its type is listed and
        // the filter does not return true for it. In a put dialog everything shows, but files are
        // dimmed so Select refuses them.
        if (r.kind == Kind::get) {
            if (!e.folder && !TypeListed(r, e.type)) continue;
            if (r.fileFilter && r.fileFilter(&pb)) continue;
        } else {
            e.dimmed = !e.folder;
        }
        entries.push_back(std::move(e));
    }
    // A new listing resets the selection, the scrolling, the double-click row and the type-select
    // prefix.
    s.folder = folder;
    s.folderID = id;
    s.entries = std::move(entries);
    s.selected = -1;
    s.top = 0;
    s.lastClickRow = -1;
    s.typed.clear();
    return noErr;
}

std::string WhyHidden(const Session &s, const std::string &path)
{
    // Runs the checks in a fixed order: dot name, Mac name, parent folder id, catalogue record,
    // then type and filter. A folder, or a file that passes every check, gives "".
    const std::string leaf = files::LeafName(path);
    if (files::IsDotName(leaf)) return "it is invisible (its name begins with '.')";
    std::string mac;
    if (!files::MacNameFromNative(leaf, mac))
        return "its name has no Mac form (Mac Roman characters, at most 63 of them)";
    int32_t id = 0;
    if (files::dirids::IdForFolder(files::ParentPath(path), id) != noErr) return "its folder cannot be listed";
    CInfoPBRec pb;
    Str63 name;
    if (!CatalogRecord(id, mac, pb, name)) return "it cannot be listed";
    if (IsFolderRecord(pb)) return {};
    const Request &r = s.request;
    const OSType type = pb.hFileInfo.ioFlFndrInfo.fdType;
    if (!TypeListed(r, type)) {
        std::string listed;
        // Joins the requested types with ", "; an empty types list with numTypes of 0 or more is
        // reported as "none".
        for (OSType t : r.types) listed += (listed.empty() ? "" : ", ") + TypeText(t);
        return "its type " + TypeText(type) + " is not among those the dialog lists (" +
               (listed.empty() ? std::string("none") : listed) + ")";
    }
    if (r.fileFilter && r.fileFilter(&pb)) return "the module's file filter hides it";
    return {};
}

int FindEntry(const Session &s, const std::string &native)
{
    // Compares native names exactly and returns the first match.
    for (size_t i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].native == native) return int(i);
    return -1;
}

int VisibleRows(const Session &s)
{
    Rect r{};
    // Without a list item the count is 8; otherwise the height less the 2 frame pixels, divided by
    // 16 and at least 1, e.g. a 130-pixel item gives (130-2)/16 = 8 rows.
    if (!HasItem(s.dialog, sfItemFileListUser, userItem, &r)) return 8;
    return std::max(1, (RectHeight(r) - 2) / kRowHeight);
}

int RowAt(const Session &s, Point local)
{
    Rect r{};
    if (!HasItem(s.dialog, sfItemFileListUser, userItem, &r) || !PtInRect(local, &r)) return -1;
    // Skips the 1-pixel frame, e.g. with top 3 and r.top 50, a press at v 83 gives 3 +
    // (83-50-1)/16 = 5. At v == r.top the division truncates -1/16 to 0, which is why the next
    // line refuses the frame line.
    const int row = s.top + (local.v - r.top - 1) / kRowHeight;
    if (local.v <= r.top || row < 0 || row >= int(s.entries.size())) return -1;
    return row;
}

void DrawFileList(DialogPtr dialog, int16_t item)
{
    Session *s = SessionOf(dialog);
    Rect r{};
    // This is the user item's draw procedure; it does nothing for a dialog that has no session.
    if (!s || !HasItem(dialog, item, userItem, &r)) return;
    PenNormal();
    ForeColor(blackColor);
    BackColor(whiteColor);
    EraseRect(&r);
    FrameRect(&r);
    Rect inner = r;
    InsetRect(&inner, 1, 1);
    // Saves the caller's clip and clips to the area inside the frame, cut to the old clip's
    // bounds, so long names stay off the frame; the old clip is restored at the end. If NewRgn
    // fails, the clip is the inner area alone and is not restored.
    RgnHandle saved = NewRgn();
    if (saved) GetClip(saved);
    Rect clip = inner;
    if (saved) SectRect(&clip, &(**saved).rgnBBox, &clip);
    ClipRect(&clip);
    FontInfo fi;
    GetFontInfo(&fi);
    const int rows = VisibleRows(*s);
    const RGBColor dim{0x8000, 0x8000, 0x8000};
    for (int i = 0; i < rows && s->top + i < int(s->entries.size()); ++i) {
        const Entry &e = s->entries[size_t(s->top + i)];
        const int16_t y = int16_t(inner.top + i * kRowHeight);
        if (e.dimmed) RGBForeColor(&dim);
        if (e.folder)
            DrawFolderIcon(int16_t(inner.left + 4), y);
        else
            DrawPageIcon(int16_t(inner.left + 5), y);
        TextFace(e.alias ? italic : normal);
        // Text starts 22 pixels in, after the icon, on a baseline that centres the font's ascent
        // and descent in the 16-pixel row.
        MoveTo(int16_t(inner.left + 22), int16_t(y + (kRowHeight + fi.ascent - fi.descent) / 2));
        DrawText(e.mac.data(), 0, int16_t(std::min<size_t>(e.mac.size(), 255)));
        // Style and colour are reset after each row, so a dimmed or alias row does not carry over
        // to the next.
        TextFace(normal);
        ForeColor(blackColor);
        // The selected row is drawn normally and then inverted across its whole width.
        if (s->top + i == s->selected) {
            Rect row{y, inner.left, int16_t(y + kRowHeight), inner.right};
            InvertRect(&row);
        }
    }
    if (saved) {
        SetClip(saved);
        DisposeRgn(saved);
    }
}

void DrawDivider(DialogPtr dialog, int16_t item)
{
    Rect r{};
    if (!HasItem(dialog, item, userItem, &r)) return;
    PenNormal();
    ForeColor(blackColor);
    MoveTo(r.left, r.top);
    LineTo(int16_t(r.right - 1), r.top);
}

namespace {

void RedrawList(Session &s)
{
    if (HasItem(s.dialog, sfItemFileListUser, userItem)) dialogs::DrawItem(s.dialog, sfItemFileListUser);
}

void SetScrollBar(Session &s)
{
    Handle h = nullptr;
    if (!HasItem(s.dialog, sfItemListScrollBar, ctrlItem + resCtrl, nullptr, &h)) return;
    auto c = reinterpret_cast<ControlHandle>(h);
    // The maximum is the number of entries beyond one page, e.g. 20 entries with 8 rows give 12;
    // values are held to 32767 for the int16 control, and the bar is dimmed when everything fits.
    const int most = std::max(0, int(s.entries.size()) - VisibleRows(s));
    SetControlMaximum(c, int16_t(std::min(most, 32767)));
    SetControlValue(c, int16_t(std::min(s.top, 32767)));
    HiliteControl(c, most > 0 ? 0 : 255);
}

}  // namespace

void UpdateButtons(Session &s)
{
    if (s.request.kind == Kind::get) {
        SetButton(s.dialog, sfItemOpenButton, s.selected >= 0);
    } else {
        // A put dialog enables Save as soon as the name field has any text.
        SetButton(s.dialog, sfItemOpenButton, !FieldText(s.dialog, sfItemFileNameTextEdit).empty());
    }
    SetButton(s.dialog, sfItemParentButton, s.folder != "/");
}

namespace {

void SetPathLine(Session &s)
{
    Rect r{};
    Handle h = nullptr;
    if (!HasItem(s.dialog, sfItemPathText, statText, &r, &h)) return;
    // The text is measured in the dialog's own port font, so that port is made current before
    // FittedPath runs.
    PortScope port(s.dialog);
    Str255 text;
    PStrFromView(text, FittedPath(s.folder, RectWidth(r)));
    SetDialogItemText(h, text);
}

void SetFolderPopUp(Session &s)
{
    Handle h = nullptr;
    if (!HasItem(s.dialog, sfItemPopUpMenuUser, ctrlItem + resCtrl, nullptr, &h)) return;
    auto c = reinterpret_cast<ControlHandle>(h);
    MenuHandle menu = controls::PopUpMenuOf(c);
    if (!menu) return;
    // Deletes from the last item down, so the numbers of the items still to be deleted do not
    // shift.
    for (int16_t n = CountMItems(menu); n > 0; --n) DeleteMenuItem(menu, n);
    const std::vector<std::string> folders = Ancestors(s.folder);
    // Each item is added with a one-character name and renamed with SetMenuItemText, so characters
    // that AppendMenu reads as item syntax show as plain text.
    const unsigned char placeholder[2] = {1, 'x'};
    // At most 255 levels, innermost first: "/" shows as the volume name and any other folder shows
    // the display name of its leaf.
    for (size_t i = 0; i < folders.size() && i < 255; ++i) {
        AppendMenu(menu, placeholder);
        Str255 name;
        PStrFromView(name, folders[i] == "/" ? std::string(files::kVolumeName)
                                             : DisplayName(files::LeafName(folders[i])));
        SetMenuItemText(menu, int16_t(i + 1), name);
    }
    SetControlMaximum(c, CountMItems(menu));
    // Value 1 picks the open folder, the first item.
    SetControlValue(c, 1);
    Draw1Control(c);
}

}  // namespace

void Select(Session &s, int index)
{
    // An index out of range, or one pointing at a dimmed entry, becomes no selection.
    if (index < -1 || index >= int(s.entries.size())) index = -1;
    if (index >= 0 && s.entries[size_t(index)].dimmed) index = -1;
    s.selected = index;
    if (index >= 0) {
        const int rows = VisibleRows(s);
        // Scrolls only as far as needed, e.g. with 8 rows and top 0, selecting entry 10 sets top
        // to 3.
        if (index < s.top) s.top = index;
        if (index >= s.top + rows) s.top = index - rows + 1;
        // Only a get dialog fills the reply, from the entry's name in the listed folder; a put
        // dialog's sfFile is left as it is.
        if (s.request.kind == Kind::get && s.reply) {
            const Entry &e = s.entries[size_t(index)];
            FSSpec fileSpec{};
            fileSpec.vRefNum = files::kVolumeRefNum;
            fileSpec.parID = s.folderID;
            PStrFromView(fileSpec.name, e.mac, 63);
            s.reply->sfFile = fileSpec;
            s.reply->sfType = e.type;
            s.reply->sfFlags = int16_t(e.flags);
            s.reply->sfIsFolder = e.folder;
        }
    }
    SetScrollBar(s);
    UpdateButtons(s);
    RedrawList(s);
}

void ScrollTo(Session &s, int top)
{
    // Clamps to the range from 0 to entries minus rows, e.g. 20 entries with 8 rows turn
    // ScrollTo(15) into 12.
    const int most = std::max(0, int(s.entries.size()) - VisibleRows(s));
    s.top = std::clamp(top, 0, most);
    SetScrollBar(s);
    RedrawList(s);
}

void ScrollAction(ControlHandle control, int16_t part)
{
    // Checked before contrlOwner is read through the handle.
    if (!controls::IsControl(control)) return;
    Session *s = SessionOf((**control).contrlOwner);
    if (!s) return;
    // A page is one row fewer than the visible rows and at least 1, so one row stays in view, e.g.
    // 8 rows scroll 7 at a time.
    const int page = std::max(1, VisibleRows(*s) - 1);
    switch (part) {
    case inUpButton: ScrollTo(*s, s->top - 1); break;
    case inDownButton: ScrollTo(*s, s->top + 1); break;
    case inPageUp: ScrollTo(*s, s->top - page); break;
    case inPageDown: ScrollTo(*s, s->top + page); break;
    default: break;
    }
}

void Refresh(Session &s)
{
    // Order of updates: path line, folder pop-up, scroll bar, buttons, then the list itself.
    SetPathLine(s);
    SetFolderPopUp(s);
    SetScrollBar(s);
    UpdateButtons(s);
    RedrawList(s);
}

}  // namespace ridedu::sf
