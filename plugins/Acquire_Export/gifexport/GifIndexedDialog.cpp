// The indexed export dialog: a zoomable view of the image, the palette
// grid, the hand, zoom and eyedropper tools, transparency from marked
// entries or from an alpha channel, and the interlace and comment switches.
#include <algorithm>
#include <cstring>
#include <vector>

#include "GifDialogs.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace gifx {

namespace {

// Item numbers in the dialog's item list. Items 1 and 2 are the default and cancel buttons that
// GetIndexedParameters sets.
enum : int16_t {
    kItemView = 3, kItemZoomText = 4, kItemGrid = 5, kItemInterlace = 6, kItemComment = 7,
    kItemHand = 9, kItemZoom = 10, kItemEyedropper = 11, kItemColorBox = 12, kItemToolFrame = 14,
    kItemColorFrame = 15, kItemAlphaPopUp = 16,
};

// State for one run of the dialog. GetIndexedParameters keeps it on its stack and stores its
// address in the window's refCon, which is how the drawing procs and the filter reach it. The
// exporter still owns the buffers these pointers borrow.
struct IndexedDialogGlobals {
    GIF89IndexedExport *exporter = nullptr;
    ExportRecord *exportRecord = nullptr;
    DialogPtr dialog = nullptr;
    RGBLookUpTable colorTable{};
    int32_t colorCount = 0;
    // Palette indices of the image, with rows gifRowBytes apart.
    const uint8_t *gifBuffer = nullptr;
    // Non-null means transparency comes from an alpha channel. It then points at the exporter's
    // alphaBuffer, which holds palette indices in which every transparent pixel carries
    // alphaIndex.
    const uint8_t *alphaMask = nullptr;
    int32_t alphaIndex = -1;
    int32_t gifRowBytes = 0;
    ViewGeometry view;
    // Built from the image or the mask only while rebuildPreview is set. Each draw recolours it
    // through pmTable, so marking an entry needs a redraw but not a rebuild.
    std::vector<uint8_t> previewBuffer;
    int32_t previewRowBytes = 0;
    // selectedTool is the highlighted button. activeTool is what that button becomes under the
    // keys now held, and it decides what a click in the view does.
    ToolType activeTool = kAddTool;
    ToolType selectedTool = kAddTool;
    // Painted in place of every transparent entry. On OK it is also handed back as the
    // transparency colour.
    RGBtuple displayColor{0, 192, 192, 192};
    // A non-zero value marks that palette entry as transparent.
    uint8_t transMap[256] = {};
    // The colour drawn for each index: colorTable's colour, or displayColor for a transparent
    // entry. FixupPmTable, AddToTransMap and RemoveFromTransMap keep it in step with the marks.
    RGBColor pmTable[256] = {};
    // zoomIn and addMode are flipped by option-clicking the zoom and eyedropper buttons.
    bool zoomIn = true;
    bool addMode = true;
    // Set by changes made outside an update. The next filter call then invalidates every drawn
    // item.
    bool redrawAll = false;
    bool alphaInvert = false;
    bool rebuildPreview = true;
    // The last click on a tool button, for double clicks.
    uint32_t lastClickTicks = 0;
    int16_t lastClickItem = 0;
    int16_t cursorShown = 0;
    // Option was held at the last press (the key may be up by the time
    // the item is reported).
    bool optionAtPress = false;
};

// Callers return at once when the refCon is null.
IndexedDialogGlobals *GlobalsOf(DialogPtr dialog)
{
    return reinterpret_cast<IndexedDialogGlobals *>(GetWRefCon(dialog));
}

// Alpha transparency is on exactly while alphaMask is set. ChooseAlphaChannel sets and clears it,
// and ResetAll clears it.
bool AlphaInForce(const IndexedDialogGlobals &g) { return g.alphaMask != nullptr; }

// Scans all 256 entries, not just colorCount.
bool IsThereAnyTransparency(const uint8_t transMap[256])
{
    for (int i = 0; i < 256; ++i)
        if (transMap[i]) return true;
    return false;
}

// Multiplying by 257 copies the byte into both halves of the 16-bit value: 0 gives 0, 192 gives
// 49344 and 255 gives 65535. Shifting right by 8 gives the byte back.
RGBColor Colour16(uint8_t r, uint8_t g, uint8_t b) { return RGBColor{uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)}; }

