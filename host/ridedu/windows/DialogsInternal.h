// What the Dialog Manager keeps for each dialog, shared by its sources.
// Not part of the public interface.
#pragma once

#include <string>
#include <vector>

#include "ridedu/windows/Dialogs.h"

namespace ridedu::dialogs {

constexpr int16_t kHiddenOffset = 16384;

struct Item {
    int16_t type = 0;        // kind plus itemDisable
    Rect rect{};             // local; hidden items are moved right by kHiddenOffset
    Handle handle = nullptr; // control, text or procedure
    int16_t resID = 0;       // icon, picture or control resource
};

struct DialogHost {
    std::vector<Item> items;
    bool tracksCursor = false;
    bool outlineDefault = false;  // SetDialogDefaultItem was called (or an alert)
    int16_t icon = -1;            // an alert's icon, drawn at (10, 20)
};

DialogHost *HostOf(DialogPtr dialog);
inline DialogPeek Peek(DialogPtr d) { return reinterpret_cast<DialogPeek>(d); }
inline int16_t Kind(int16_t type) { return int16_t(type & 0x7F); }
inline bool Enabled(int16_t type) { return !(type & itemDisable); }
inline bool Hidden(const Rect &r) { return r.left >= kHiddenOffset / 2; }

// Makes a dialog from the bytes of an item list.
DialogPtr MakeDialog(void *storage, const Rect &bounds, ConstStr255Param title, bool visible, int16_t procID,
                     WindowPtr behind, bool goAway, intptr_t refCon, const uint8_t *ditl, size_t ditlSize,
                     int16_t resourceID, const std::string &description);
// Redraws one item now (the dialog's port is set for it).
void DrawItem(DialogPtr dialog, int16_t item);
// Makes an edit item the active field.
void ActivateField(DialogPtr dialog, int16_t item, int16_t start, int16_t end);
// Hilites a button briefly (about 8 ticks).
void FlashItem(DialogPtr dialog, int16_t item);
// The keyboard's default and cancel items: Return and Enter pick the
// default item, Escape and Command-period the cancel item (the one set, or
// `cancelFallback` when none is set and it is nonzero). The button flashes.
bool StandardKeys(DialogPtr dialog, const EventRecord &ev, int16_t &itemHit, int16_t cancelFallback);
// The item list's text with ^0..^3 replaced.
std::string Substitute(const std::string &text);
std::string ItemText(const Item &item);

}  // namespace ridedu::dialogs
