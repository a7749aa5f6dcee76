// The Dialog Manager: making dialogs from templates and item lists, the
// items and their text, ParamText, and freeing it all.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/files/MacRoman.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::dialogs {

namespace {

using toolbox::HandleLock;
using toolbox::PortScope;

// Maps each dialog window to its DialogHost; a window is a dialog exactly when it has an entry
// here, which is what HostOf and IsDialog test.
std::map<DialogPtr, std::unique_ptr<DialogHost>> &Registry()
{
    static std::map<DialogPtr, std::unique_ptr<DialogHost>> r;
    return r;
}

// The four ParamText strings in Mac Roman, shared by every dialog and read by Substitute at draw
// time.
std::array<std::string, 4> &Params()
{
    static std::array<std::string, 4> p;
    return p;
}

// Runs as a window dispose hook for every window, returning at once for windows that are not
// dialogs. The editor's hText is detached before TEDispose because it is an edit item's own
// handle, freed in the loop below; leaving it would free it twice.
void ForgetDialog(WindowPtr window)
{
    auto &reg = Registry();
    auto it = reg.find(window);
    if (it == reg.end()) return;
    DialogPeek d = Peek(window);
    DialogHost &host = *it->second;
    if (d->textH) {
        (**d->textH).hText = nullptr;  // the item's own handle, freed below
        TEDispose(d->textH);
        d->textH = nullptr;
    }
    for (Item &item : host.items) {
        const int16_t kind = Kind(item.type);
        // Kinds with bit 4 set (4 to 7) are controls. Handles are disposed only when the Control
        // or Memory Manager still recognises them; user item procedures, icons and pictures own
        // nothing.
        if ((kind & ctrlItem) && item.handle && controls::IsControl(reinterpret_cast<ControlHandle>(item.handle))) {
            DisposeControl(reinterpret_cast<ControlHandle>(item.handle));
        } else if ((kind == statText || kind == editText) && item.handle &&
                   memory::IsValidHandle(item.handle)) {
            DisposeHandle(item.handle);
        }
        item.handle = nullptr;
    }
    if (d->items) DisposeHandle(d->items);
    d->items = nullptr;
    // Erasing destroys the DialogHost, so HostOf returns null for this window from here on.
    reg.erase(it);
}

// Reads big-endian values from a byte span. Has checks room without overflow by testing at <= n
// before n - at; U8 and S16 do not check, so callers call Has first.
struct Reader {
    const uint8_t *p;
    size_t n;
    size_t at = 0;
    bool Has(size_t len) const { return at <= n && len <= n - at; }
    uint8_t U8() { return p[at++]; }
    int16_t S16()
    {
        // Bytes 0x01 0x2C give 300.
        const int16_t v = int16_t((p[at] << 8) | p[at + 1]);
        at += 2;
        return v;
    }
};

// Parses an item list: a word holding the count minus one, then per item a 4-byte placeholder, a
// rectangle, a type byte, a length byte and data padded to an even length. Returns false on a
// truncated list; items and texts stay parallel.
bool ParseItems(const uint8_t *ditl, size_t size, std::vector<Item> &items, std::vector<std::string> &texts)
{
    Reader r{ditl, size};
    if (!r.Has(2)) return false;
    const uint16_t countMinusOne = uint16_t(r.S16());
    // 0xFFFF stands for an empty list, while 0 means one item.
    const size_t count = countMinusOne == 0xFFFF ? 0 : size_t(countMinusOne) + 1;
    for (size_t i = 0; i < count; ++i) {
        if (!r.Has(14)) return false;
        r.at += 4;
        Item item;
        item.rect.top = r.S16();
        item.rect.left = r.S16();
        item.rect.bottom = r.S16();
        item.rect.right = r.S16();
        item.type = int16_t(r.U8());
        const size_t len = r.U8();
        if (!r.Has(len)) return false;
        std::string data(reinterpret_cast<const char *>(r.p + r.at), len);
        // Odd lengths skip a pad byte: a length of 5 advances 6. If the pad byte is missing, at
        // passes n by one and the next Has fails.
        r.at += len + (len & 1);
        const int16_t kind = Kind(item.type);
        // Resource controls, icons and pictures keep their resource ID in the first two data
        // bytes, high byte first.
        if ((kind == ctrlItem + resCtrl || kind == iconItem || kind == picItem) && len >= 2)
            item.resID = int16_t((uint8_t(data[0]) << 8) | uint8_t(data[1]));
        items.push_back(item);
        texts.push_back(kind == helpItem ? std::string() : data);
    }
    return true;
}

// Holds the text's bytes with no length byte or terminator; empty text gives a zero-size handle,
// and ItemText reads the length back from the handle size.
Handle TextHandle(const std::string &text)
{
    Handle h = NewHandle(Size(text.size()));
    if (h && !text.empty()) std::memcpy(*h, text.data(), text.size());
    return h;
}

// Creates the item's control or text handle.
bool BuildItem(DialogPtr dialog, Item &item, const std::string &text)
{
    const int16_t kind = Kind(item.type);
    Str255 title;
    PStrFromView(title, text);
    switch (kind) {
    case ctrlItem + btnCtrl:
    case ctrlItem + chkCtrl:
    case ctrlItem + radCtrl: {
        const int16_t procID = kind == ctrlItem + btnCtrl ? pushButProc : kind == ctrlItem + chkCtrl ? checkBoxProc
                                                                                                    : radioButProc;
        // A new control uses the item's rectangle and title, visible, value 0 in the range 0..1.
        ControlHandle c = NewControl(dialog, &item.rect, title, 1, 0, 0, 1, procID, 0);
        item.handle = reinterpret_cast<Handle>(c);
        return c != nullptr;
    }
    case ctrlItem + resCtrl: {
        ControlHandle c = GetNewControl(item.resID, dialog);
        if (!c) return false;
        // The item's rectangle is where the control goes.
        (**c).contrlRect = item.rect;
        item.handle = reinterpret_cast<Handle>(c);
        return true;
    }
    case statText:
    case editText:
        item.handle = TextHandle(text);
        return item.handle != nullptr;
    // Icons, pictures, user and help items need no handle here; a user item gets its procedure
    // later through SetDialogItem.
    default:
        return true;
    }
}

}  // namespace