// Rebuilds all 256 entries. With alpha in force, only alphaIndex shows displayColor and the marked
// entries are ignored. Otherwise every marked entry shows it.
void FixupPmTable(IndexedDialogGlobals &g)
{
    const RGBColor shown = Colour16(g.displayColor.red, g.displayColor.green, g.displayColor.blue);
    for (int i = 0; i < 256; ++i) {
        const bool transparent = AlphaInForce(g) ? i == g.alphaIndex : g.transMap[i] != 0;
        g.pmTable[i] = transparent ? shown : Colour16(g.colorTable.red[i], g.colorTable.green[i], g.colorTable.blue[i]);
    }
}

void DrawImageContent(IndexedDialogGlobals &g)
{
    const uint8_t *source = AlphaInForce(g) ? g.alphaMask : g.gifBuffer;
    // The mask is stored tightly, one byte per column, so its row length is view.columns rather
    // than gifRowBytes.
    const int32_t sourceRowBytes = AlphaInForce(g) ? g.view.columns : g.gifRowBytes;
    if (g.rebuildPreview) {
        g.previewRowBytes = MakePreviewBuffer(source, g.previewBuffer.data(), sourceRowBytes, g.view);
        g.rebuildPreview = false;
    }
    DrawViewBuffer(g.previewBuffer.data(), g.previewRowBytes, g.view, g.pmTable);
}

// Frames the cell in black to mark it and in the grid's frame colour to unmark it. The foreground
// is left black.
void HighlightCLUTSelection(IndexedDialogGlobals &g, int32_t entry, bool unmark)
{
    Rect cell = GridCellRect(ItemRect(g.dialog, kItemGrid), entry);
    RGBColor c = unmark ? kGridCellFrame : RGBColor{0, 0, 0};
    RGBForeColor(&c);
    FrameRect(&cell);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
}

// --- Item drawing --------------------------------------------------------

void DrawView(DialogPtr dialog, int16_t)
{
    if (IndexedDialogGlobals *g = GlobalsOf(dialog)) DrawImageContent(*g);
}

void DrawGrid(DialogPtr dialog, int16_t)
{
    IndexedDialogGlobals *g = GlobalsOf(dialog);
    if (!g) return;
    RGBColor table[256];
    // The grid always shows the true palette from colorTable, not pmTable. Marked cells are shown
    // by their frames instead.
    for (int i = 0; i < 256; ++i) table[i] = Colour16(g->colorTable.red[i], g->colorTable.green[i], g->colorTable.blue[i]);
    DrawPaletteGrid(ItemRect(dialog, kItemGrid), table, g->colorCount);
    // Marked entries get no frames while alpha is in force, because the marks do not apply then.
    if (!AlphaInForce(*g))
        for (int i = 0; i < g->colorCount; ++i)
            if (g->transMap[i]) HighlightCLUTSelection(*g, i, false);
}

void DrawTool(DialogPtr dialog, int16_t item)
{
    IndexedDialogGlobals *g = GlobalsOf(dialog);
    if (!g) return;
    int16_t cursor = 2001;
    if (item == kItemZoom) cursor = g->zoomIn ? 2002 : 2003;
    if (item == kItemEyedropper) cursor = g->addMode ? 2004 : 2005;
    // The button is drawn highlighted when it is the slot of the selected tool.
    DrawToolButton(ItemRect(dialog, item), cursor, ToolTypeToToolSlot(g->selectedTool, false) == item);
}

void DrawColorBox(DialogPtr dialog, int16_t item)
{
    IndexedDialogGlobals *g = GlobalsOf(dialog);
    if (!g) return;
    Rect r = ItemRect(dialog, item);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    FrameRect(&r);
    InsetRect(&r, 1, 1);
    // The box is enabled only while some transparency exists: a marked entry or an alpha mask.
    if (IsDialogItemEnabled(dialog, item)) {
        RGBColor c = Colour16(g->displayColor.red, g->displayColor.green, g->displayColor.blue);
        RGBForeColor(&c);
        PaintRect(&r);
    } else {
        // No transparency: the box shows empty, crossed.
        EraseRect(&r);
        MoveTo(r.left, r.top);
        LineTo(int16_t(r.right - 1), int16_t(r.bottom - 1));
    }
    RGBForeColor(&black);
}

