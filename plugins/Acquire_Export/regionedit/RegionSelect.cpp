// The selection dialog (16001): a preview of the whole file in which the
// user draws, moves or picks (on a grid) the rectangle to acquire.
#include <algorithm>
#include <cstring>
#include <string>

#include "RegionEdit.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/events/Events.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace regionedit {
namespace {

// State shared by the open dialog and its callbacks. The draw procs and the filter reach it only
// through gD.
struct Dialog {
    AcquireState *state = nullptr;
    DialogPtr dialog = nullptr;
    // item is the user item's full rect and is used for hit testing. preview is the image area
    // inside it, and selection is kept in the same dialog-local coordinates, where an empty rect
    // means no selection.
    Rect item{};     // item 4
    Rect preview{};  // the image inside it
    Rect selection{};
    Grid grid;
    ImagePreview image;
};
// Points at AskForSelection's local Dialog only while that function runs. Every helper below
// dereferences it unchecked, so they may only run inside that dialog loop.
Dialog *gD = nullptr;

// Zero or negative width or height counts as empty, and all selection logic treats such a rect as
// no selection.
bool Empty(const Rect &r) { return r.bottom <= r.top || r.right <= r.left; }

std::string Text(ConstStr255Param s) { return FromPascal(s); }
// String `index` of a list with ^1 and ^2 filled in.
std::string Fill(int16_t list, int16_t index, const std::string &a, const std::string &b = "")
{
    Str255 t;
    GetIndString(t, list, index);
    const std::string values[2] = {a, b};
    return Substitute(Text(t), values, 2, 1);
}

// A text style from 'STYL' id: a font name, a size and a face.
void UseStyle(int16_t id)
{
    Handle h = GetResource(FourCC("STYL"), id);
    // The resource is read as a Pascal font name, then a 2-byte big-endian size, a skipped byte
    // and a face byte. The n + 5 check covers the last byte read; a short resource leaves the
    // current style unchanged.
    if (!h || GetHandleSize(h) < 5) return;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*h);
    const size_t n = p[0];
    if (size_t(GetHandleSize(h)) < n + 5) return;
    Str255 name;
    std::memcpy(name, p, n + 1);
    int16_t family = 0;
    // The style stays set on the port until DrawInfo resets font, size and face to 0.
    GetFNum(name, &family);
    TextFont(family);
    TextSize(int16_t(p[n + 1] << 8 | p[n + 2]));
    TextFace(StyleParameter(p[n + 4]));
}

void DrawLine(int16_t h, int16_t v, const std::string &s)
{
    Str255 t;
    ToPascal(s, t);
    MoveTo(h, v);
    DrawString(t);
}

Handle ItemHandle(int16_t item, Rect *box = nullptr)
{
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    // Always reads from gD->dialog; box, when given, receives the item's rect.
    GetDialogItem(gD->dialog, item, &type, &h, &r);
    if (box) *box = r;
    return h;
}

// --- Drawing --------------------------------------------------------------------

void DrawPreview(DialogPtr dialog, int16_t)
{
    // Draw proc of the preview item. It draws the frame, the off-screen picture, the grid lines
    // and then the selection, in that order, so the selection stays on top.
    Dialog &d = *gD;
    SetPort(dialog);
    Rect frame = d.preview;
    // The frame is grown by one extra pixel on the right and bottom before being inset outward by
    // one on every side.
    frame.bottom += 1;
    frame.right += 1;
    InsetRect(&frame, -1, -1);
    PenNormal();
    FrameRect(&frame);
    if (d.image.world) {
        const Rect local = d.image.world->portRect;
        // The world was created at preview's size, so this CopyBits is a one-to-one copy.
        CopyBits(&d.image.world->portBits, &dialog->portBits, &local, &d.preview, srcCopy, nullptr);
    }
    if (d.grid.on) {
        ForeColor(cyanColor);
        const int32_t pw = d.preview.right - d.preview.left, ph = d.preview.bottom - d.preview.top;
        for (int32_t i = 1; i < d.grid.columns; ++i) {
            const int16_t x = int16_t(GridLine(d.preview.left, pw, d.grid.columns, i));
            MoveTo(x, d.preview.top);
            LineTo(x, int16_t(d.preview.bottom - 1));
        }
        for (int32_t i = 1; i < d.grid.rows; ++i) {
            const int16_t y = int16_t(GridLine(d.preview.top, ph, d.grid.rows, i));
            MoveTo(d.preview.left, y);
            LineTo(int16_t(d.preview.right - 1), y);
        }
        ForeColor(blackColor);
    }
    if (!Empty(d.selection)) {
        // A black and white dashed frame, visible on any picture.
        Rect s = d.selection;
        // The same rect is framed in white first and then in black with the gray pattern, so the
        // gaps in the dashes show white.
        ForeColor(whiteColor);
        FrameRect(&s);
        ForeColor(blackColor);
        PenPat(&::qd.gray);
        FrameRect(&s);
        PenNormal();
    }
}