DialogHost *HostOf(DialogPtr dialog)
{
    auto &reg = Registry();
    auto it = reg.find(dialog);
    return it == reg.end() ? nullptr : it->second.get();
}

bool IsDialog(WindowPtr window) { return window && HostOf(window) != nullptr; }

int16_t ItemCount(DialogPtr dialog)
{
    DialogHost *h = HostOf(dialog);
    return h ? int16_t(h->items.size()) : 0;
}

// Items count from 1; on false the outputs are left as they were.
bool ItemInfo(DialogPtr dialog, int16_t item, int16_t &type, Rect &rect, Handle &handle)
{
    DialogHost *h = HostOf(dialog);
    if (!h || item < 1 || size_t(item) > h->items.size()) return false;
    const Item &it = h->items[size_t(item - 1)];
    type = it.type;
    rect = it.rect;
    handle = it.handle;
    return true;
}

// Single pass: with ParamText string 1 set to "A", "File ^1 exists" becomes "File A exists". "^4"
// and a trailing "^" are copied as they are, and a caret inside a ParamText string is not expanded
// again.
std::string Substitute(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += Params()[size_t(text[i + 1] - '0')];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ItemText(const Item &item)
{
    // Empty for a null, unknown or purged handle.
    if (!item.handle || !memory::IsValidHandle(item.handle) || !*item.handle) return {};
    return std::string(*item.handle, size_t(GetHandleSize(item.handle)));
}

// Each dialog has one editor shared by its edit fields; switching fields points hText at the new
// item's own handle, so typing changes that item's text directly. The editor is made on first use.
void ActivateField(DialogPtr dialog, int16_t item, int16_t start, int16_t end)
{
    DialogHost *h = HostOf(dialog);
    DialogPeek d = Peek(dialog);
    if (!h || item < 1 || size_t(item) > h->items.size() || Kind(h->items[size_t(item - 1)].type) != editText) return;
    PortScope port(dialog);
    const Item &it = h->items[size_t(item - 1)];
    if (!d->textH) {
        d->textH = TENew(&it.rect, &it.rect);
        if (!d->textH) return;
        // TENew's own text handle is freed, since each field's item handle takes its place;
        // maxLength 255 matches a Str255.
        DisposeHandle((**d->textH).hText);
        (**d->textH).hText = nullptr;
        (**d->textH).maxLength = 255;
    }
    TEHandle te = d->textH;
    // Zero when no field was active, since editField is -1 then.
    const int16_t previous = int16_t(d->editField + 1);
    if (previous != item) {
        const bool wasActive = (**te).active != 0;
        if (wasActive) TEDeactivate(te);
        d->editField = int16_t(item - 1);
        (**te).hText = it.handle;
        (**te).teLength = int16_t(std::min<Size>(GetHandleSize(it.handle), 255));
        (**te).destRect = it.rect;
        (**te).viewRect = it.rect;
        (**te).scroll = 0;
        (**te).active = 0;
        // Drawn after editField has moved, so the old field is drawn as plain text rather than
        // through TEUpdate.
        if (previous >= 1) DrawItem(dialog, previous);
        TESetSelect(start, end, te);
        (**te).anchor = (**te).selStart;
        // The caret and selection show only in a hilited window or when the editor was already
        // active; otherwise the field is just drawn.
        if (reinterpret_cast<WindowPeek>(dialog)->hilited || wasActive)
            TEActivate(te);
        else
            DrawItem(dialog, item);
    } else {
        TESetSelect(start, end, te);
        (**te).anchor = (**te).selStart;
        DrawItem(dialog, item);
    }
}

DialogPtr MakeDialog(void *storage, const Rect &bounds, ConstStr255Param title, bool visible, int16_t procID,
                     WindowPtr behind, bool goAway, intptr_t refCon, const uint8_t *ditl, size_t ditlSize,
                     int16_t resourceID, const std::string &description)
{
    // The dispose hook is added once, when the first dialog is made.
    static bool hooked = false;
    if (!hooked) {
        windows::AddDisposeHook(&ForgetDialog);
        hooked = true;
    }
    std::vector<Item> items;
    std::vector<std::string> texts;
    // A malformed list sets resNotFound before anything is allocated.
    if (!ParseItems(ditl, ditlSize, items, texts)) {
        rsrc::SetResError(resNotFound);
        return nullptr;
    }
    // Whether the record was allocated here, stored with the window for its disposal; caller
    // storage is zeroed instead.
    const bool owns = storage == nullptr;
    DialogPeek d = static_cast<DialogPeek>(storage);
    if (!d) {
        d = reinterpret_cast<DialogPeek>(NewPtrClear(sizeof(DialogRecord)));
        if (!d) return nullptr;
    } else {
        std::memset(d, 0, sizeof(DialogRecord));
    }
    // Made with visibility 0 and shown at the end, once items are built and the first field is
    // active.
    WindowPtr w = NewCWindow(d, &bounds, title, 0, procID, behind, goAway, refCon);
    if (!w) {
        if (owns) DisposePtr(reinterpret_cast<Ptr>(d));
        return nullptr;
    }
    windows::Host(w)->ownsRecord = owns;
    d->window.windowKind = dialogKind;
    d->editField = -1;
    d->aDefItem = 1;
    d->resourceID = resourceID;
    // Registered before items are built, so the failure path's DisposeDialog reaches ForgetDialog
    // and frees what was built.
    Registry()[w] = std::make_unique<DialogHost>();
    {
        PortScope port(w);
        TextFont(systemFont);
        TextSize(12);
        Handle copy = nullptr;
        // If the copy fails, d->items stays null and the dialog is still made.
        if (PtrToHand(ditl, &copy, Size(ditlSize)) == noErr) d->items = copy;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!BuildItem(w, items[i], texts[i])) {
                HostOf(w)->items = items;  // what was built is freed with the dialog
                DisposeDialog(w);
                rsrc::SetResError(resNotFound);
                return nullptr;
            }
        }
        HostOf(w)->items = items;
    }
    windows::SetDescription(w, description);
    // The first edit item becomes active with all its text selected (32767 reaches the end).
    for (size_t i = 0; i < items.size(); ++i)
        if (Kind(items[i].type) == editText) {
            ActivateField(w, int16_t(i + 1), 0, 32767);
            break;
        }
    if (visible) ShowWindow(w);
    return w;
}

