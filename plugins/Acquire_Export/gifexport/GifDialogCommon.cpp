// What the GIF89a option dialogs share: keys and tools, the view geometry
// and zoom steps, the scaled view buffer and its drawing, the tool buttons
// and palette grid, colour picking and small dialog utilities.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "GifDialogs.h"
#include "ridedu/windows/ColorPicker.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/events/Events.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"

namespace gifx {

// KeyMap is a bit array: key code c sits at bit c & 7 of byte c >> 3, so code 10 is bit 2 of byte
// 1.
bool IsThisKeyDown(uint8_t code)
{
    KeyMap keys;
    GetKeys(keys);
    return (keys[code >> 3] >> (code & 7)) & 1;
}

ToolKeys CurrentToolKeys()
{
    return ToolKeys{IsThisKeyDown(kKeySpace), IsThisKeyDown(kKeyCommand), IsThisKeyDown(kKeyShift),
                    IsThisKeyDown(kKeyOption)};
}

// Keys turn the selected tool into a temporary one. Space, or the hand itself, gives the hand,
// with option switching to zoom out and command to zoom in; option wins when both are down. Zoom
// tools swap direction the same way. Any other tool becomes Add with shift or Remove with command.
ToolType ActiveToolFor(ToolType selected, const ToolKeys &k)
{
    if (k.space || selected == kHandTool) {
        if (k.option) return kZoomOutTool;
        if (k.command) return kZoomInTool;
        return kHandTool;
    }
    if (selected == kZoomInTool || selected == kZoomOutTool) {
        if (k.option) return kZoomOutTool;
        if (k.command) return kZoomInTool;
        return selected;
    }
    if (k.shift) return kAddTool;
    if (k.command) return kRemoveTool;
    return selected;
}

// Tools without a cursor give 0, which SetToolCursor ignores.
int16_t GetToolCursorID(int16_t tool)
{
    switch (tool) {
    case kHandTool: return 2001;
    case kEyedropperTool: return 2000;
    case kZoomInTool: return 2002;
    case kZoomOutTool: return 2003;
    case kAddTool: return 2004;
    case kRemoveTool: return 2005;
    default: return 0;
    }
}

int16_t ToolTypeToToolSlot(int16_t tool, bool preview)
{
    // In the preview the zoom tools share one slot and every other tool a second one.
    if (preview) return tool == kZoomInTool || tool == kZoomOutTool ? 7 : 6;
    switch (tool) {
    case kHandTool: return 9;
    case kZoomInTool:
    case kZoomOutTool: return 10;
    default: return 11;
    }
}

int16_t GridCursorFor(ToolType selected, const ToolKeys &k)
{
    // Shift always shows the Add cursor. Add selected with command down falls through to the
    // Remove cursor.
    if (k.shift || (selected == kAddTool && !k.command)) return 2004;
    if (k.command || selected == kRemoveTool) return 2005;
    return 0;
}

// --- View geometry -------------------------------------------------------

void CalculateViewRects(Rect &imageRect, Rect &viewRect, const Rect &item, int32_t reduction, int32_t magnification,
                        int16_t rows, int16_t columns, const Point *centre)
{
    // The image is drawn inside the item's one-pixel frame.
    Rect box = item;
    InsetRect(&box, 1, 1);
    // Without a given centre, the view stays centred where imageRect is now.
    const int32_t cv = centre ? centre->v : (imageRect.top + imageRect.bottom) / 2;
    const int32_t ch = centre ? centre->h : (imageRect.left + imageRect.right) / 2;
    auto axis = [&](int32_t c, int32_t size, int32_t S, int16_t boxStart, int16_t &start, int16_t &end,
                    int16_t &viewStart, int16_t &viewEnd) {
        // Image pixels needed to cover S view pixels, plus one for a partial pixel at the edge. S
        // = 200 at 2:1 needs 202 · 1 / 2 = 101; at 1:3 it needs 201 · 3 = 603.
        const int32_t extent = (S + magnification) * reduction / magnification;
        // Centres the window on c, with the odd pixel on the low side: c = 50 and extent 101 give
        // [-1, 100).
        const int32_t a = c - (extent + 1) / 2, b = c + extent / 2;
        const int32_t low = a < 0 ? -a : 0, high = b > size ? b - size : 0;
        // Overhang on one side shifts the window toward the other, then it is clamped to [0,
        // size]: a = -1 gives low = 1, so the window becomes [0, 101) when the image allows it.
        const int32_t s = std::max<int32_t>(0, a - high), e = std::min<int32_t>(size, b + low);
        start = int16_t(s);
        end = int16_t(e);
        // The visible part's width on screen; when narrower than the box it is centred, and when
        // wider it is cut to the box.
        int32_t span = (e - s) * magnification / reduction;
        int32_t offset = 0;
        if (span < S) offset = (S - span) / 2;
        if (span > S) span = S;
        viewStart = int16_t(boxStart + offset);
        viewEnd = int16_t(boxStart + offset + span);
    };
    axis(cv, rows, box.bottom - box.top, box.top, imageRect.top, imageRect.bottom, viewRect.top, viewRect.bottom);
    axis(ch, columns, box.right - box.left, box.left, imageRect.left, imageRect.right, viewRect.left, viewRect.right);
}

void InitViewGeometry(ViewGeometry &g, const Rect &box, int16_t rows, int16_t columns)
{
    g.rows = rows;
    g.columns = columns;
    g.box = box;
    const int32_t h = std::max(1, box.bottom - box.top), w = std::max(1, box.right - box.left);
    // The smallest whole reduction at which the entire image fits the box: 1000 rows in a
    // 198-pixel box give 6.
    int32_t maxReduction = std::max((rows + h - 1) / h, (columns + w - 1) / w);
    maxReduction = std::max(maxReduction, 1);
    // Reduction is capped at 16, so imageRect then covers only what 16:1 can show.
    if (maxReduction > 16) {
        maxReduction = 16;
        g.imageRect = Rect{0, 0, int16_t(std::min<int32_t>(rows, 16 * h)), int16_t(std::min<int32_t>(columns, 16 * w))};
    } else {
        g.imageRect = Rect{0, 0, rows, columns};
    }
    g.maxReduction = maxReduction;
    g.magnification = g.reduction = 1;
    CalculateViewRects(g.imageRect, g.viewRect, box, 1, 1, rows, columns, nullptr);
}

bool ZoomStep(ViewGeometry &g, bool zoomIn, bool powersOfTwo)
{
    if (zoomIn) {
        // Zooming in lowers the reduction before raising magnification (up to 16); zooming out
        // does the reverse, down to maxReduction. Halving by integer division can skip steps:
        // reduction 3 goes straight to 1, and magnification 3 doubles to 6, 12 and then 16. The
        // result is false when a limit leaves nothing to change.
        if (g.reduction >= 2)
            g.reduction = powersOfTwo ? g.reduction / 2 : g.reduction - 1;
        else if (g.magnification < 16)
            g.magnification = powersOfTwo ? std::min<int32_t>(2 * g.magnification, 16) : g.magnification + 1;
        else
            return false;
    } else {
        if (g.magnification >= 2)
            g.magnification = powersOfTwo ? g.magnification / 2 : g.magnification - 1;
        else if (g.reduction < g.maxReduction)
            g.reduction = powersOfTwo ? std::min(2 * g.reduction, g.maxReduction) : g.reduction + 1;
        else
            return false;
    }
    return true;
}

void NumberText(int32_t n, Str255 text)
{
    // Writes a Pascal string: the digits from byte 1 on, then their count in byte 0.
    const int length = std::snprintf(reinterpret_cast<char *>(text + 1), 254, "%d", int(n));
    text[0] = uint8_t(length);
}

void SetZoomFactor(DialogPtr dialog, int32_t m, int32_t r, int16_t item)
{
    Str255 a, b;
    NumberText(m, a);
    NumberText(r, b);
    // When both numbers have one digit, a leading space is put in front of the first. ParamText
    // then fills the ^0 and ^1 placeholders, and the item is invalidated so it redraws.
    if (m < 10 && r < 10) {
        std::memmove(a + 2, a + 1, a[0]);
        a[1] = ' ';
        ++a[0];
    }
    ParamText(a, b, nullptr, nullptr);
    if (dialog) InvalItem(dialog, item);
}

int32_t PreviewBufferBytes(const Rect &box)
{
    const int32_t h = box.bottom - box.top, w = box.right - box.left;
    // The box plus a 16-pixel margin each way, with rows rounded up to a multiple of 4 bytes: a
    // 200 × 300 box needs 216 × 316 = 68256 bytes.
    return (h + 16) * ((w + 16 + 3) & ~3);
}

int32_t MakePreviewBuffer(const uint8_t *source, uint8_t *destination, int32_t sourceRowBytes, const ViewGeometry &g)
{
    const Rect &ir = g.imageRect;
    const int32_t rows = ir.bottom - ir.top, columns = ir.right - ir.left;
    // When magnifying, each pixel is repeated m times across and each row copied m times down,
    // stopping at maxRows so the output stays within the buffer's rows.
    if (g.magnification >= 2) {
        const int32_t m = g.magnification;
        const int32_t rowBytes = (columns * m + 3) & ~3;
        // Only what the view can show: the buffer holds the box plus a margin.
        const int32_t maxRows = (g.box.bottom - g.box.top + 16), maxBytes = rowBytes;
        for (int32_t y = 0; y < rows && y * m < maxRows; ++y) {
            const uint8_t *s = source + size_t(ir.top + y) * sourceRowBytes + ir.left;
            uint8_t *d = destination + size_t(y) * m * rowBytes;
            for (int32_t x = 0; x < columns; ++x) std::memset(d + x * m, s[x], size_t(m));
            for (int32_t k = 1; k < m && y * m + k < maxRows; ++k) std::memcpy(d + size_t(k) * rowBytes, d, size_t(maxBytes));
        }
        return rowBytes;
    }
    // When reducing, the top-left pixel of each r × r block is kept, with partial blocks rounded
    // up. The returned rowBytes is the stride DrawViewBuffer needs.
    const int32_t r = g.reduction;
    const int32_t outColumns = (columns + r - 1) / r, outRows = (rows + r - 1) / r;
    const int32_t rowBytes = (outColumns + 3) & ~3;
    for (int32_t y = 0; y < outRows; ++y) {
        const uint8_t *s = source + size_t(ir.top + y * r) * sourceRowBytes + ir.left;
        uint8_t *d = destination + size_t(y) * rowBytes;
        for (int32_t x = 0; x < outColumns; ++x) d[x] = s[x * r];
    }
    return rowBytes;
}

void DrawViewBuffer(const uint8_t *buffer, int32_t rowBytes, const ViewGeometry &g, const RGBColor table[256])
{
    const Rect &v = g.viewRect;
    const int32_t w = v.right - v.left, h = v.bottom - v.top;
    GrafPtr port;
    GetPort(&port);
    if (w > 0 && h > 0) {
        std::vector<uint32_t> pixels(size_t(w) * h);
        uint32_t lut[256];
        // Each palette entry becomes a 32-bit ARGB pixel: alpha 0, then the high byte of red,
        // green and blue.
        for (int i = 0; i < 256; ++i) {
            const uint8_t px[4] = {0, uint8_t(table[i].red >> 8), uint8_t(table[i].green >> 8),
                                   uint8_t(table[i].blue >> 8)};
            std::memcpy(&lut[i], px, 4);
        }
        // Reads only the top-left w × h of the buffer, at the given stride.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) pixels[size_t(y) * w + x] = lut[buffer[size_t(y) * rowBytes + x]];
        PixMap map{};
        map.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        map.rowBytes = int16_t(kPixMapFlag | (w * 4));
        map.bounds = Rect{0, 0, int16_t(h), int16_t(w)};
        map.hRes = map.vRes = 0x00480000;
        map.pixelType = RGBDirect;
        map.pixelSize = 32;
        map.cmpCount = 3;
        map.cmpSize = 8;
        map.pixelFormat = k32ARGBPixelFormat;
        const Rect src = map.bounds;
        // CopyBits applies the port's fore and back colours, so black and white are set first to
        // copy the pixels unchanged.
        RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&black);
        RGBBackColor(&white);
        CopyBits(reinterpret_cast<const BitMap *>(&map), &port->portBits, &src, &v, srcCopy, nullptr);
    }
    // The box outside the image shows grey; the box is framed.
    Rect inner = g.box;
    InsetRect(&inner, 1, 1);
    RGBColor grey{0x7000, 0x7000, 0x7000}, black{0, 0, 0};
    RGBForeColor(&grey);
    // Paints the strips between the view and the inner box. Left and right strips span only the
    // view's height, so the top and bottom strips cover the corners.
    if (v.top > inner.top) { Rect r{inner.top, inner.left, v.top, inner.right}; PaintRect(&r); }
    if (v.bottom < inner.bottom) { Rect r{v.bottom, inner.left, inner.bottom, inner.right}; PaintRect(&r); }
    if (v.left > inner.left) { Rect r{v.top, inner.left, v.bottom, v.left}; PaintRect(&r); }
    if (v.right < inner.right) { Rect r{v.top, v.right, v.bottom, inner.right}; PaintRect(&r); }
    RGBForeColor(&black);
    FrameRect(&g.box);
}