// Draw proc of the info item. It draws the file icon, then the name, data size and dimensions in
// one style, then the selection's size in file pixels in another.
void DrawInfo(DialogPtr dialog, int16_t)
{
    const Dialog &d = *gD;
    SetPort(dialog);
    Rect box{};
    ItemHandle(kItemInfo, &box);
    EraseRect(&box);
    Rect icon{int16_t(box.top + 4), int16_t(box.left + 4), int16_t(box.top + 36), int16_t(box.left + 36)};
    PlotIconID(&icon, kAlignNone, kTransformNone, kFileIcon);
    FrameRect(&box);
    const RasterFormatState &s = d.state->info->state;
    Str255 size;
    // The data size is columns*rows*channels bytes, computed in 64 bits. For example, 400 by 200
    // with 3 channels is 240000.
    MetricBytesPString(int64_t(s.columns) * s.rows * s.channels, size);
    UseStyle(kStyleInfo);
    DrawLine(int16_t(box.left + 42), int16_t(box.top + 16), Fill(kFileNameStrings, 1, Text(d.state->info->fileSpec.name)));
    DrawLine(int16_t(box.left + 42), int16_t(box.top + 32), Fill(kFileNameStrings, 2, Text(size)));
    DrawLine(int16_t(box.left + 42), int16_t(box.top + 48),
             Fill(kFileNameStrings, 3, std::to_string(s.columns), std::to_string(s.rows)));
    // The selection, in file pixels.
    const Rect r = SelectionToFile(d.selection, d.preview, s.columns, s.rows);
    // w and h are in file pixels from SelectionToFile, and the byte count uses the same per-pixel
    // channel count as the file line.
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    MetricBytesPString(int64_t(w) * h * s.channels, size);
    UseStyle(kStyleSelection);
    DrawLine(int16_t(box.left + 42), int16_t(box.top + 72), Fill(kSelectionStrings, 1, Text(size)));
    DrawLine(int16_t(box.left + 42), int16_t(box.top + 88),
             Fill(kSelectionStrings, 2, std::to_string(w), std::to_string(h)));
    // Font, size and face are reset to 0 so later dialog drawing does not inherit the 'STYL'
    // settings.
    TextFont(0);
    TextSize(0);
    TextFace(0);
}

void ShowGridCounts()
{
    Str255 t;
    // Both counts use string 1 of kGridStrings. The checkbox is also synced to grid.on here.
    ToPascal(Fill(kGridStrings, 1, std::to_string(gD->grid.columns)), t);
    SetDialogItemText(ItemHandle(kItemColumns), t);
    ToPascal(Fill(kGridStrings, 1, std::to_string(gD->grid.rows)), t);
    SetDialogItemText(ItemHandle(kItemRows), t);
    SetCheckBoxState(gD->dialog, kItemGrid, gD->grid.on);
}

void Redraw()
{
    // Both items are repainted because the info text depends on the selection.
    DrawPreview(gD->dialog, kItemPreview);
    DrawInfo(gD->dialog, kItemInfo);
}

// --- Changes ---------------------------------------------------------------------

Point Centre(const Rect &r) { return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)}; }

// The grid came on or changed: the cell holding the old selection's centre.
void ToCellOfCentre()
{
    Dialog &d = *gD;
    // With no selection the preview's centre is used, so switching the grid on picks the middle
    // cell.
    d.selection = GridCell(d.preview, d.grid, Centre(Empty(d.selection) ? d.preview : d.selection));
}