void DrawFrame(DialogPtr dialog, int16_t item)
{
    Rect r = ItemRect(dialog, item);
    RGBColor grey{0x8000, 0x8000, 0x8000}, black{0, 0, 0};
    RGBForeColor(&grey);
    FrameRect(&r);
    RGBForeColor(&black);
}

// --- Marking -------------------------------------------------------------

void RedrawView(IndexedDialogGlobals &g)
{
    SetPort(g.dialog);
    DrawImageContent(g);
}

// Entries that are out of range or already marked are ignored, so dragging over one cell does the
// work only once. The first mark enables the colour box. The view is redrawn at once because this
// runs during mouse tracking, not in an update.
void AddToTransMap(IndexedDialogGlobals &g, int32_t entry)
{
    if (entry < 0 || entry >= 256 || g.transMap[entry]) return;
    const bool first = !IsThereAnyTransparency(g.transMap);
    g.transMap[entry] = 1;
    g.pmTable[entry] = Colour16(g.displayColor.red, g.displayColor.green, g.displayColor.blue);
    SetPort(g.dialog);
    HighlightCLUTSelection(g, entry, false);
    if (first) EnableDialogItem(g.dialog, kItemColorBox);
    RedrawView(g);
}

// Mirrors AddToTransMap. The entry's palette colour comes back, and the colour box is disabled
// when the last mark goes.
void RemoveFromTransMap(IndexedDialogGlobals &g, int32_t entry)
{
    if (entry < 0 || entry >= 256 || !g.transMap[entry]) return;
    g.transMap[entry] = 0;
    g.pmTable[entry] = Colour16(g.colorTable.red[entry], g.colorTable.green[entry], g.colorTable.blue[entry]);
    SetPort(g.dialog);
    HighlightCLUTSelection(g, entry, true);
    if (!IsThereAnyTransparency(g.transMap)) DisableDialogItem(g.dialog, kItemColorBox);
    RedrawView(g);
}

void CLUTTrackMouse(IndexedDialogGlobals &g)
{
    SetPort(g.dialog);
    // Marks do not apply under alpha, so the press is only waited out and consumed.
    if (AlphaInForce(g)) {
        while (StillDown()) {}
        return;
    }
    const ToolKeys k = CurrentToolKeys();
    // The mode is fixed once, at the press. Shift adds. The add tool without command adds. Command
    // removes with any tool. The remove tool removes. Any other tool without modifiers does
    // nothing while still tracking.
    int mode = 0;  // 1 add, -1 remove
    if (k.shift) mode = 1;
    else if (g.selectedTool == kAddTool && !k.command) mode = 1;
    else if (k.command) mode = -1;
    else if (g.selectedTool == kRemoveTool) mode = -1;
    const Rect grid = ItemRect(g.dialog, kItemGrid);
    do {
        Point p;
        GetMouse(&p);
        const int32_t v = p.v - grid.top, h = p.h - grid.left;
        // The grid is read as 32 columns of 11-pixel cells. For example, a point 25 right and 14
        // down from the grid's corner gives entry (14/11)*32 + 25/11 = 34.
        if (mode == 0 || v < 0 || h < 0 || h >= 32 * 11 || v >= grid.bottom - grid.top) continue;
        const int32_t entry = (v / 11) * 32 + h / 11;
        // Cells past colorCount show no colour and are skipped.
        if (entry >= g.colorCount) continue;
        if (mode > 0) AddToTransMap(g, entry);
        else RemoveFromTransMap(g, entry);
    } while (StillDown());
}

