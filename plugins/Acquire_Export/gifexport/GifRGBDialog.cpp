// The RGB export dialog (palette kind, colour count, transparency colour,
// interlace, comment) and its view-only preview of the image as written.
#include <cstring>
#include <vector>

#include "GifDialogs.h"
#include "GifPalette.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace gifx {

namespace {

// Item numbers in the dialog's item list. They must match its order, and ClickInsideGroup relies
// on the group coming before the items it frames.
enum : int16_t {
    kItemLoad = 3, kItemColorBox = 4, kItemColorLabel = 5, kItemGroup = 7, kItemKind = 10, kItemCountLabel = 11,
    kItemCount = 13, kItemPresets = 14, kItemInterlace = 15, kItemComment = 16, kItemPreview = 17, kItemRemap = 18,
};

// Lives on GetRGB24Parameters' stack, and callbacks reach it through the window's refCon.
// exactCount of -1 means there is no exact palette. customItem means the presets menu has gained
// the custom entry and a separator at its top. loaded means the kind menu has gained the file
// entry.
struct RGBDialogState {
    GIF89RGBExport *exporter = nullptr;
    DialogPtr dialog = nullptr;
    bool transparency = false;
    bool comment = false;
    int32_t exactCount = -1;
    RGBColor colour{};
    bool loaded = false;
    FSSpec loadedFile{};
    OSType loadedType = 0;
    bool customItem = false;
    int32_t shownCount = 0;
    bool optionAtPress = false;  // Option held at the last press
};

// Returns null while the refCon is cleared during a preview. Every caller checks for that.
RGBDialogState *StateOf(DialogPtr dialog) { return reinterpret_cast<RGBDialogState *>(GetWRefCon(dialog)); }

void DrawColorBox(DialogPtr dialog, int16_t item)
{
    RGBDialogState *s = StateOf(dialog);
    if (!s) return;
    Rect r = ItemRect(dialog, item);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    FrameRect(&r);
    InsetRect(&r, 1, 1);
    // The box shows the colour only when it is enabled; otherwise it is blank inside its frame.
    if (IsDialogItemEnabled(dialog, item)) {
        RGBForeColor(&s->colour);
        PaintRect(&r);
    } else {
        EraseRect(&r);
    }
    RGBForeColor(&black);
}

// The label items are static texts: enabling them draws them normal,
// disabling them draws them dimmed.
void GrayText(DialogPtr dialog, int16_t item) { DisableDialogItem(dialog, item); }
void UnGrayText(DialogPtr dialog, int16_t item) { EnableDialogItem(dialog, item); }

// With transparency, one index is kept for the transparent colour, so at most 255 colours remain.
int32_t MaxCount(const RGBDialogState &s) { return s.transparency ? 255 : 256; }

void SetColorDepthText(RGBDialogState &s, int32_t count)
{
    DialogPtr d = s.dialog;
    // -1 means: take the count from the text field. Text that does not parse changes nothing.
    if (count == -1) {
        Str255 text;
        FetchText(d, kItemCount, text);
        int32_t n = 0;
        if (!StringToNumber(text, &n)) return;
        count = n;
    } else {
        StuffNumber(d, kItemCount, count);
    }
    MenuHandle menu = GetPopupItemMenuHandle(d, kItemPresets);
    if (!menu) return;
    // An out-of-range count leaves the presets popup with nothing selected.
    if (count < 2 || count > MaxCount(s)) {
        MySetPopUpMenuValue(d, kItemPresets, 0);
        return;
    }
    const int16_t items = CountMItems(menu);
    for (int16_t i = 1; i <= items; ++i) {
        // The custom entry and its separator are skipped, so only the real presets can match.
        if (s.customItem && i <= 2) continue;
        Str255 text;
        GetMenuItemText(menu, i, text);
        int32_t n = 0;
        if (StringToNumber(text, &n) && n == count) {
            MySetPopUpMenuValue(d, kItemPresets, i);
            return;
        }
    }
    if (!s.customItem) {
        static const uint8_t kPlaceholder[] = "\x09Safe Text";
        static const uint8_t kSeparator[] = "\x02(-";
        // Inserts the custom entry before the first preset and the separator after it, so the
        // presets move down by two. "(-" makes a disabled separator line.
        InsertMenuItem(menu, kPlaceholder, 0);
        InsertMenuItem(menu, kSeparator, 1);
        s.customItem = true;
    }
    Str255 text;
    NumberText(count, text);
    SetMenuItemText(menu, 1, text);
    MySetPopUpMenuValue(d, kItemPresets, 1);
    s.shownCount = count;
}

void EnableCount(RGBDialogState &s, bool enable)
{
    EnableDisableDialogItem(s.dialog, kItemCount, enable);
    EnableDisableDialogItem(s.dialog, kItemPresets, enable);
    EnableDisableDialogItem(s.dialog, kItemCountLabel, enable);
    // Selecting the text when the field is enabled lets typing replace the count at once.
    if (enable) SelectTextItem(s.dialog, kItemCount);
}

bool ExactImpossible(const RGBDialogState &s)
{
    // An exact palette cannot be offered with no exact count, or with transparency once the image
    // has 256 colours or more.
    return s.exactCount == -1 || (s.transparency && s.exactCount >= 256);
}

void RGBResetAll(RGBDialogState &s, bool enableRemap)
{
    DialogPtr d = s.dialog;
    // The preset item past the custom one and its separator.
    const int16_t shift = s.customItem ? 2 : 0;
    if (s.transparency) {
        DisablePopupMenuItem(d, kItemPresets, int16_t(7 + shift));
        UnGrayText(d, kItemColorLabel);
        EnableDialogItem(d, kItemColorBox);
    } else {
        DisableDialogItem(d, kItemColorBox);
        GrayText(d, kItemColorLabel);
        EnablePopupMenuItem(d, kItemPresets, int16_t(7 + shift));
    }
    if (ExactImpossible(s)) {
        DisablePopupMenuItem(d, kItemKind, 1);
        MySetPopUpMenuValue(d, kItemKind, 2);
        Str255 text;
        // The count string and the preset item share the index 6 or 7, so the field and the popup
        // agree.
        GetIndString(text, kCountStringsID, s.transparency ? 6 : 7);
        StuffText(d, kItemCount, text);
        MySetPopUpMenuValue(d, kItemPresets, int16_t((s.transparency ? 6 : 7) + shift));
        EnableCount(s, true);
    } else {
        MySetPopUpMenuValue(d, kItemKind, 1);
        SetColorDepthText(s, s.exactCount);
        EnableCount(s, false);
    }
    // Interlace always comes back on, and the comment box can only be ticked when there is comment
    // text.
    SetCheckBoxState(d, kItemInterlace, true);
    SetCheckBoxState(d, kItemComment, s.comment);
    EnableDisableDialogItem(d, kItemComment, s.comment);
    // GetRGB24Parameters replaces this colour after its first reset, but a reset with
    // Option-Cancel keeps it.
    s.colour = RGBColor{49344, 49344, 49344};
    InvalItem(d, kItemColorBox);
    EnableDisableDialogItem(d, kItemRemap, enableRemap);
    if (!enableRemap) SetCheckBoxState(d, kItemRemap, false);
}

// The group outline (item 7) comes before the check boxes it frames in the
// item list, so the Dialog Manager would find it first and swallow every
// click inside the group: such a click goes to the framed item under it.
bool ClickInsideGroup(DialogPtr dialog, const EventRecord &event, int16_t *itemHit)
{
    GrafPtr saved;
    GetPort(&saved);
    SetPort(dialog);
    Point local = event.where;
    GlobalToLocal(&local);
    bool handled = false;
    // FindDialogItem counts from zero, so adding 1 gives the item number.
    if (FindDialogItem(dialog, local) + 1 == kItemGroup) {
        const int16_t count = CountDITL(dialog);
        for (int16_t item = kItemGroup + 1; item <= count && !handled; ++item) {
            int16_t type;
            Handle h;
            Rect r;
            GetDialogItem(dialog, item, &type, &h, &r);
            if (!PtInRect(local, &r)) continue;
            handled = true;
            *itemHit = 0;
            // A disabled item swallows the click with no item hit.
            if (type & itemDisable) break;
            // A -1 action procedure lets TrackControl use the control's own action. Releasing
            // outside the control cancels the hit.
            if ((type & ctrlItem) && h &&
                !TrackControl(reinterpret_cast<ControlHandle>(h), local, reinterpret_cast<ControlActionProcPtr>(-1)))
                break;
            *itemHit = item;
        }
    }
    SetPort(saved);
    return handled;
}

Boolean RGBDialogFilter(DialogPtr dialog, EventRecord *event, int16_t *itemHit)
{
    if (event->what == mouseDown)
        if (RGBDialogState *s = StateOf(dialog))
            s->optionAtPress = (event->modifiers & optionKey) != 0 || IsThisKeyDown(kKeyOption);
    const bool enabled = IsDialogItemEnabled(dialog, kItemCount);
    // While the count field is disabled, clicks on it and typed keys are reported as hits on it,
    // so they never reach it. The loop then ignores the hit because the field is disabled. Return,
    // Enter, Escape and Command-period still pass through to the default and cancel buttons.
    if (!enabled) {
        if (event->what == mouseDown) {
            Point relative;
            Rect r;
            if (DialogItemPoint(dialog, event->where, relative, r) == kItemCount) {
                *itemHit = kItemCount;
                return true;
            }
        } else if (event->what == keyDown || event->what == autoKey) {
            const uint8_t c = uint8_t(event->message & 0xFF);
            const bool cmdPeriod = (event->modifiers & cmdKey) && c == '.';
            if (c != 13 && c != 3 && c != 27 && !cmdPeriod) {
                *itemHit = kItemCount;
                return true;
            }
        }
    }
    if (event->what == mouseDown && ClickInsideGroup(dialog, *event, itemHit)) return true;
    if (event->what == nullEvent) UpdateCancelTitle(dialog);
    return false;
}

// Reads the kind and count into the choices; false when the count is refused.
bool ReadChoices(RGBDialogState &s, GifExportChoices &c)
{
    DialogPtr d = s.dialog;
    const int16_t kind = GetPopUpMenuValue(d, kItemKind);
    int32_t count = 0;
    // The count must lie between 2 and MaxCount even for an exact palette. It is read from the
    // field, which shows the exact count in that case.
    if (!FetchNumber(d, kItemCount, 2, MaxCount(s), &count)) return false;
    c.colorCount = count;
    switch (kind) {
    // An exact palette always uses the counted exact colours, whatever the field says.
    case 1: c.paletteKind = PaletteKind::exact; c.colorCount = s.exactCount; break;
    case 2: c.paletteKind = PaletteKind::adaptive; break;
    case 3: c.paletteKind = PaletteKind::builtIn; break;
    default:
        c.paletteKind = PaletteKind::file;
        c.paletteFile = s.loadedFile;
        c.paletteType = s.loadedType;
        break;
    }
    // Remapping applies only to the built-in and file palettes, which are kinds 3 and above.
    const bool useLoaded = kind >= 3;
    c.remapLoaded = useLoaded && GetCheckBoxState(d, kItemRemap);
    c.interlace = GetCheckBoxState(d, kItemInterlace);
    c.includeComment = GetCheckBoxState(d, kItemComment);
    // The first field is 0, and each channel keeps the high byte of its 16-bit value.
    c.transparencyColor = RGBtuple{0, uint8_t(s.colour.red >> 8), uint8_t(s.colour.green >> 8), uint8_t(s.colour.blue >> 8)};
    return true;
}

void LoadPalette(RGBDialogState &s)
{
    FSSpec file{};
    OSType type = 0;
    StandardFileReply reply{};
    StandardGetFile(nullptr, -1, nullptr, &reply);
    if (!reply.sfGood) return;
    file = reply.sfFile;
    type = PaletteFileType(file);
    GIF89RGBExport &e = *s.exporter;
    // Loads into copies, so a failed load reports the error and leaves the exporter unchanged.
    RGBLookUpTable table = e.colorTable;
    int32_t count = e.colorCount;
    if (OSErr err = LoadColorTable(table, count, file, type)) {
        ReportLoadError(err);
        return;
    }
    e.colorTable = table;
    e.colorCount = count;
    e.loadedCount = count;
    DialogPtr d = s.dialog;
    MenuHandle menu = GetPopupItemMenuHandle(d, kItemKind);
    if (menu && !s.loaded) {
        static const uint8_t kSeparator[] = "\x02(-";
        static const uint8_t kPlaceholder[] = "\x09Safe Text";
        // On the first load only, a separator and a placeholder are added as items 4 and 5. Item 5
        // then takes the file's name on every load.
        InsertMenuItem(menu, kSeparator, 3);
        InsertMenuItem(menu, kPlaceholder, 4);
    }
    if (menu) SetMenuItemText(menu, 5, file.name);
    s.loaded = true;
    s.loadedFile = file;
    s.loadedType = type;
    MySetPopUpMenuValue(d, kItemKind, 5);
    EnableDialogItem(d, kItemRemap);
    EnableCount(s, true);
    InvalItem(d, kItemKind);
}

void ChooseKind(RGBDialogState &s, int16_t v)
{
    DialogPtr d = s.dialog;
    if (v == 1) {
        SetColorDepthText(s, s.exactCount);
        EnableCount(s, false);
    } else {
        // Choosing the file entry again reloads the remembered file. If that load fails, the
        // current table is kept without any message.
        if (v == 5 && s.loaded) {
            GIF89RGBExport &e = *s.exporter;
            RGBLookUpTable table = e.colorTable;
            int32_t count = e.colorCount;
            if (LoadColorTable(table, count, s.loadedFile, s.loadedType) == noErr) {
                e.colorTable = table;
                e.colorCount = count;
                // Every load sets the count the remap decision compares with.
                e.loadedCount = count;
            }
        }
        EnableCount(s, true);
    }
    EnableDisableDialogItem(d, kItemRemap, v >= 3);
    if (v < 3) SetCheckBoxState(d, kItemRemap, false);
}

// Lives on DoPreview's stack and is reached through the preview dialog's refCon. rebuild delays
// rebuilding the view buffer until the next draw after a pan, a zoom or a reset.
struct PreviewState {
    ViewGeometry view;
    std::vector<uint8_t> buffer;
    int32_t rowBytes = 0;
    const uint8_t *image = nullptr;
    RGBColor table[256];
    int32_t count = 0;
    bool rebuild = true;
    bool zoomIn = true;
    ToolType selectedTool = kHandTool;
    uint32_t lastClickTicks = 0;
};

void DrawPreviewView(DialogPtr dialog, int16_t)
{
    auto *p = reinterpret_cast<PreviewState *>(GetWRefCon(dialog));
    if (!p) return;
    if (p->rebuild) {
        p->rowBytes = MakePreviewBuffer(p->image, p->buffer.data(), p->view.columns, p->view);
        p->rebuild = false;
    }
    DrawViewBuffer(p->buffer.data(), p->rowBytes, p->view, p->table);
}

void DrawPreviewPalette(DialogPtr dialog, int16_t item)
{
    auto *p = reinterpret_cast<PreviewState *>(GetWRefCon(dialog));
    if (p) DrawPaletteGrid(ItemRect(dialog, item), p->table, p->count);
}

void DrawPreviewTool(DialogPtr dialog, int16_t item)
{
    auto *p = reinterpret_cast<PreviewState *>(GetWRefCon(dialog));
    if (!p) return;
    const int16_t cursor = item == 7 ? (p->zoomIn ? 2002 : 2003) : 2001;
    // The button is drawn pressed when its slot is the selected tool's slot.
    DrawToolButton(ItemRect(dialog, item), cursor, ToolTypeToToolSlot(p->selectedTool, true) == item);
}

Boolean PreviewDialogFilter(DialogPtr dialog, EventRecord *event, int16_t *itemHit)
{
    auto *p = reinterpret_cast<PreviewState *>(GetWRefCon(dialog));
    if (!p || event->what != mouseDown) return false;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(dialog);
    Point relative;
    Rect r;
    const int16_t item = DialogItemPoint(dialog, event->where, relative, r);
    Boolean handled = false;
    if (item == 2) {
        const ToolType tool = ActiveToolFor(p->selectedTool, CurrentToolKeys());
        Point start = event->where;
        GlobalToLocal(&start);
        Point last = start;
        while (StillDown()) GetMouse(&last);
        GetMouse(&last);
        if (tool == kHandTool) {
            // The drag is converted to image pixels. For example, a 30-pixel drag at reduction 2
            // and magnification 1 moves by 60 image pixels. The centre moves against the drag, so
            // the image follows the mouse.
            const int32_t dv = (last.v - start.v) * p->view.reduction / p->view.magnification;
            const int32_t dh = (last.h - start.h) * p->view.reduction / p->view.magnification;
            const Point c{int16_t((p->view.imageRect.top + p->view.imageRect.bottom) / 2 - dv),
                          int16_t((p->view.imageRect.left + p->view.imageRect.right) / 2 - dh)};
            CalculateViewRects(p->view.imageRect, p->view.viewRect, p->view.box, p->view.reduction,
                               p->view.magnification, p->view.rows, p->view.columns, &c);
        } else if (PtInRect(last, &r) && ZoomStep(p->view, tool == kZoomInTool, false)) {
            const Point c{int16_t((last.v - r.top) * p->view.reduction / p->view.magnification + p->view.imageRect.top),
                          int16_t((last.h - r.left) * p->view.reduction / p->view.magnification + p->view.imageRect.left)};
            CalculateViewRects(p->view.imageRect, p->view.viewRect, p->view.box, p->view.reduction,
                               p->view.magnification, p->view.rows, p->view.columns, &c);
            SetZoomFactor(dialog, p->view.magnification, p->view.reduction, 3);
        }
        p->rebuild = true;
        InvalItem(dialog, 2);
        *itemHit = 2;
        handled = true;
    } else if (item == 6 || item == 7) {
        while (StillDown()) {}
        const uint32_t now = TickCount();
        // One tick stamp is shared by both buttons, so a quick click on one and then the other
        // also counts as a double-click.
        const bool doubleClick = now - p->lastClickTicks <= GetDblTime();
        p->lastClickTicks = now;
        if (item == 7) {
            if (IsThisKeyDown(kKeyOption)) p->zoomIn = !p->zoomIn;
            p->selectedTool = p->zoomIn ? kZoomInTool : kZoomOutTool;
        } else {
            p->selectedTool = kHandTool;
        }
        if (doubleClick) {
            p->view.magnification = 1;
            // Double-clicking the zoom button returns to 1:1. Double-clicking the hand button
            // shows the whole image at its largest reduction.
            p->view.reduction = item == 7 ? 1 : p->view.maxReduction;
            CalculateViewRects(p->view.imageRect, p->view.viewRect, p->view.box, p->view.reduction, 1, p->view.rows,
                               p->view.columns, nullptr);
            SetZoomFactor(dialog, 1, p->view.reduction, 3);
            p->rebuild = true;
            InvalItem(dialog, 2);
        }
        InvalItem(dialog, 6);
        InvalItem(dialog, 7);
        *itemHit = item;
        handled = true;
    }
    SetPort(saved);
    return handled;
}

}  // namespace