void ChangeGrid(int16_t item)
{
    Grid &g = gD->grid;
    // The item decides which count to change and whether it steps up or down by one. A step
    // outside 1..50 is ignored.
    int16_t &count = item == kItemColumnsDown || item == kItemColumnsUp ? g.columns : g.rows;
    const int16_t next = int16_t(count + (item == kItemColumnsUp || item == kItemRowsUp ? 1 : -1));
    if (next < 1 || next > 50) return;
    count = next;
    // The grid switches itself off exactly at 1 by 1 and on otherwise, so changing a count also
    // turns it on. Example: with 1 column and 2 rows, pressing rows down gives 1 by 1, turns the
    // grid off and leaves the selection as it was.
    if (g.columns == 1 && g.rows == 1)
        g.on = false;
    else
        g.on = true;
    if (g.on) ToCellOfCentre();
    ShowGridCounts();
    Redraw();
}

bool SpaceHeld()
{
    KeyMap keys{};
    GetKeys(keys);
    // Reads the key map directly: the space bit is byte code>>3, bit code&7.
    return (keys[kSpaceKeyCode >> 3] >> (kSpaceKeyCode & 7)) & 1;
}

void TrackMouse(const EventRecord &event)
{
    Dialog &d = *gD;
    SetPort(d.dialog);
    Point start = event.where;
    GlobalToLocal(&start);
    // The drag moves the selection when space is held, or when command and option are held without
    // a grid. Otherwise it draws a new rect, or with the grid on it picks the cell under the
    // mouse.
    const bool move = SpaceHeld() || (!d.grid.on && (event.modifiers & cmdKey) && (event.modifiers & optionKey));
    const Rect origin = d.selection;
    if (CursHandle c = GetCursor(move ? kMoveCursor : kDrawCursor)) SetCursor(*c);
    auto apply = [&](Point p) {
        if (move) {
            // With no selection at mouse-down there is nothing to move.
            if (Empty(origin)) return;
            const int32_t w = origin.right - origin.left, h = origin.bottom - origin.top;
            // The size is kept and the top-left is clamped so the rect stays wholly inside. For
            // example, a 50-wide selection in a preview spanning 10 to 210 can start at most at
            // 160.
            const int32_t left = std::clamp<int32_t>(origin.left + p.h - start.h, d.preview.left, d.preview.right - w);
            const int32_t top = std::clamp<int32_t>(origin.top + p.v - start.v, d.preview.top, d.preview.bottom - h);
            d.selection = Rect{int16_t(top), int16_t(left), int16_t(top + h), int16_t(left + w)};
        } else if (d.grid.on) {
            d.selection = GridCell(d.preview, d.grid, p);
        } else {
            d.selection = DragRect(d.preview, start, p);
        }
        DrawPreview(d.dialog, kItemPreview);
    };
    // Applied once at the start point so a click without a drag already takes effect.
    apply(start);
    Point p = start;
    // Each mouse sample repaints only the preview; the info text is redrawn once, after release.
    while (StillDown()) {
        GetMouse(&p);
        apply(p);
    }
    // A plain click without a grid produces an empty drag rect, which is then taken as the whole
    // preview.
    if (!move && !d.grid.on && Empty(d.selection)) d.selection = d.preview;
    Redraw();
}