void EyeDropperTrackMouse(IndexedDialogGlobals &g)
{
    SetPort(g.dialog);
    if (AlphaInForce(g)) {
        while (StillDown()) {}
        return;
    }
    // Each pixel under the pointer has its own index marked or unmarked, depending on activeTool.
    const Rect &v = g.view.viewRect;
    do {
        Point p;
        GetMouse(&p);
        if (!PtInRect(p, &v)) continue;
        // Converts the view point to image coordinates. For example, with reduction 2,
        // magnification 1, imageRect.top 40 and the pointer 10 pixels below viewRect.top, the row
        // is 10*2/1 + 40 = 60.
        const int32_t row = (p.v - v.top) * g.view.reduction / g.view.magnification + g.view.imageRect.top;
        const int32_t column = (p.h - v.left) * g.view.reduction / g.view.magnification + g.view.imageRect.left;
        if (row >= g.view.rows || column >= g.view.columns) continue;
        // The index is read from gifBuffer rather than the preview, so it is the image's own
        // index.
        const int32_t entry = g.gifBuffer[size_t(row) * g.gifRowBytes + column];
        if (g.activeTool == kAddTool) AddToTransMap(g, entry);
        else RemoveFromTransMap(g, entry);
    } while (StillDown());
}

// --- View tools ----------------------------------------------------------

// The view panned by the pointer's travel from `from` to `to`.
ViewGeometry Panned(const ViewGeometry &start, Point from, Point to)
{
    // Each step starts from the view at the press, not from the previous step, so rounding does
    // not build up over a drag.
    ViewGeometry g = start;
    // Pointer travel is turned into image pixels and subtracted from the centre, so the image
    // follows the pointer. For example, a drag 30 pixels right at reduction 2 moves the centre 60
    // columns left.
    const int32_t dv = (to.v - from.v) * g.reduction / g.magnification;
    const int32_t dh = (to.h - from.h) * g.reduction / g.magnification;
    const Point centre{int16_t((g.imageRect.top + g.imageRect.bottom) / 2 - dv),
                       int16_t((g.imageRect.left + g.imageRect.right) / 2 - dh)};
    CalculateViewRects(g.imageRect, g.viewRect, g.box, g.reduction, g.magnification, g.rows, g.columns, &centre);
    return g;
}

void HandTrackMouse(IndexedDialogGlobals &g, Point start)
{
    const ViewGeometry origin = g.view;
    Point last = start;
    // The view is redrawn on each move of the pointer, skipping polls where it has not moved.
    while (StillDown()) {
        Point p;
        GetMouse(&p);
        if (p.v == last.v && p.h == last.h) continue;
        last = p;
        g.view = Panned(origin, start, p);
        g.rebuildPreview = true;
        RedrawView(g);
    }
    // After release the final position is taken once more, and the item is invalidated so the
    // update draws the settled view.
    Point p;
    GetMouse(&p);
    g.view = Panned(origin, start, p);
    g.rebuildPreview = true;
    InvalItem(g.dialog, kItemView);
}

void DoZoom(IndexedDialogGlobals &g, bool zoomIn, const Point &centre)
{
    // When ZoomStep returns false (no further step) nothing changes and nothing is redrawn.
    if (!ZoomStep(g.view, zoomIn, false)) return;
    CalculateViewRects(g.view.imageRect, g.view.viewRect, g.view.box, g.view.reduction, g.view.magnification,
                       g.view.rows, g.view.columns, &centre);
    SetZoomFactor(g.dialog, g.view.magnification, g.view.reduction, kItemZoomText);
    g.rebuildPreview = true;
    InvalItem(g.dialog, kItemView);
}

void ZoomTrackMouse(IndexedDialogGlobals &g, bool zoomIn)
{
    // Zoom acts on release, at the release point. A release outside the view item does nothing.
    while (StillDown()) {}
    Point p;
    GetMouse(&p);
    const Rect item = ItemRect(g.dialog, kItemView);
    if (!PtInRect(p, &item)) return;
    // The image point under the pointer (the nearest one when the pointer
    // is on the background about a small image) becomes the view's centre.
    const Rect &v = g.view.viewRect;
    // The pointer is clamped into viewRect. The max keeps the clamp range valid when viewRect is
    // empty, because bottom - 1 then lies above top.
    const int32_t dv = std::clamp<int32_t>(p.v, v.top, std::max<int32_t>(v.top, v.bottom - 1)) - v.top;
    const int32_t dh = std::clamp<int32_t>(p.h, v.left, std::max<int32_t>(v.left, v.right - 1)) - v.left;
    const Point centre{int16_t(dv * g.view.reduction / g.view.magnification + g.view.imageRect.top),
                       int16_t(dh * g.view.reduction / g.view.magnification + g.view.imageRect.left)};
    DoZoom(g, zoomIn, centre);
}