// The low 14 bits pick the method and bit 15 centres on the front window's content. With an area
// top of 20, height 460 and a dialog height of 100, centring gives a top of 200; alert position
// and stagger both give 140. The top is then kept below the menu bar and a title bar.
void ApplyPosition(uint16_t position, Rect &bounds)
{
    const uint16_t how = position & 0x3FFF;
    if (how != 0x280A && how != 0x300A && how != 0x380A) return;
    Rect area = ::qd.screenBits.bounds;
    area.top = int16_t(area.top + windows::kMenuBarHeight);
    if (position & 0x8000) {
        if (WindowPtr parent = FrontWindow()) area = windows::ContentRect(parent);
    }
    const int32_t w = RectWidth(bounds), h = RectHeight(bounds);
    const int32_t left = area.left + (RectWidth(area) - w) / 2;
    int32_t top = how == 0x280A ? area.top + (RectHeight(area) - h) / 2 : area.top + (RectHeight(area) - h) / 3;
    top = std::max<int32_t>(top, ::qd.screenBits.bounds.top + windows::kMenuBarHeight + windows::kTitleBarHeight);
    bounds = Rect{int16_t(top), int16_t(left), int16_t(top + h), int16_t(left + w)};
}

// Indexes outside 0..3 give an empty string.
std::string ParamTextString(int index)
{
    return index >= 0 && index < 4 ? Params()[size_t(index)] : std::string();
}