// Moves the selection by (dh, dv) cells or pixels while it stays inside.
void Nudge(int32_t dh, int32_t dv)
{
    Dialog &d = *gD;
    // With no selection the whole preview is the starting rect.
    Rect s = Empty(d.selection) ? d.preview : d.selection;
    if (d.grid.on) {
        // In grid mode the rect is snapped first. Each edge then maps to the index of the first
        // grid line at or past it, and both indices move by the same step.
        s = SnapToGrid(d.preview, d.grid, s);
        const int32_t pw = d.preview.right - d.preview.left, ph = d.preview.bottom - d.preview.top;
        auto shift = [](int32_t lo, int32_t extent, int32_t n, int16_t &a, int16_t &b, int32_t by) {
            int32_t i = 0, j = 0;
            while (i < n && GridLine(lo, extent, n, i) < a) ++i;
            while (j < n && GridLine(lo, extent, n, j) < b) ++j;
            if (i + by < 0 || j + by > n) return;
            a = int16_t(GridLine(lo, extent, n, i + by));
            b = int16_t(GridLine(lo, extent, n, j + by));
        };
        if (dh) shift(d.preview.left, pw, d.grid.columns, s.left, s.right, dh);
        if (dv) shift(d.preview.top, ph, d.grid.rows, s.top, s.bottom, dv);
    } else {
        // Without a grid, a step that would push any edge outside preview is refused as a whole
        // rather than clipped.
        if (s.left + dh < d.preview.left || s.right + dh > d.preview.right || s.top + dv < d.preview.top ||
            s.bottom + dv > d.preview.bottom)
            return;
        OffsetRect(&s, int16_t(dh), int16_t(dv));
    }
    d.selection = s;
}

// Keys the dialog takes for itself; false for the rest.
bool Key(char c)
{
    Dialog &d = *gD;
    switch (c) {
    case kLeftArrowCharCode: Nudge(-1, 0); break;
    case kRightArrowCharCode: Nudge(1, 0); break;
    case kUpArrowCharCode: Nudge(0, -1); break;
    case kDownArrowCharCode: Nudge(0, 1); break;
    // A and D both reset the selection to the whole preview.
    case 'A': case 'a': case 'D': case 'd': d.selection = d.preview; break;
    case 'F': case 'f':
        // When the grid mode does not fit the key, F, N and the inset keys still return true
        // without redrawing, so the filter reports them as handled.
        if (!d.grid.on) return true;
        d.selection = GridCell(d.preview, d.grid, Point{d.preview.top, d.preview.left});
        break;
    case 'N': case 'n':
        if (!d.grid.on) return true;
        d.selection = NextCell(d.preview, d.grid, Empty(d.selection) ? d.preview : d.selection);
        break;
    case '+': case '=': case '-': case '_': {
        if (d.grid.on) return true;
        // + and = grow the rect by a pixel on each side, and - and _ shrink it. The result is
        // clipped to preview, and a shrink down to nothing is ignored.
        const int16_t by = c == '+' || c == '=' ? -1 : 1;
        Rect s = Empty(d.selection) ? d.preview : d.selection;
        InsetRect(&s, by, by);
        s.left = std::max(s.left, d.preview.left);
        s.top = std::max(s.top, d.preview.top);
        s.right = std::min(s.right, d.preview.right);
        s.bottom = std::min(s.bottom, d.preview.bottom);
        if (Empty(s)) return true;
        d.selection = s;
        break;
    }
    // Starts the progressive preview over from the pattern and quick preview.
    case 'P': case 'p': RestartImagePreview(d.image); break;
    default: return false;
    }
    Redraw();
    return true;
}

void UpdateCursor()
{
    Dialog &d = *gD;
    SetPort(d.dialog);
    Point p{};
    GetMouse(&p);
    // Inside the preview the cursor is the draw cursor, or the move cursor while space is held;
    // elsewhere it is the arrow.
    if (PtInRect(p, &d.preview)) {
        if (CursHandle c = GetCursor(SpaceHeld() ? kMoveCursor : kDrawCursor)) SetCursor(*c);
    } else {
        SetArrowCursor();
    }
}

Boolean Filter(DialogPtr dialog, EventRecord *event, int16_t *item)
{
    // Idle events drive the progressive preview, clicks in the item are tracked here, and plain
    // keys go to Key. Handled events report kItemPreview, which the main loop simply passes over.
    Dialog &d = *gD;
    switch (event->what) {
    case nullEvent: {
        bool changed = false;
        ContinueImagePreview(d.image, &changed);
        // The preview is repainted only when a step actually drew new rows.
        if (changed) DrawPreview(dialog, kItemPreview);
        UpdateCursor();
        return false;
    }
    case mouseDown: {
        SetPort(dialog);
        Point p = event->where;
        GlobalToLocal(&p);
        // Clicks outside the preview item are left to normal dialog handling.
        if (!PtInRect(p, &d.item)) return false;
        TrackMouse(*event);
        *item = kItemPreview;
        return true;
    }
    case keyDown:
    case autoKey: {
        // Command-key combinations and return, enter and escape are passed on unhandled.
        if (event->modifiers & cmdKey) return false;
        const char c = char(event->message & charCodeMask);
        if (c == kReturnCharCode || c == kEnterCharCode || c == kEscapeCharCode) return false;
        if (!Key(c)) return false;
        *item = kItemPreview;
        return true;
    }
    default: return false;
    }
}

}  // namespace

