// Menu Manager, for pop-up menus: there is no menu bar. A menu is a handle
// to a MenuInfo whose menuData holds the title and then the items, as a
// 'MENU' resource lays them out: each item is a length-prefixed text then
// four bytes (icon number, key equivalent, mark character, style), and a
// zero byte ends the list. Bit 0 of enableFlags enables the menu, bit N
// item N (items past 31 are always enabled).
//
// GetMenu returns the same handle for the same resource until the menu is
// disposed of, so a module that changes a menu it got by id changes the
// one its pop-up control shows.
#pragma once

#include "protocol/Types.h"
#include "ridedu/quickdraw/QuickDraw.h"

struct MenuInfo {
    int16_t menuID;
    int16_t menuWidth;
    int16_t menuHeight;
    Handle menuProc;       // null: menus are drawn by the host
    int32_t enableFlags;
    uint8_t menuData[1];   // title, items, 0
};
typedef MenuInfo *MenuPtr;
typedef MenuPtr *MenuHandle;

constexpr uint8_t noMark = 0;
constexpr uint8_t checkMark = 0x12;
constexpr uint8_t diamondMark = 0x13;

extern "C" {

MenuHandle NewMenu(int16_t menuID, ConstStr255Param menuTitle);
// From a 'MENU' resource; null (ResError set) when there is none.
MenuHandle GetMenu(int16_t resourceID);
void DisposeMenu(MenuHandle theMenu);

// Items from text with metacharacters: ';' or Return separates items, '('
// disables one, '!' sets its mark to the next character, '/' its key to the
// next character, '<' a style (B I U O S), '^' an icon number; "-" alone
// is a disabled separator.
void AppendMenu(MenuHandle menu, ConstStr255Param data);
void InsertMenuItem(MenuHandle theMenu, ConstStr255Param itemString, int16_t afterItem);
void DeleteMenuItem(MenuHandle theMenu, int16_t item);
void DelMenuItem(MenuHandle theMenu, int16_t item);
// Literal text: no metacharacters.
void SetMenuItemText(MenuHandle theMenu, int16_t item, ConstStr255Param itemString);
void GetMenuItemText(MenuHandle theMenu, int16_t item, Str255 itemString);
void SetItem(MenuHandle theMenu, int16_t item, ConstStr255Param itemString);
void GetItem(MenuHandle theMenu, int16_t item, Str255 itemString);
int16_t CountMItems(MenuHandle theMenu);
int16_t CountMenuItems(MenuHandle theMenu);

// Item 0 is the whole menu.
void EnableItem(MenuHandle theMenu, int16_t item);
void DisableItem(MenuHandle theMenu, int16_t item);
void EnableMenuItem(MenuHandle theMenu, int16_t item);
void DisableMenuItem(MenuHandle theMenu, int16_t item);
Boolean IsMenuItemEnabled(MenuHandle theMenu, int16_t item);
void CheckItem(MenuHandle theMenu, int16_t item, Boolean checked);
void CheckMenuItem(MenuHandle theMenu, int16_t item, Boolean checked);
void SetItemMark(MenuHandle theMenu, int16_t item, int16_t markChar);
void GetItemMark(MenuHandle theMenu, int16_t item, int16_t *markChar);
void SetItemStyle(MenuHandle theMenu, int16_t item, StyleParameter chStyle);
void GetItemStyle(MenuHandle theMenu, int16_t item, Style *chStyle);
void SetItemIcon(MenuHandle theMenu, int16_t item, int16_t iconIndex);
void GetItemIcon(MenuHandle theMenu, int16_t item, int16_t *iconIndex);
void SetItemCmd(MenuHandle theMenu, int16_t item, int16_t cmdChar);
void GetItemCmd(MenuHandle theMenu, int16_t item, int16_t *cmdChar);
void CalcMenuSize(MenuHandle theMenu);

// The menu list that pop-ups look menus up in. beforeID -1 puts a menu
// among the hierarchical and pop-up menus.
void InsertMenu(MenuHandle theMenu, int16_t beforeID);
void DeleteMenu(int16_t menuID);
MenuHandle GetMenuHandle(int16_t menuID);
MenuHandle GetMHandle(int16_t menuID);
void DrawMenuBar();

// Shows the menu with item popUpItem at (top, left), global, and lets the
// user choose: (menuID << 16) | item, or 0 when nothing was chosen.
// Disabled items cannot be chosen.
int32_t PopUpMenuSelect(MenuHandle menu, int16_t top, int16_t left, int16_t popUpItem);

}  // extern "C"

namespace ridedu::menus {
bool IsMenu(MenuHandle menu);
}  // namespace ridedu::menus