void DrawToolButton(const Rect &r, int16_t cursorID, bool selected)
{
    RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&r);
    FrameRect(&r);
    // Bit 0x8000 of each cursor data row is its leftmost pixel.
    if (CursHandle c = GetCursor(cursorID)) {
        // The cursor's picture, one pixel per bit, centred in the button.
        const int16_t top = int16_t(r.top + (r.bottom - r.top - 16) / 2);
        const int16_t left = int16_t(r.left + (r.right - r.left - 16) / 2);
        for (int y = 0; y < 16; ++y) {
            const uint16_t bits = uint16_t((**c).data[y]);
            for (int x = 0; x < 16; ++x)
                if (bits & (0x8000 >> x)) {
                    Rect p{int16_t(top + y), int16_t(left + x), int16_t(top + y + 1), int16_t(left + x + 1)};
                    PaintRect(&p);
                }
        }
    }
    // Selection inverts only the inside, leaving the frame black.
    if (selected) {
        Rect in = r;
        InsetRect(&in, 1, 1);
        InvertRect(&in);
    }
}

Rect GridCellRect(const Rect &grid, int32_t entry)
{
    // 32 cells a row, 11 pixels each: entry 33 sits one cell down and one across.
    const int16_t top = int16_t(grid.top + (entry / 32) * 11), left = int16_t(grid.left + (entry % 32) * 11);
    return Rect{top, left, int16_t(top + 11), int16_t(left + 11)};
}