OSErr AskForSelection(AcquireState &state)
{
    // Runs the dialog until OK or Cancel. It returns kCodeFailed when the dialog cannot be made
    // and kCodeCancelled on cancel; on OK it stores the selection in file pixels and keeps the
    // preview-space selection and grid as defaults.
    Handle tmpl = GetResource(FourCC("DLOG"), kSelectionDialog);
    if (!tmpl) return kCodeFailed;
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, state.record->hostSignature);
    // A behind value of -1 opens the dialog in front of all windows.
    DialogPtr dialog = GetNewDialog(kSelectionDialog, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return kCodeFailed;
    Dialog d;
    d.state = &state;
    d.dialog = dialog;
    // d lives in this stack frame, so gD must be cleared before returning, as done at the end.
    gD = &d;
    SetOutlineOKHook(dialog, kItemOutline);
    const RasterFormatState &s = state.info->state;
    ItemHandle(kItemPreview, &d.item);
    d.preview = PreviewBounds(d.item, s.columns, s.rows);
    // The preview and info items become user items drawn by the procs above. The info item is
    // disabled, so clicks on it produce no item.
    SetDialogItem(dialog, kItemPreview, userItem, reinterpret_cast<Handle>(&DrawPreview), &d.item);
    Rect infoBox{};
    ItemHandle(kItemInfo, &infoBox);
    SetDialogItem(dialog, kItemInfo, userItem + itemDisable, reinterpret_cast<Handle>(&DrawInfo), &infoBox);

    SetUpSelectionDefaults(state);
    if (state.haveDefaults) {
        d.grid = state.defaults.grid;
        const Rect &r = state.defaults.selection;
        // The saved grid is always reused. A saved selection that is empty or not wholly inside
        // this preview is dropped, leaving no selection.
        if (!Empty(r) && r.left >= d.preview.left && r.top >= d.preview.top && r.right <= d.preview.right &&
            r.bottom <= d.preview.bottom)
            d.selection = r;
    }
    // The result is not checked; without a world the preview stays blank and the dialog still
    // works.
    StartImagePreview(state.info, d.image, d.preview, state.record->pixelDisplayProc);
    ShowGridCounts();
    ShowWindow(dialog);

    int16_t item = 0;
    for (;;) {
        // Grid toggles and steppers are handled here; any other item, including kItemPreview, just
        // loops.
        MoveableModalDialog(dialog, state.record->eventProc, &Filter, &item);
        if (item == kItemOK || item == kItemCancel) break;
        if (item == kItemGrid) {
            d.grid.on = !d.grid.on;
            if (d.grid.on) ToCellOfCentre();
            ShowGridCounts();
            Redraw();
        } else if (item == kItemColumnsDown || item == kItemColumnsUp || item == kItemRowsDown || item == kItemRowsUp) {
            ChangeGrid(item);
        }
    }
    OSErr result = kCodeCancelled;
    if (item == kItemOK) {
        // Conversion uses the same preview rect the selection was made in.
        state.info->selection = SelectionToFile(d.selection, d.preview, s.columns, s.rows);
        state.defaults.selection = d.selection;
        state.defaults.grid = d.grid;
        result = noErr;
    }
    // Teardown runs in this order: defaults (told whether OK was pressed), the preview world, the
    // dialog, then clearing gD and resetting the cursor.
    TearDownSelectionDefaults(state, item == kItemOK);
    FinishImagePreview(d.image);
    DisposeDialog(dialog);
    gD = nullptr;
    SetArrowCursor();
    return result;
}

}  // namespace regionedit