// The watch while the palette is built or the picker comes up.
void ShowWatch()
{
    if (CursHandle watch = GetCursor(watchCursor)) SetCursor(*watch);
}

int16_t DoPreview(GIF89RGBExport &e, bool useExact, bool useLoaded)
{
    // If building the palette or the GIF buffer fails, the function returns 0 and no dialog is
    // shown. A missing resource or dialog returns -1.
    e.useExact = useExact;
    if (e.SetupPalette(useExact, useLoaded) != noErr || e.MakeGIFBuffer() != noErr) return 0;
    Handle dlog = GetResource(FourCC("DLOG"), kPreviewDialogID);
    if (!dlog) return -1;
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, 0);
    DialogPtr dialog = GetNewDialog(kPreviewDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return -1;
    SetDialogDefaultItem(dialog, 1);
    // Item 1 is both the default and the cancel item, and the loop runs until it is hit.
    SetDialogCancelItem(dialog, 1);
    PreviewState p;
    InitViewGeometry(p.view, ItemRect(dialog, 2), int16_t(e.exportRecord->imageHeight),
                     int16_t(e.exportRecord->imageWidth));
    p.buffer.assign(size_t(PreviewBufferBytes(p.view.box)) + 16 * 16 * 4, 0);
    p.image = e.gifBuffer;
    p.count = e.colorCount;
    // Widens the 8-bit table to 16 bits by multiplying by 257. Entries past the count are copied
    // too.
    for (int i = 0; i < 256; ++i)
        p.table[i] = RGBColor{uint16_t(e.colorTable.red[i] * 257), uint16_t(e.colorTable.green[i] * 257),
                              uint16_t(e.colorTable.blue[i] * 257)};
    SetWRefCon(dialog, reinterpret_cast<intptr_t>(&p));
    SetZoomFactor(dialog, 1, 1, 3);
    SetUserItemProc(dialog, 2, DrawPreviewView);
    SetUserItemProc(dialog, 4, DrawPreviewPalette);
    SetUserItemProc(dialog, 6, DrawPreviewTool);
    SetUserItemProc(dialog, 7, DrawPreviewTool);
    ShowWindow(dialog);
    int16_t item = 0;
    do {
        MoveableModalDialog(dialog, e.exportRecord->eventProc, PreviewDialogFilter, &item);
    } while (item != 1);
    DisposeDialog(dialog);
    return 0;
}