void DrawPaletteGrid(const Rect &r, const RGBColor table[256], int32_t count)
{
    // A light grey ground and a mid-grey frame round every cell, so that
    // white and pale entries show as cells too.
    RGBColor ground{0xEEEE, 0xEEEE, 0xEEEE};
    RGBForeColor(&ground);
    PaintRect(&r);
    // Cells past count keep the ground colour, and the foreground is reset to black afterwards.
    for (int32_t i = 0; i < count && i < 256; ++i) {
        Rect cell = GridCellRect(r, i);
        RGBForeColor(&kGridCellFrame);
        FrameRect(&cell);
        InsetRect(&cell, 1, 1);
        RGBForeColor(&table[i]);
        PaintRect(&cell);
    }
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
}

// --- Colour picking ------------------------------------------------------

void FillPickerRequest(ColorPickerRequest &q, const RGBColor &colour, ConstStr255Param prompt)
{
    // Every byte is set, the ones the picker does not read as zero.
    std::memset(&q, 0, sizeof q);
    // Components go to the picker as 8-bit values, the high byte of each.
    q.size = 36;
    q.red = int16_t(colour.red >> 8);
    q.green = int16_t(colour.green >> 8);
    q.blue = int16_t(colour.blue >> 8);
    q.prompt = prompt;
}