// mode 1: the whole image (reduction maxReduction); mode 2: 1:1.
bool ZoomOneToOne(IndexedDialogGlobals &g, int mode)
{
    const int32_t reduction = mode == 1 ? g.view.maxReduction : 1;
    if (g.view.magnification == 1 && g.view.reduction == reduction) return false;
    g.view.magnification = 1;
    g.view.reduction = reduction;
    CalculateViewRects(g.view.imageRect, g.view.viewRect, g.view.box, reduction, 1, g.view.rows, g.view.columns,
                       nullptr);
    SetZoomFactor(g.dialog, 1, reduction, kItemZoomText);
    InvalItem(g.dialog, kItemView);
    return true;
}

void SetCurrentToolItem(IndexedDialogGlobals &g, ToolType tool)
{
    const int16_t old = ToolTypeToToolSlot(g.selectedTool, false);
    g.selectedTool = tool;
    // Both the old and new buttons are invalidated so their highlights swap.
    InvalItem(g.dialog, old);
    InvalItem(g.dialog, ToolTypeToToolSlot(tool, false));
}

void TrackToolItemHit(IndexedDialogGlobals &g, int16_t item)
{
    // The click acts on release.
    while (StillDown()) {}
    const uint32_t now = TickCount();
    // A double click is the same button released again within the double-click time. Unsigned
    // subtraction keeps this right across a wrap of the tick count.
    const bool doubleClick = item == g.lastClickItem && now - g.lastClickTicks <= GetDblTime();
    g.lastClickTicks = now;
    g.lastClickItem = item;
    const bool option = IsThisKeyDown(kKeyOption);
    ToolType tool = g.selectedTool;
    bool rezoomed = false;
    switch (item) {
    case kItemZoom:
        // Option flips the zoom direction before the tool is chosen.
        if (option) g.zoomIn = !g.zoomIn;
        tool = g.zoomIn ? kZoomInTool : kZoomOutTool;
        // Double-clicking zoom goes to 1:1, and double-clicking the hand shows the whole image.
        if (doubleClick) rezoomed = ZoomOneToOne(g, 2);
        break;
    case kItemEyedropper:
        // The eyedropper is not selectable while alpha is in force.
        if (AlphaInForce(g)) return;
        if (option) g.addMode = !g.addMode;
        tool = g.addMode ? kAddTool : kRemoveTool;
        break;
    case kItemHand:
        tool = kHandTool;
        if (doubleClick) rezoomed = ZoomOneToOne(g, 1);
        break;
    default: return;
    }
    SetCurrentToolItem(g, tool);
    g.activeTool = tool;
    if (rezoomed) g.rebuildPreview = true;
}

// --- Events --------------------------------------------------------------

void InvalidateAll(IndexedDialogGlobals &g)
{
    for (int16_t item : {kItemView, kItemGrid, kItemHand, kItemZoom, kItemEyedropper, kItemColorBox})
        InvalItem(g.dialog, item);
}