int16_t GetRGB24Parameters(GIF89RGBExport &e, GifExportChoices &choices, int32_t exactCount)
{
    ExportRecord *r = e.exportRecord;
    RGBDialogState s;
    s.exporter = &e;
    s.transparency = r->hasTransparency != 0;
    s.comment = e.commentText != nullptr;
    s.exactCount = exactCount;
    Handle ictb = GetResource(FourCC("ictb"), kRGBDialogID);
    // Without transparency, four bytes at offset 4 of the dialog's colour resource are
    // overwritten. This happens before GetNewDialog reads that resource.
    if (!s.transparency && ictb && GetHandleSize(ictb) >= 8) {
        const uint8_t word[4] = {0x00, 0x08, 0x00, 0x40};
        std::memcpy(*ictb + 4, word, 4);
    }
    Handle dlog = GetResource(FourCC("DLOG"), kRGBDialogID);
    if (!dlog) return -1;
    // The dialog resource stays in memory while the dialog is up, and becomes purgeable again on
    // every exit.
    HNoPurge(dlog);
    CenterDialog(dlog);
    SetUpMoveableModal(dlog, 0);
    DialogPtr dialog = GetNewDialog(kRGBDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        HPurge(dlog);
        return -1;
    }
    s.dialog = dialog;
    SetWRefCon(dialog, reinterpret_cast<intptr_t>(&s));
    SetDialogDefaultItem(dialog, 1);
    SetDialogCancelItem(dialog, 2);
    SetUserItemProc(dialog, kItemColorBox, DrawColorBox);
    SetOutlineGroup(dialog, kItemGroup);
    RGBResetAll(s, false);
    // The exporter's own colour starts the working colour.
    s.colour = RGBColor{uint16_t(e.transparencyColor.red * 257), uint16_t(e.transparencyColor.green * 257),
                        uint16_t(e.transparencyColor.blue * 257)};
    ShowWindow(dialog);

    int16_t result = 1, item = 0;
    // result 1 keeps the loop going. OK ends it with 0, and Cancel with -128.
    while (result == 1) {
        MoveableModalDialog(dialog, r->eventProc, RGBDialogFilter, &item);
        switch (item) {
        case 1:
        case kItemPreview: {
            GifExportChoices c = choices;
            // A count that is refused leaves both the choices and the dialog as they are.
            if (!ReadChoices(s, c)) break;
            if (item == 1) {
                choices = c;
                result = 0;
                break;
            }
            // The preview builds the palette as the export would; the
            // table goes back as it was afterwards.
            const RGBLookUpTable savedTable = e.colorTable;
            const int32_t savedCount = e.colorCount;
            const bool useExact = c.paletteKind == PaletteKind::exact;
            const bool useLoaded = c.paletteKind == PaletteKind::builtIn || c.paletteKind == PaletteKind::file;
            if (c.paletteKind == PaletteKind::builtIn) e.LoadChosenPalette(c);
            // An exact palette uses the exact count; every other kind uses the count read from the
            // field.
            e.colorCount = useExact ? s.exactCount : (useLoaded && c.paletteKind == PaletteKind::file ? e.colorCount : c.colorCount);
            if (useLoaded) e.colorCount = c.colorCount;
            e.remapLoaded = c.remapLoaded;
            e.transparencyColor = c.transparencyColor;
            e.transparentIndex = -1;
            ShowWatch();
            // Clearing the refCon makes DrawColorBox and the filter find no state while the
            // preview runs. The refCon is restored afterwards.
            SetWRefCon(dialog, 0);
            DoPreview(e, useExact, useLoaded);
            SetWRefCon(dialog, reinterpret_cast<intptr_t>(&s));
            // Only the table and the count are restored. useExact, remapLoaded, the transparency
            // colour and the index keep the preview's values.
            e.colorTable = savedTable;
            e.colorCount = savedCount;
            break;
        }
        case 2:
            // Option held at the press or now turns Cancel into a reset of the dialog.
            if (s.optionAtPress || IsThisKeyDown(kKeyOption)) {
                s.optionAtPress = false;
                RGBResetAll(s, false);
            }
            else result = -128;
            break;
        case kItemLoad: LoadPalette(s); break;
        case kItemColorBox: {
            Str255 prompt;
            GetIndString(prompt, kStringsID, kPickerPromptIndex);
            ShowWatch();
            // The picker reads the colour and writes the new one back into the same variable.
            LGGetColor(r->colorPickerProc, Point{0, 0}, prompt, s.colour, s.colour);
            InitCursor();
            InvalItem(dialog, kItemColorBox);
            break;
        }
        case kItemKind: ChooseKind(s, GetPopUpMenuValue(dialog, kItemKind)); break;
        case kItemCountLabel: SelectTextItem(dialog, kItemCount); break;
        case kItemCount:
            if (IsDialogItemEnabled(dialog, kItemCount)) SetColorDepthText(s, -1);
            break;
        case kItemPresets: {
            MenuHandle menu = GetPopupItemMenuHandle(dialog, kItemPresets);
            Str255 text;
            if (menu) {
                // Copies the chosen preset's text into the count field.
                GetMenuItemText(menu, GetPopUpMenuValue(dialog, kItemPresets), text);
                StuffText(dialog, kItemCount, text);
                SelectTextItem(dialog, kItemCount);
            }
            break;
        }
        case kItemInterlace:
        case kItemComment:
        case kItemRemap: SetCheckBoxState(dialog, item, !GetCheckBoxState(dialog, item)); break;
        default: break;
        }
    }
    DisposeDialog(dialog);
    HPurge(dlog);
    return result;
}

int16_t GIF89RGBExport::RunDialog(GifExportChoices &choices)
{
    // Passes the exact list's count, which is 257 when the image has too many colours.
    return GetRGB24Parameters(*this, choices, exactInfo.count);
}

}  // namespace gifx