// Tries the given picker first. On success it widens the 8-bit results by 257 (0xAB becomes
// 0xABAB). Error -30900 falls back to GetColor, and any other error gives false with out
// untouched.
bool LGGetColor(ColorPickerProc proc, Point where, ConstStr255Param prompt, const RGBColor &in, RGBColor &out)
{
    if (proc) {
        ColorPickerRequest q;
        FillPickerRequest(q, in, prompt);
        const OSErr err = proc(&q);
        if (err == noErr) {
            out.red = uint16_t(uint8_t(q.red) * 257);
            out.green = uint16_t(uint8_t(q.green) * 257);
            out.blue = uint16_t(uint8_t(q.blue) * 257);
            return true;
        }
        if (err != -30900) return false;
    }
    // The system picker opens on the incoming colour; out changes only when the user confirms.
    RGBColor chosen = in;
    if (!GetColor(where, prompt, &in, &chosen)) return false;
    out = chosen;
    return true;
}

// --- Cursors and titles --------------------------------------------------

void UpdateCancelTitle(DialogPtr dialog)
{
    Str255 wanted, now;
    // String 6 of the list while option is down, otherwise string 5. The title is set only when
    // its length byte or text differ.
    GetIndString(wanted, kCancelTitlesID, IsThisKeyDown(kKeyOption) ? 6 : 5);
    ControlHandle c = ItemToControl(dialog, 2);
    // With no control at item 2, or an empty string, the title is left as it is.
    if (!c || wanted[0] == 0) return;
    GetControlTitle(c, now);
    if (std::memcmp(now, wanted, size_t(wanted[0]) + 1) != 0) SetControlTitle(c, wanted);
}

bool SetToolCursor(int16_t id)
{
    // Remembers the last id set across calls. The result is true only when the cursor changed; 0
    // or a missing resource leaves the cursor alone.
    static int16_t current = 0;
    if (id == 0) return false;
    CursHandle c = GetCursor(id);
    if (!c) return false;
    const bool changed = current != id;
    SetCursor(*c);
    current = id;
    return changed;
}