// Saves the four strings; the destructor puts them back, undoing any ParamText calls made while
// the scope lived.
ParamTextScope::ParamTextScope()
{
    for (size_t i = 0; i < 4; ++i) saved_[i] = Params()[i];
}

ParamTextScope::~ParamTextScope()
{
    for (size_t i = 0; i < 4; ++i) Params()[i] = saved_[i];
}

}  // namespace ridedu::dialogs

using namespace ridedu::dialogs;
using ridedu::toolbox::PortScope;

extern "C" {

// 'DLOG' layout: rectangle at 0, procID at 8, visible byte at 10, goAway byte at 12, refCon at 14,
// item list ID at 18, title at 20, then an optional position word. 21 bytes reach the title's
// length byte.
DialogPtr GetNewDialog(int16_t dialogID, void *dStorage, WindowPtr behind)
{
    Handle dlog = GetResource(FourCC("DLOG"), dialogID);
    if (!dlog || !*dlog || GetHandleSize(dlog) < 21) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    std::vector<uint8_t> t(reinterpret_cast<const uint8_t *>(*dlog),
                           reinterpret_cast<const uint8_t *>(*dlog) + GetHandleSize(dlog));
    auto s16 = [&](size_t at) { return int16_t((t[at] << 8) | t[at + 1]); };
    Rect bounds{s16(0), s16(2), s16(4), s16(6)};
    const int16_t procID = s16(8);
    const bool visible = t[10] != 0, goAway = t[12] != 0;
    // Two words joined high first into a 32-bit signed refCon.
    const intptr_t refCon = int32_t((uint32_t(uint16_t(s16(14))) << 16) | uint16_t(s16(16)));
    const int16_t itemsID = s16(18);
    Str255 title{};
    const size_t n = t[20];
    // A title running past the resource's end is left empty.
    if (21 + n <= t.size()) std::memcpy(title, &t[20], n + 1);
    // The position word starts at the next even offset after the title: a 5-byte title ends at 25,
    // so posAt is 26.
    const size_t posAt = (21 + n + 1) & ~size_t(1);
    if (posAt + 2 <= t.size()) ApplyPosition(uint16_t(s16(posAt)), bounds);

    Handle ditl = GetResource(FourCC("DITL"), itemsID);
    if (!ditl || !*ditl) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    std::vector<uint8_t> items(reinterpret_cast<const uint8_t *>(*ditl),
                               reinterpret_cast<const uint8_t *>(*ditl) + GetHandleSize(ditl));
    // Named by its title, or by the template's name when it has no title.
    std::string name = PStrToString(title);
    if (name.empty()) {
        Str255 resName{};
        int16_t id;
        ResType type;
        GetResInfo(dlog, &id, &type, resName);
        name = PStrToString(resName);
    }
    // The description reads like "dialog 128 'Name'", the name converted from Mac Roman.
    std::string description = "dialog " + std::to_string(dialogID);
    if (!name.empty()) description += " '" + ridedu::text::MacRomanToUtf8(name) + "'";
    return MakeDialog(dStorage, bounds, title, visible, procID, behind, goAway, refCon, items.data(), items.size(),
                      dialogID, description);
}

// On success the caller's item list handle is disposed, since the dialog has its own copy; on
// failure the caller keeps it.
DialogPtr NewDialog(void *dStorage, const Rect *boundsRect, ConstStr255Param title, Boolean visible, int16_t procID,
                    WindowPtr behind, Boolean goAwayFlag, intptr_t refCon, Handle itemList)
{
    if (!boundsRect || !itemList || !*itemList) return nullptr;
    std::vector<uint8_t> items(reinterpret_cast<const uint8_t *>(*itemList),
                               reinterpret_cast<const uint8_t *>(*itemList) + GetHandleSize(itemList));
    std::string description = "dialog";
    if (title && title[0]) description += " '" + ridedu::text::MacRomanToUtf8(PStrToString(title)) + "'";
    DialogPtr d = MakeDialog(dStorage, *boundsRect, title, visible, procID, behind, goAwayFlag, refCon, items.data(),
                             items.size(), 0, description);
    // The dialog takes the item list over.
    if (d) DisposeHandle(itemList);
    return d;
}

DialogPtr NewColorDialog(void *dStorage, const Rect *boundsRect, ConstStr255Param title, Boolean visible,
                         int16_t procID, WindowPtr behind, Boolean goAwayFlag, intptr_t refCon, Handle items)
{
    return NewDialog(dStorage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon, items);
}

void CloseDialog(DialogPtr theDialog) { CloseWindow(theDialog); }
void DisposeDialog(DialogPtr theDialog) { DisposeWindow(theDialog); }
void DisposDialog(DialogPtr theDialog) { DisposeWindow(theDialog); }

// A bad item gives type 0, a null handle and an empty rectangle; any output pointer may be null.
void GetDialogItem(DialogPtr theDialog, int16_t itemNo, int16_t *itemType, Handle *item, Rect *box)
{
    int16_t type = 0;
    Rect rect{0, 0, 0, 0};
    Handle handle = nullptr;
    ItemInfo(theDialog, itemNo, type, rect, handle);
    if (itemType) *itemType = type;
    if (item) *item = handle;
    if (box) *box = rect;
}

// Replaces the item's fields without disposing the old handle or redrawing. For the active field,
// the editor's rectangles follow, and so does hText when the new item is edit text with a handle.
void SetDialogItem(DialogPtr theDialog, int16_t itemNo, int16_t itemType, Handle item, const Rect *box)
{
    DialogHost *h = HostOf(theDialog);
    if (!h || itemNo < 1 || size_t(itemNo) > h->items.size()) return;
    Item &it = h->items[size_t(itemNo - 1)];
    it.type = itemType;
    it.handle = item;
    if (box) it.rect = *box;
    DialogPeek d = Peek(theDialog);
    if (d->textH && d->editField == itemNo - 1) {
        (**d->textH).destRect = it.rect;
        (**d->textH).viewRect = it.rect;
        if (Kind(itemType) == editText && item) (**d->textH).hText = item;
    }
}

void GetDItem(DialogPtr d, int16_t n, int16_t *t, Handle *h, Rect *r) { GetDialogItem(d, n, t, h, r); }
void SetDItem(DialogPtr d, int16_t n, int16_t t, Handle h, const Rect *r) { SetDialogItem(d, n, t, h, r); }

// Text is cleared first, so a bad handle gives an empty string; more than 255 bytes are cut to
// 255.
void GetDialogItemText(Handle item, Str255 text)
{
    if (!text) return;
    text[0] = 0;
    if (!item || !ridedu::memory::IsValidHandle(item) || !*item) return;
    const Size n = std::min<Size>(GetHandleSize(item), 255);
    text[0] = uint8_t(n);
    std::memcpy(text + 1, *item, size_t(n));
}

// Resizes the handle to the new length and copies the bytes. Only the first dialog item found with
// this handle is updated; an active field gets its caret placed at the end before being redrawn.
void SetDialogItemText(Handle item, ConstStr255Param text)
{
    if (!item || !text || !ridedu::memory::IsValidHandle(item)) return;
    SetHandleSize(item, text[0]);
    if (MemError() != noErr) return;
    std::memcpy(*item, text + 1, text[0]);
    // The dialog that shows the text draws it again.
    for (WindowPtr w : ridedu::windows::WindowList()) {
        DialogHost *h = HostOf(w);
        if (!h) continue;
        for (size_t i = 0; i < h->items.size(); ++i) {
            if (h->items[i].handle != item) continue;
            DialogPeek d = Peek(w);
            if (d->textH && d->editField == int16_t(i) && (**d->textH).hText == item) {
                (**d->textH).teLength = text[0];
                (**d->textH).selStart = (**d->textH).selEnd = (**d->textH).anchor = text[0];
                (**d->textH).scroll = 0;
            }
            DrawItem(w, int16_t(i + 1));
            return;
        }
    }
}

void GetIText(Handle item, Str255 text) { GetDialogItemText(item, text); }
void SetIText(Handle item, ConstStr255Param text) { SetDialogItemText(item, text); }

void SelectDialogItemText(DialogPtr theDialog, int16_t itemNo, int16_t strtSel, int16_t endSel)
{
    ActivateField(theDialog, itemNo, strtSel, endSel);
}

void SelIText(DialogPtr d, int16_t n, int16_t a, int16_t b) { SelectDialogItemText(d, n, a, b); }

// The old spot is erased and invalidated before the shift. Adding 16384 to left and right makes
// Hidden true, since it tests left against 8192; controls are hidden as well.
void HideDialogItem(DialogPtr theDialog, int16_t itemNo)
{
    DialogHost *h = HostOf(theDialog);
    if (!h || itemNo < 1 || size_t(itemNo) > h->items.size()) return;
    Item &it = h->items[size_t(itemNo - 1)];
    if (Hidden(it.rect)) return;
    {
        PortScope port(theDialog);
        EraseRect(&it.rect);
        InvalRect(&it.rect);
    }
    if ((Kind(it.type) & ctrlItem) && it.handle) HideControl(reinterpret_cast<ControlHandle>(it.handle));
    it.rect.left = int16_t(it.rect.left + kHiddenOffset);
    it.rect.right = int16_t(it.rect.right + kHiddenOffset);
}

// Reverses HideDialogItem and invalidates the restored rectangle so the next update draws it.
void ShowDialogItem(DialogPtr theDialog, int16_t itemNo)
{
    DialogHost *h = HostOf(theDialog);
    if (!h || itemNo < 1 || size_t(itemNo) > h->items.size()) return;
    Item &it = h->items[size_t(itemNo - 1)];
    if (!Hidden(it.rect)) return;
    it.rect.left = int16_t(it.rect.left - kHiddenOffset);
    it.rect.right = int16_t(it.rect.right - kHiddenOffset);
    if ((Kind(it.type) & ctrlItem) && it.handle) ShowControl(reinterpret_cast<ControlHandle>(it.handle));
    PortScope port(theDialog);
    InvalRect(&it.rect);
}

void HideDItem(DialogPtr d, int16_t n) { HideDialogItem(d, n); }
void ShowDItem(DialogPtr d, int16_t n) { ShowDialogItem(d, n); }

// Counts from 0, unlike the other calls; where items overlap, the earliest in the list wins.
int16_t FindDialogItem(DialogPtr theDialog, Point thePt)
{
    DialogHost *h = HostOf(theDialog);
    if (!h) return -1;
    for (size_t i = 0; i < h->items.size(); ++i) {
        const Rect r = h->items[i].rect;
        if (!Hidden(r) && PtInRect(thePt, &r)) return int16_t(i);
    }
    return -1;
}

int16_t FindDItem(DialogPtr d, Point p) { return FindDialogItem(d, p); }

int16_t CountDITL(DialogPtr theDialog) { return ItemCount(theDialog); }

void InvalItem(DialogPtr theDialog, int16_t itemNo)
{
    DialogHost *h = HostOf(theDialog);
    if (!h || itemNo < 1 || size_t(itemNo) > h->items.size()) return;
    const Rect r = h->items[size_t(itemNo - 1)].rect;
    if (Hidden(r)) return;
    PortScope port(theDialog);
    InvalRect(&r);
}

// A null parameter leaves that string as it was.
void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2, ConstStr255Param param3)
{
    ConstStr255Param all[4] = {param0, param1, param2, param3};
    for (size_t i = 0; i < 4; ++i)
        if (all[i]) Params()[i] = PStrToString(all[i]);
}

// A number of 0 or less is still stored but turns the outline off; a positive one invalidates the
// item so its outline appears at the next update.
OSErr SetDialogDefaultItem(DialogPtr theDialog, int16_t newItem)
{
    DialogHost *h = HostOf(theDialog);
    if (!h) return paramErr;
    Peek(theDialog)->aDefItem = newItem;
    h->outlineDefault = newItem > 0;
    if (newItem > 0) InvalItem(theDialog, newItem);
    return noErr;
}

OSErr SetDialogCancelItem(DialogPtr theDialog, int16_t newItem)
{
    if (!HostOf(theDialog)) return paramErr;
    Peek(theDialog)->aCancelItem = newItem;
    return noErr;
}

OSErr SetDialogTracksCursor(DialogPtr theDialog, Boolean tracks)
{
    DialogHost *h = HostOf(theDialog);
    if (!h) return paramErr;
    h->tracksCursor = tracks != 0;
    return noErr;
}

}  // extern "C"