// Saves and restores the port and the pen around its work. Presses in the view, the grid and the
// tool buttons are tracked here and reported as their items; GetIndexedParameters treats those
// items as no-ops. Null events update the cursor.
Boolean DialogFilter(DialogPtr dialog, EventRecord *event, int16_t *itemHit)
{
    IndexedDialogGlobals *gp = GlobalsOf(dialog);
    if (!gp) return false;
    IndexedDialogGlobals &g = *gp;
    GrafPtr savedPort;
    GetPort(&savedPort);
    PenState pen;
    GetPenState(&pen);
    SetPort(dialog);
    Boolean handled = false;
    // Pending changes made outside an update are turned into invalidations here, inside the event
    // loop.
    if (g.redrawAll) {
        g.redrawAll = false;
        InvalidateAll(g);
    }
    if (event->what == mouseDown) g.optionAtPress = (event->modifiers & optionKey) != 0 || IsThisKeyDown(kKeyOption);
    // Presses are handled only when the dialog is the front window.
    if (event->what == mouseDown && FrontWindow() == dialog) {
        Point relative;
        Rect itemRect;
        const int16_t item = DialogItemPoint(dialog, event->where, relative, itemRect);
        if (item == kItemView) {
            // The tool follows the keys held at the press, as it does while
            // the pointer hovers.
            g.activeTool = ActiveToolFor(g.selectedTool, CurrentToolKeys());
            Point local = event->where;
            GlobalToLocal(&local);
            switch (g.activeTool) {
            case kHandTool: HandTrackMouse(g, local); break;
            case kZoomInTool:
            case kZoomOutTool: ZoomTrackMouse(g, g.activeTool == kZoomInTool); break;
            default: EyeDropperTrackMouse(g); break;
            }
            *itemHit = kItemView;
            handled = true;
        } else if (item == kItemGrid) {
            CLUTTrackMouse(g);
            *itemHit = kItemGrid;
            handled = true;
        } else if (item >= kItemHand && item <= kItemEyedropper) {
            TrackToolItemHit(g, item);
            *itemHit = item;
            handled = true;
        }
    } else if (event->what == nullEvent) {
        UpdateCancelTitle(dialog);
        Point p;
        GetMouse(&p);
        const Rect viewItem = ItemRect(dialog, kItemView), grid = ItemRect(dialog, kItemGrid);
        int16_t cursor = 0;
        // The tool cursor shows only over the part of the view that actually shows the image.
        if (PtInRect(p, &viewItem) && PtInRect(p, &g.view.viewRect)) {
            g.activeTool = ActiveToolFor(g.selectedTool, CurrentToolKeys());
            cursor = GetToolCursorID(g.activeTool);
        } else if (PtInRect(p, &grid) && !AlphaInForce(g)) {
            cursor = GridCursorFor(g.selectedTool, CurrentToolKeys());
        }
        // The dialog does not track the cursor itself (it would put the
        // arrow back on every null event): outside the view and the grid
        // the arrow comes back here.
        if (cursor && cursor != g.cursorShown) {
            SetToolCursor(cursor);
            g.cursorShown = cursor;
        } else if (!cursor && g.cursorShown) {
            SetArrowCursor();
            g.cursorShown = 0;
        }
    }
    SetPenState(&pen);
    SetPort(savedPort);
    return handled;
}

// --- Other controls ------------------------------------------------------

void ResetAll(IndexedDialogGlobals &g)
{
    // The option-click reset for Cancel. It clears alpha, marks, colour and tool, and sets the
    // pop-up back to item 1. Zoom and the check boxes are kept.
    g.alphaMask = nullptr;
    std::memset(g.transMap, 0, sizeof g.transMap);
    g.displayColor = RGBtuple{0, 192, 192, 192};
    FixupPmTable(g);
    g.activeTool = g.selectedTool = kAddTool;
    g.addMode = true;
    MySetPopUpMenuValue(g.dialog, kItemAlphaPopUp, 1);
    DisableDialogItem(g.dialog, kItemColorBox);
    g.rebuildPreview = true;
    g.redrawAll = true;
}

void GetChannelName(int16_t channel, Str255 name, ExportRecord *record)
{
    name[0] = 0;
    // On any failure the name stays empty, and the caller then builds a numbered name.
    if (!record->propertyProc) return;
    Handle h = nullptr;
    int32_t simple = 0;
    if (record->propertyProc(FourCC("8BIM"), FourCC("nmch"), channel, &simple, &h) != noErr || !h) return;
    Size n = GetHandleSize(h);
    // At most 180 bytes are copied into the Pascal string.
    if (n > 180) n = 180;
    std::memcpy(name + 1, *h, size_t(n));
    name[0] = uint8_t(n);
    DisposeHandle(h);
}