// --- Dialog utilities ----------------------------------------------------

ControlHandle ItemToControl(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(dialog, item, &type, &h, &r);
    // Only the low seven bits give the item's kind, since the top bit is the disable flag. Kinds
    // from ctrlItem up to, but not including, statText are controls.
    return (type & 0x7F) >= ctrlItem && (type & 0x7F) < statText ? reinterpret_cast<ControlHandle>(h) : nullptr;
}

Rect ItemRect(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Handle h;
    Rect r{};
    GetDialogItem(dialog, item, &type, &h, &r);
    return r;
}

void SetUserItemProc(DialogPtr dialog, int16_t item, UserItemProcPtr proc)
{
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(dialog, item, &type, &h, &r);
    SetDialogItem(dialog, item, type, reinterpret_cast<Handle>(proc), &r);
}

void EnableDisableDialogItem(DialogPtr dialog, int16_t item, bool enable)
{
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(dialog, item, &type, &h, &r);
    // Changes only the disable flag, and only when it differs. A control is also hilited (0
    // active, 255 inactive), and the item is invalidated.
    const int16_t newType = int16_t(enable ? (type & ~itemDisable) : (type | itemDisable));
    if (newType != type) SetDialogItem(dialog, item, newType, h, &r);
    if (ControlHandle c = ItemToControl(dialog, item)) HiliteControl(c, enable ? 0 : 255);
    InvalItem(dialog, item);
}

void EnableDialogItem(DialogPtr dialog, int16_t item) { EnableDisableDialogItem(dialog, item, true); }
void DisableDialogItem(DialogPtr dialog, int16_t item) { EnableDisableDialogItem(dialog, item, false); }

bool IsDialogItemEnabled(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Handle h;
    Rect r;
    GetDialogItem(dialog, item, &type, &h, &r);
    return !(type & itemDisable);
}

int16_t GetItemValue(DialogPtr dialog, int16_t item)
{
    ControlHandle c = ItemToControl(dialog, item);
    // Items that are not controls read as 0.
    return c ? GetControlValue(c) : 0;
}

void SetItemValue(DialogPtr dialog, int16_t item, int16_t value)
{
    if (ControlHandle c = ItemToControl(dialog, item)) SetControlValue(c, value);
}

void SetItemHilite(DialogPtr dialog, int16_t item, int16_t hilite)
{
    if (ControlHandle c = ItemToControl(dialog, item)) HiliteControl(c, hilite);
}

MenuHandle GetPopupItemMenuHandle(DialogPtr dialog, int16_t item)
{
    ControlHandle c = ItemToControl(dialog, item);
    return c ? ridedu::controls::PopUpMenuOf(c) : nullptr;
}

void EnablePopupMenuItem(DialogPtr dialog, int16_t item, int16_t menuItem)
{
    if (MenuHandle m = GetPopupItemMenuHandle(dialog, item)) EnableItem(m, menuItem);
}

void DisablePopupMenuItem(DialogPtr dialog, int16_t item, int16_t menuItem)
{
    if (MenuHandle m = GetPopupItemMenuHandle(dialog, item)) DisableItem(m, menuItem);
}

void MySetPopUpMenuValue(DialogPtr dialog, int16_t item, int16_t value)
{
    ControlHandle c = ItemToControl(dialog, item);
    if (!c) return;
    // The maximum is set to the menu's item count before the value, so a value past the old
    // maximum is not clamped by the Control Manager.
    if (MenuHandle m = ridedu::controls::PopUpMenuOf(c)) SetControlMaximum(c, CountMItems(m));
    SetControlValue(c, value);
    InvalItem(dialog, item);
}

int16_t DialogItemPoint(DialogPtr dialog, Point global, Point &relative, Rect &itemRect)
{
    GrafPtr saved;
    GetPort(&saved);
    // Converts to the dialog's local coordinates in its own port, then restores the caller's port.
    SetPort(dialog);
    Point local = global;
    GlobalToLocal(&local);
    SetPort(saved);
    const int16_t found = FindDialogItem(dialog, local);
    // FindDialogItem counts from 0 and gives -1 for no item, hence the + 1. A result of 0 means no
    // item, and relative and itemRect are then left unchanged.
    if (found < 0) return 0;
    itemRect = ItemRect(dialog, int16_t(found + 1));
    relative = Point{int16_t(local.v - itemRect.top), int16_t(local.h - itemRect.left)};
    return int16_t(found + 1);
}

}  // namespace gifx
