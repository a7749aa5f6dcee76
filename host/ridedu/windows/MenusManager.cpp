// The Menu Manager for pop-up menus: menus in their classic byte layout,
// item editing with and without metacharacters, the menu list, and the
// choice of an item through the event source.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ridedu/events/EventSource.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/resources/Resources.h"

namespace ridedu::menus {

namespace {

// Byte offset of menuData inside MenuInfo. A menu handle's size minus this is the length of its
// title-and-items bytes.
constexpr size_t kDataOffset = offsetof(MenuInfo, menuData);

// One item decoded from the byte layout: its text and the four bytes that follow it.
struct Item {
    std::string text;
    uint8_t icon = 0, key = 0, mark = 0, style = 0;
};

// Whole-menu decoded form. Every edit reads it, changes it and writes the whole menu back.
struct Parsed {
    std::string title;
    std::vector<Item> items;
};

// live holds each handle made by Make and not yet disposed of, and IsMenu tests membership in it.
// menuList holds menus in InsertMenu order for GetMenuHandle. fromResources keys on the home file
// too, so the same id in two files gives two menus.
struct Registry {
    std::vector<MenuHandle> live;
    std::vector<MenuHandle> menuList;
    std::map<std::pair<int16_t, int16_t>, MenuHandle> fromResources;  // (file, id)
};

Registry &Reg()
{
    static Registry r;
    return r;
}

// Tolerant of short data. The title length is cut to the bytes present, and items stop at a zero
// byte or at an item whose text plus four bytes would overrun. Example: with n = 10 and title
// length 3, pos is 4; an item of length 2 needs 4+1+2+4 = 11 > 10, so reading stops there.
Parsed Read(MenuHandle m)
{
    Parsed out;
    const Size size = GetHandleSize(reinterpret_cast<Handle>(m));
    if (size <= Size(kDataOffset)) return out;
    const uint8_t *d = (**m).menuData;
    const size_t n = size_t(size) - kDataOffset;
    size_t pos = 0;
    if (pos < n) {
        const size_t len = std::min<size_t>(d[0], n - 1);
        out.title.assign(reinterpret_cast<const char *>(d + 1), len);
        pos = 1 + len;
    }
    while (pos < n && d[pos] != 0) {
        const size_t len = d[pos];
        if (pos + 1 + len + 4 > n) break;
        Item it;
        it.text.assign(reinterpret_cast<const char *>(d + pos + 1), len);
        it.icon = d[pos + 1 + len];
        it.key = d[pos + 2 + len];
        it.mark = d[pos + 3 + len];
        it.style = d[pos + 4 + len];
        out.items.push_back(std::move(it));
        pos += 1 + len + 4;
    }
    return out;
}

// Re-encodes the whole menu and resizes the handle to fit it. Each length is cut to 255 so it fits
// its length byte.
bool Write(MenuHandle m, const Parsed &p)
{
    std::vector<uint8_t> bytes;
    const size_t titleLen = std::min<size_t>(p.title.size(), 255);
    bytes.push_back(uint8_t(titleLen));
    bytes.insert(bytes.end(), p.title.begin(), p.title.begin() + ptrdiff_t(titleLen));
    for (const Item &it : p.items) {
        // An empty item is stored as a single space, because a zero length byte would read back as
        // the end of the list.
        std::string text = it.text.empty() ? std::string(" ") : it.text;
        if (text.size() > 255) text.resize(255);
        bytes.push_back(uint8_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(it.icon);
        bytes.push_back(it.key);
        bytes.push_back(it.mark);
        bytes.push_back(it.style);
    }
    bytes.push_back(0);
    Handle h = reinterpret_cast<Handle>(m);
    // (**m) is dereferenced only after resizing, since SetHandleSize may move the block. On
    // failure the caller leaves enableFlags unchanged.
    SetHandleSize(h, Size(kDataOffset + bytes.size()));
    if (MemError() != noErr) return false;
    std::memcpy((**m).menuData, bytes.data(), bytes.size());
    return true;
}

MenuHandle Make(int16_t id, const std::string &title)
{
    // Room for the header plus two data bytes, an empty title and the terminator. Every item and
    // the menu itself start enabled, and the handle is registered only after Write succeeds.
    Handle h = NewHandleClear(Size(kDataOffset + 2));
    if (!h) return nullptr;
    MenuHandle m = reinterpret_cast<MenuHandle>(h);
    (**m).menuID = id;
    (**m).enableFlags = int32_t(0xFFFFFFFF);
    Parsed p;
    p.title = title;
    if (!Write(m, p)) {
        DisposeHandle(h);
        return nullptr;
    }
    Reg().live.push_back(m);
    return m;
}

// Items from text with metacharacters.
std::vector<std::pair<Item, bool>> ParseItems(ConstStr255Param data)
{
    // Each entry is an item and its enabled state. Example: "Red;(Blue/B;-" gives Red enabled,
    // Blue with key 'B' disabled, and "-" disabled.
    std::vector<std::pair<Item, bool>> out;
    if (!data) return out;
    const std::string_view all = PStrView(data);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find_first_of(";\r", start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view raw = all.substr(start, end - start);
        Item it;
        bool enabled = true;
        for (size_t i = 0; i < raw.size(); ++i) {
            const char ch = raw[i];
            const bool hasNext = i + 1 < raw.size();
            switch (ch) {
            case '(': enabled = false; break;
            case '!':
                if (hasNext) it.mark = uint8_t(raw[++i]);
                break;
            case '/':
                if (hasNext) it.key = uint8_t(raw[++i]);
                break;
            case '^':
                // Only a digit gives a meaningful number: "^3" stores icon 3.
                if (hasNext) it.icon = uint8_t(raw[++i] - '0');
                break;
            case '<':
                if (hasNext) {
                    switch (raw[++i]) {
                    case 'B': it.style |= bold; break;
                    case 'I': it.style |= italic; break;
                    case 'U': it.style |= underline; break;
                    case 'O': it.style |= outline; break;
                    case 'S': it.style |= shadow; break;
                    default: break;
                    }
                }
                break;
            default: it.text.push_back(ch); break;
            }
        }
        if (it.text == "-") enabled = false;
        // A segment made only of metacharacters, such as "(", still adds an item with empty text,
        // which Write stores as a space.
        if (!it.text.empty() || !raw.empty()) out.emplace_back(std::move(it), enabled);
        if (end == all.size()) break;
        start = end + 1;
    }
    return out;
}

// Enable bits after inserting `count` items after item `after`: earlier
// items keep theirs, the new ones start enabled, later ones move up (past
// item 31 every item is enabled).
int32_t ShiftFlagsForInsert(int32_t flags, int32_t after, int count)
{
    // Example: after 1, count 2, with old bits item1=1, item2=0, item3=1. The new bit 1 is 1, bits
    // 2 and 3 are set, bit 4 takes old bit 2 (0) and bit 5 takes old bit 3 (1). Bits pushed past
    // 31 are dropped, and bit 0, the whole menu, is kept.
    const uint32_t f = uint32_t(flags);
    uint32_t out = f & 1u;
    for (int j = 1; j <= 31; ++j) {
        bool bit;
        if (j <= after) bit = (f >> j) & 1u;
        else if (j <= after + count) bit = true;
        else bit = (f >> (j - count)) & 1u;
        if (bit) out |= 1u << j;
    }
    return int32_t(out);
}

// Items after the deleted one move down one bit. Bit 31 becomes set, since the old item 32 had no
// bit and counted as enabled. Example: deleting item 2 gives bit 2 the old bit 3, and so on.
int32_t ShiftFlagsForDelete(int32_t flags, int16_t item)
{
    const uint32_t f = uint32_t(flags);
    uint32_t out = f & 1u;
    for (int j = 1; j <= 31; ++j) {
        const int old = j < item ? j : j + 1;
        const bool bit = old > 31 ? true : ((f >> old) & 1u) != 0;
        if (bit) out |= 1u << j;
    }
    return int32_t(out);
}

// Item 0 switches the whole menu. Items past 31 are ignored, as they have no bit.
void SetEnabled(MenuHandle m, int16_t item, bool on)
{
    if (!IsMenu(m) || item < 0 || item > 31) return;
    uint32_t f = uint32_t((**m).enableFlags);
    f = on ? (f | (1u << item)) : (f & ~(1u << item));
    (**m).enableFlags = int32_t(f);
}

// Read-modify-write of the whole menu. An out-of-range item changes nothing, and a failed Write is
// ignored.
template <typename F> void EditItem(MenuHandle m, int16_t item, F &&edit)
{
    if (!IsMenu(m)) return;
    Parsed p = Read(m);
    if (item < 1 || size_t(item) > p.items.size()) return;
    edit(p.items[size_t(item - 1)]);
    Write(m, p);
}

// Leaves outputs untouched for out-of-range items, so callers preset their defaults.
template <typename F> void ReadItem(MenuHandle m, int16_t item, F &&read)
{
    if (!IsMenu(m)) return;
    Parsed p = Read(m);
    if (item < 1 || size_t(item) > p.items.size()) return;
    read(p.items[size_t(item - 1)]);
}

// Enable bits are worked out from the old flags before the items move. They are stored only if
// Write succeeds, so bits and items stay aligned.
void Insert(MenuHandle m, ConstStr255Param text, int16_t after)
{
    if (!IsMenu(m)) return;
    Parsed p = Read(m);
    auto items = ParseItems(text);
    if (items.empty()) return;
    // Clamped: AppendMenu's 32767 on a 3-item menu gives 3 (the end), and a negative value inserts
    // at the front.
    const int16_t at = int16_t(std::clamp<int>(after, 0, int(p.items.size())));
    int32_t flags = ShiftFlagsForInsert((**m).enableFlags, at, int(items.size()));
    for (size_t k = 0; k < items.size(); ++k) {
        p.items.insert(p.items.begin() + at + ptrdiff_t(k), items[k].first);
        const int n = at + int(k) + 1;
        if (!items[k].second && n <= 31) flags &= ~int32_t(1u << n);
    }
    if (Write(m, p)) (**m).enableFlags = flags;
}

}  // namespace

// A handle counts only while it is in live and its master pointer is not null, so disposed or
// foreign handles are rejected.
bool IsMenu(MenuHandle menu)
{
    if (!menu) return false;
    const auto &live = Reg().live;
    return std::find(live.begin(), live.end(), menu) != live.end() && *menu;
}

}  // namespace ridedu::menus

using namespace ridedu::menus;

extern "C" {

MenuHandle NewMenu(int16_t menuID, ConstStr255Param menuTitle)
{
    // A null title gives an empty title.
    return Make(menuID, menuTitle ? PStrToString(menuTitle) : std::string());
}

// A cached menu is returned only while it is still live, so a disposed menu is loaded again from
// the resource.
MenuHandle GetMenu(int16_t resourceID)
{
    Handle res = GetResource(FourCC("MENU"), resourceID);
    if (!res || !*res) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    const std::pair<int16_t, int16_t> key{HomeResFile(res), resourceID};
    auto &cache = Reg().fromResources;
    if (auto it = cache.find(key); it != cache.end() && IsMenu(it->second)) return it->second;

    const Size size = GetHandleSize(res);
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t *>(*res), reinterpret_cast<const uint8_t *>(*res) + size);
    // A 14-byte big-endian header (id at 0, width at 2, height at 4, flags at 10..13) plus the
    // title length byte makes 15 bytes the minimum.
    if (bytes.size() < 15) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    auto s16 = [&](size_t at) { return int16_t((bytes[at] << 8) | bytes[at + 1]); };
    const int32_t flags = int32_t((uint32_t(bytes[10]) << 24) | (uint32_t(bytes[11]) << 16) |
                                  (uint32_t(bytes[12]) << 8) | bytes[13]);
    size_t pos = 14;
    // The title length is cut to the bytes that follow it.
    const size_t titleLen = std::min<size_t>(bytes[pos], bytes.size() - pos - 1);
    std::string title(reinterpret_cast<const char *>(&bytes[pos + 1]), titleLen);
    pos += 1 + titleLen;
    MenuHandle m = Make(s16(0), title);
    if (!m) return nullptr;
    (**m).menuWidth = s16(2);
    (**m).menuHeight = s16(4);
    (**m).enableFlags = flags;
    Parsed p;
    p.title = title;
    // Items are decoded by the same rule as Read.
    while (pos < bytes.size() && bytes[pos] != 0) {
        const size_t len = bytes[pos];
        if (pos + 1 + len + 4 > bytes.size()) break;
        Item it;
        it.text.assign(reinterpret_cast<const char *>(&bytes[pos + 1]), len);
        it.icon = bytes[pos + 1 + len];
        it.key = bytes[pos + 2 + len];
        it.mark = bytes[pos + 3 + len];
        it.style = bytes[pos + 4 + len];
        p.items.push_back(std::move(it));
        pos += 1 + len + 4;
    }
    Write(m, p);
    cache[key] = m;
    return m;
}

// Removed from all three registries before the handle is freed, so IsMenu, GetMenuHandle and the
// GetMenu cache no longer reach it.
void DisposeMenu(MenuHandle theMenu)
{
    if (!IsMenu(theMenu)) return;
    Registry &r = Reg();
    r.live.erase(std::remove(r.live.begin(), r.live.end(), theMenu), r.live.end());
    r.menuList.erase(std::remove(r.menuList.begin(), r.menuList.end(), theMenu), r.menuList.end());
    for (auto it = r.fromResources.begin(); it != r.fromResources.end();)
        it = it->second == theMenu ? r.fromResources.erase(it) : std::next(it);
    DisposeHandle(reinterpret_cast<Handle>(theMenu));
}

void AppendMenu(MenuHandle menu, ConstStr255Param data) { Insert(menu, data, 32767); }

void InsertMenuItem(MenuHandle theMenu, ConstStr255Param itemString, int16_t afterItem)
{
    Insert(theMenu, itemString, afterItem);
}

void DeleteMenuItem(MenuHandle theMenu, int16_t item)
{
    if (!IsMenu(theMenu)) return;
    Parsed p = Read(theMenu);
    if (item < 1 || size_t(item) > p.items.size()) return;
    p.items.erase(p.items.begin() + (item - 1));
    const int32_t flags = ShiftFlagsForDelete((**theMenu).enableFlags, item);
    if (Write(theMenu, p)) (**theMenu).enableFlags = flags;
}

void DelMenuItem(MenuHandle theMenu, int16_t item) { DeleteMenuItem(theMenu, item); }

// Text is stored literally: metacharacters are not parsed here, and an empty string is written as
// a space.
void SetMenuItemText(MenuHandle theMenu, int16_t item, ConstStr255Param itemString)
{
    if (!itemString) return;
    EditItem(theMenu, item, [&](Item &it) { it.text = PStrToString(itemString); });
}

// Emptied first, so an unknown menu or item yields an empty string.
void GetMenuItemText(MenuHandle theMenu, int16_t item, Str255 itemString)
{
    if (!itemString) return;
    itemString[0] = 0;
    ReadItem(theMenu, item, [&](const Item &it) { PStrFromView(itemString, it.text); });
}

void SetItem(MenuHandle m, int16_t item, ConstStr255Param s) { SetMenuItemText(m, item, s); }
void GetItem(MenuHandle m, int16_t item, Str255 s) { GetMenuItemText(m, item, s); }

int16_t CountMItems(MenuHandle theMenu)
{
    if (!IsMenu(theMenu)) return 0;
    // Clamped so the count fits int16_t.
    return int16_t(std::min<size_t>(Read(theMenu).items.size(), 32767));
}

int16_t CountMenuItems(MenuHandle theMenu) { return CountMItems(theMenu); }

void EnableItem(MenuHandle theMenu, int16_t item) { SetEnabled(theMenu, item, true); }
void DisableItem(MenuHandle theMenu, int16_t item) { SetEnabled(theMenu, item, false); }
void EnableMenuItem(MenuHandle theMenu, int16_t item) { SetEnabled(theMenu, item, true); }
void DisableMenuItem(MenuHandle theMenu, int16_t item) { SetEnabled(theMenu, item, false); }

// Item 0 reports the whole menu's bit. Items past 31 are enabled whenever they exist. The menu's
// own bit is not consulted for items; PopUpMenuSelect checks it.
Boolean IsMenuItemEnabled(MenuHandle theMenu, int16_t item)
{
    if (!IsMenu(theMenu) || item < 0) return 0;
    if (item > 31) return item <= CountMItems(theMenu) ? 1 : 0;
    return (uint32_t((**theMenu).enableFlags) >> item) & 1u;
}

void CheckItem(MenuHandle theMenu, int16_t item, Boolean checked)
{
    EditItem(theMenu, item, [&](Item &it) { it.mark = checked ? checkMark : noMark; });
}

void CheckMenuItem(MenuHandle theMenu, int16_t item, Boolean checked) { CheckItem(theMenu, item, checked); }

void SetItemMark(MenuHandle theMenu, int16_t item, int16_t markChar)
{
    EditItem(theMenu, item, [&](Item &it) { it.mark = uint8_t(markChar); });
}

void GetItemMark(MenuHandle theMenu, int16_t item, int16_t *markChar)
{
    if (!markChar) return;
    *markChar = 0;
    ReadItem(theMenu, item, [&](const Item &it) { *markChar = it.mark; });
}

void SetItemStyle(MenuHandle theMenu, int16_t item, StyleParameter chStyle)
{
    EditItem(theMenu, item, [&](Item &it) { it.style = uint8_t(chStyle); });
}

void GetItemStyle(MenuHandle theMenu, int16_t item, Style *chStyle)
{
    if (!chStyle) return;
    *chStyle = 0;
    ReadItem(theMenu, item, [&](const Item &it) { *chStyle = it.style; });
}

void SetItemIcon(MenuHandle theMenu, int16_t item, int16_t iconIndex)
{
    EditItem(theMenu, item, [&](Item &it) { it.icon = uint8_t(iconIndex); });
}

void GetItemIcon(MenuHandle theMenu, int16_t item, int16_t *iconIndex)
{
    if (!iconIndex) return;
    *iconIndex = 0;
    ReadItem(theMenu, item, [&](const Item &it) { *iconIndex = it.icon; });
}

void SetItemCmd(MenuHandle theMenu, int16_t item, int16_t cmdChar)
{
    EditItem(theMenu, item, [&](Item &it) { it.key = uint8_t(cmdChar); });
}

void GetItemCmd(MenuHandle theMenu, int16_t item, int16_t *cmdChar)
{
    if (!cmdChar) return;
    *cmdChar = 0;
    ReadItem(theMenu, item, [&](const Item &it) { *cmdChar = it.key; });
}

// Width is the widest item text in the current port's font plus 40, and height is 16 per item.
// Example: widest 60 and 5 items give 100 by 80.
void CalcMenuSize(MenuHandle theMenu)
{
    if (!IsMenu(theMenu)) return;
    const Parsed p = Read(theMenu);
    int16_t widest = 0;
    Str255 text;
    for (const Item &it : p.items) {
        PStrFromView(text, it.text);
        widest = std::max(widest, StringWidth(text));
    }
    (**theMenu).menuWidth = int16_t(widest + 40);
    (**theMenu).menuHeight = int16_t(std::min<size_t>(p.items.size() * 16, 32767));
}

// beforeID is ignored. A menu is appended once, and a second insert of the same menu does nothing.
void InsertMenu(MenuHandle theMenu, int16_t)
{
    if (!IsMenu(theMenu)) return;
    auto &list = Reg().menuList;
    if (std::find(list.begin(), list.end(), theMenu) == list.end()) list.push_back(theMenu);
}

// Removes only the first listed menu with that id, without disposing of it.
void DeleteMenu(int16_t menuID)
{
    auto &list = Reg().menuList;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (IsMenu(*it) && (***it).menuID == menuID) {
            list.erase(it);
            return;
        }
}

// First match in InsertMenu order.
MenuHandle GetMenuHandle(int16_t menuID)
{
    for (MenuHandle m : Reg().menuList)
        if (IsMenu(m) && (**m).menuID == menuID) return m;
    return nullptr;
}

MenuHandle GetMHandle(int16_t menuID) { return GetMenuHandle(menuID); }

// No menu bar exists, so there is nothing to draw.
void DrawMenuBar() {}

// The event source makes the choice. The menu is checked again afterwards, and 0 is returned for a
// disposed menu, an out-of-range choice, or a disabled menu or item. Example: menuID 200 and item
// 3 give (200 << 16) | 3 = 13107203.
int32_t PopUpMenuSelect(MenuHandle menu, int16_t top, int16_t left, int16_t popUpItem)
{
    if (!IsMenu(menu)) return 0;
    const int16_t chosen = ridedu::events::Source().ChoosePopUpItem(menu, Point{top, left}, popUpItem);
    if (!IsMenu(menu) || chosen < 1 || chosen > CountMItems(menu)) return 0;
    if (!((**menu).enableFlags & 1) || !IsMenuItemEnabled(menu, chosen)) return 0;
    return int32_t((uint32_t(uint16_t((**menu).menuID)) << 16) | uint16_t(chosen));
}

}  // extern "C"