void ChooseAlphaChannel(IndexedDialogGlobals &g, int16_t value)
{
    const bool invert = IsThisKeyDown(kKeyOption);
    bool changed = false;
    // Pop-up item 1 means no alpha channel. Choosing it with no mask in force changes nothing.
    if (value == 1) {
        if (!AlphaInForce(g)) return;
        g.alphaMask = nullptr;
        EnableDisableDialogItem(g.dialog, kItemColorBox, IsThereAnyTransparency(g.transMap));
        changed = true;
    } else {
        // Item k stands for channel k - 1, so item 2 is channel 1. Holding option while choosing
        // inverts the mask.
        const int16_t channel = int16_t(value - 1);
        GIF89IndexedExport &e = *g.exporter;
        // The same channel and sense already in force means there is nothing to do.
        if (channel == e.maskChannel && invert == g.alphaInvert && AlphaInForce(g)) return;
        // The same channel and sense, after choosing none, reuses the exporter's mask without
        // rebuilding it.
        if (channel == e.maskChannel && invert == g.alphaInvert && e.alphaBuffer) {
            g.alphaMask = e.alphaBuffer;
        } else {
            int32_t index = -1;
            if (e.GetMaskFromAlphaChannel(channel, invert, index) == noErr) {
                g.alphaInvert = invert;
                g.alphaIndex = index;
                g.alphaMask = e.alphaBuffer;
            }
        }
        // Marks do not apply under alpha, so the hand becomes the tool.
        SetCurrentToolItem(g, kHandTool);
        g.activeTool = kHandTool;
        EnableDialogItem(g.dialog, kItemColorBox);
        changed = true;
    }
    if (changed) {
        FixupPmTable(g);
        g.rebuildPreview = true;
        g.redrawAll = true;
    }
}

// Takes the dialog's refCon while the colour picker runs. It keeps the previous refCon so it can
// be put back afterwards.
struct RefConTriple {
    intptr_t previous;
    ModalFilterProcPtr filter;
    EventProc eventProc;
};

void PickDisplayColor(IndexedDialogGlobals &g)
{
    if (CursHandle watch = GetCursor(4)) SetCursor(*watch);
    Str255 prompt;
    GetIndString(prompt, kStringsID, kPickerPromptIndex);
    // Start from the 8-bit colour widened to 16 bits, so that the picker's
    // request carries the colour itself in its high bytes.
    RGBColor colour = Colour16(g.displayColor.red, g.displayColor.green, g.displayColor.blue);
    // Uses the previous refCon, the filter and the host's event proc.
    RefConTriple triple{GetWRefCon(g.dialog), DialogFilter, g.exportRecord->eventProc};
    SetWRefCon(g.dialog, reinterpret_cast<intptr_t>(&triple));
    LGGetColor(g.exportRecord->colorPickerProc, Point{0, 0}, prompt, colour, colour);
    SetWRefCon(g.dialog, triple.previous);
    // Keeps the high byte of each component. For example, 49344 >> 8 gives 192.
    g.displayColor = RGBtuple{0, uint8_t(colour.red >> 8), uint8_t(colour.green >> 8), uint8_t(colour.blue >> 8)};
    FixupPmTable(g);
    g.redrawAll = true;
    InitCursor();
}

}  // namespace

// Returns -1 when the dialog cannot be built, 0 on OK with choices filled in, and -128 on Cancel.
// choices is written only on OK.
int16_t GetIndexedParameters(GIF89IndexedExport &exporter, GifExportChoices &choices)
{
    ExportRecord *r = exporter.exportRecord;
    Handle dlog = GetResource(FourCC("DLOG"), kIndexedDialogID);
    if (!dlog) return -1;
    // The template is kept unpurgeable while the dialog is built from it. HPurge releases it on
    // every exit path.
    HNoPurge(dlog);
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, 0);
    DialogPtr dialog = GetNewDialog(kIndexedDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        HPurge(dlog);
        return -1;
    }
    SetDialogDefaultItem(dialog, 1);
    SetDialogCancelItem(dialog, 2);
    // The filter sets the cursor: the tools' over the view and the grid,
    // the arrow elsewhere (the dialog has no text field).
    SetDialogTracksCursor(dialog, false);

    IndexedDialogGlobals g;
    g.exporter = &exporter;
    g.exportRecord = r;
    g.dialog = dialog;
    g.colorTable = exporter.colorTable;
    g.colorCount = exporter.colorCount;
    g.gifBuffer = exporter.gifBuffer;
    g.gifRowBytes = exporter.gifRowBytes;
    // The globals are stored before any drawing, so every callback finds them. g outlives the
    // dialog, which is disposed before this function returns.
    SetWRefCon(dialog, reinterpret_cast<intptr_t>(&g));

    InitViewGeometry(g.view, ItemRect(dialog, kItemView), int16_t(r->imageHeight), int16_t(r->imageWidth));
    g.previewBuffer.assign(size_t(PreviewBufferBytes(g.view.box)) + 16 * 16 * 4, 0);
    FixupPmTable(g);
    SetZoomFactor(dialog, 1, 1, kItemZoomText);

    SetUserItemProc(dialog, kItemView, DrawView);
    SetUserItemProc(dialog, kItemGrid, DrawGrid);
    for (int16_t item : {kItemHand, kItemZoom, kItemEyedropper}) SetUserItemProc(dialog, item, DrawTool);
    SetUserItemProc(dialog, kItemColorBox, DrawColorBox);
    SetUserItemProc(dialog, kItemToolFrame, DrawFrame);
    SetUserItemProc(dialog, kItemColorFrame, DrawFrame);
    DisableDialogItem(dialog, kItemColorBox);

    SetCheckBoxState(dialog, kItemInterlace, true);
    // The comment box is checked and enabled only when the exporter holds comment text.
    const bool comment = exporter.commentText != nullptr;
    SetCheckBoxState(dialog, kItemComment, comment);
    EnableDisableDialogItem(dialog, kItemComment, comment);

    // Plane 0 is the image. Planes 1 to planeCount - 1 follow the existing first item. For
    // example, planeCount 3 adds items 2 and 3 for channels 1 and 2.
    if (r->planeCount >= 2) {
        MenuHandle menu = GetPopupItemMenuHandle(dialog, kItemAlphaPopUp);
        for (int16_t channel = 1; channel < r->planeCount && menu; ++channel) {
            Str255 name;
            GetChannelName(channel, name, r);
            if (name[0] == 0) {
                // No name from the host: the channel's number stands in.
                NumberText(channel + 1, name);
                const uint8_t prefix[] = "Channel ";
                std::memmove(name + 1 + 8, name + 1, name[0]);
                std::memcpy(name + 1, prefix, 8);
                name[0] = uint8_t(name[0] + 8);
            }
            static const uint8_t kPlaceholder[] = {1, ' '};
            // The item is added with placeholder text, then renamed with SetMenuItemText, so
            // AppendMenu never parses the channel name for metacharacters.
            AppendMenu(menu, kPlaceholder);
            SetMenuItemText(menu, CountMItems(menu), name);
        }
        MySetPopUpMenuValue(dialog, kItemAlphaPopUp, 1);
    } else {
        DisableDialogItem(dialog, kItemAlphaPopUp);
    }

    ShowWindow(dialog);
    // 1 means running. The loop ends when OK sets 0 or Cancel sets -128.
    int16_t result = 1;  // still running
    int16_t item = 0;
    while (result == 1) {
        MoveableModalDialog(dialog, r->eventProc, DialogFilter, &item);
        switch (item) {
        case 1: {
            choices.interlace = GetCheckBoxState(dialog, kItemInterlace);
            choices.includeComment = GetCheckBoxState(dialog, kItemComment);
            choices.transparencyColor = g.displayColor;
            // With alpha in force, the channel whose mask was last built and its sense are
            // returned. The marked entries are cleared so the exporter uses only the alpha.
            if (AlphaInForce(g)) {
                choices.alphaChannel = exporter.maskChannel;
                choices.alphaInvert = g.alphaInvert;
                choices.transparentEntries.fill(0);
            } else {
                choices.alphaChannel = -1;
                std::memcpy(choices.transparentEntries.data(), g.transMap, 256);
            }
            result = 0;
            break;
        }
        case 2:
            // Option-clicking Cancel resets the dialog instead of closing it. Both the state
            // recorded at the press and the current key state are checked.
            if (g.optionAtPress || IsThisKeyDown(kKeyOption)) {
                g.optionAtPress = false;
                ResetAll(g);
            } else {
                result = -128;
            }
            break;
        case kItemInterlace:
        // The check boxes are toggled here by hand.
        case kItemComment: SetCheckBoxState(dialog, item, !GetCheckBoxState(dialog, item)); break;
        case kItemColorBox: PickDisplayColor(g); break;
        case kItemAlphaPopUp: ChooseAlphaChannel(g, GetPopUpMenuValue(dialog, kItemAlphaPopUp)); break;
        default: break;
        }
    }
    DisposeDialog(dialog);
    HPurge(dlog);
    InitCursor();
    return result;
}

}  // namespace gifx

namespace gifx {
int16_t GIF89IndexedExport::RunDialog(GifExportChoices &choices) { return GetIndexedParameters(*this, choices); }
}  // namespace gifx
