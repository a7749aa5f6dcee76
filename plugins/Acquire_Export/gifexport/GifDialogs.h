// The option dialogs of the GIF89a export: the indexed dialog with its
// image view and palette grid, the RGB dialog and its preview, and the view,
// zoom, tool and colour-picking machinery they share.
#pragma once

#include <cstdint>

#include "GifExport.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace gifx {

// Resources of the dialogs.
constexpr int16_t kRGBDialogID = 16000;
constexpr int16_t kIndexedDialogID = 16001;
constexpr int16_t kPreviewDialogID = 16002;
constexpr int16_t kCountStringsID = 16000;   // 'STR#': 6 and 7 counts when exact colours are impossible
constexpr int16_t kCancelTitlesID = 16001;   // 'STR#': 5 Cancel, 6 Reset (Option held)
constexpr int16_t kPickerPromptIndex = 4;    // in 'STR#' 16002

// Keys read from the keyboard map.
constexpr uint8_t kKeySpace = 0x31, kKeyCommand = 0x37, kKeyShift = 0x38, kKeyOption = 0x3A;
bool IsThisKeyDown(uint8_t keyCode);

enum ToolType : int16_t {
    kHandTool = 0,
    kEyedropperTool = 1,
    kZoomInTool = 2,
    kZoomOutTool = 3,
    kAddTool = 4,
    kRemoveTool = 5,
};

// The keys that change the tool a click in the view uses.
struct ToolKeys {
    bool space = false, command = false, shift = false, option = false;
};
ToolKeys CurrentToolKeys();
// The tool a click in the view uses while `selected` is the chosen tool.
ToolType ActiveToolFor(ToolType selected, const ToolKeys &keys);
// Cursor per tool; 0 for a value without one (the cursor stays as it is).
int16_t GetToolCursorID(int16_t tool);
// The tool button that shows `tool`: indexed dialog 9-11, preview 6-7.
int16_t ToolTypeToToolSlot(int16_t tool, bool preview);
// The cursor over the palette grid for these keys; 0 leaves it.
int16_t GridCursorFor(ToolType selected, const ToolKeys &keys);

// The view: which part of the image (in image pixels) is shown, and where
// in the dialog it is drawn.
struct ViewGeometry {
    int16_t rows = 0, columns = 0;   // image size
    int32_t magnification = 1;       // 1 ... 16
    int32_t reduction = 1;           // 1 ... maxReduction
    int32_t maxReduction = 1;
    Rect imageRect{};
    Rect viewRect{};
    Rect box{};                      // the view item's rectangle
};
// Sets up the view for an item rectangle: maxReduction, the first imageRect
// (the whole image, or its top-left 16 boxes when it is larger) and 1:1.
void InitViewGeometry(ViewGeometry &g, const Rect &box, int16_t rows, int16_t columns);
// Recomputes imageRect and viewRect about `centre` (image v, h), or about
// the centre of the current imageRect when null.
void CalculateViewRects(Rect &imageRect, Rect &viewRect, const Rect &box, int32_t reduction, int32_t magnification,
                        int16_t rows, int16_t columns, const Point *centre);
// One zoom step in or out (single steps, or powers of two); false when the
// zoom is already at its limit.
bool ZoomStep(ViewGeometry &g, bool zoomIn, bool powersOfTwo);
// A number as decimal text.
void NumberText(int32_t n, Str255 text);
// Sets ^0 and ^1 to the magnification and reduction and redraws the text.
void SetZoomFactor(DialogPtr dialog, int32_t magnification, int32_t reduction, int16_t item);
// Copies imageRect of `source` into `destination`, scaled; returns the
// destination's row bytes.
int32_t MakePreviewBuffer(const uint8_t *source, uint8_t *destination, int32_t sourceRowBytes,
                          const ViewGeometry &g);
// The bytes a preview buffer of a view box needs.
int32_t PreviewBufferBytes(const Rect &box);
// Draws the preview buffer into viewRect through the colour table, frames
// the box.
void DrawViewBuffer(const uint8_t *buffer, int32_t rowBytes, const ViewGeometry &g, const RGBColor table[256]);
// Draws the tool button for `tool` (hand, zoom or eyedropper icon), framed
// and inverted when selected.
void DrawToolButton(const Rect &r, int16_t cursorID, bool selected);
// Palette grid: 32 cells of 11 x 11 pixels per row.
void DrawPaletteGrid(const Rect &r, const RGBColor table[256], int32_t count);
// The frame of an unmarked cell (a marked one is framed in black).
constexpr RGBColor kGridCellFrame{0x8080, 0x8080, 0x8080};
Rect GridCellRect(const Rect &grid, int32_t entry);

// Asks for a colour: the host's colour procedure when there is one (the
// host's picker answers in 8-bit components), else the Toolbox picker.
// True when a colour was chosen (in `out`); `out` is left alone otherwise.
bool LGGetColor(ColorPickerProc proc, Point where, ConstStr255Param prompt, const RGBColor &in, RGBColor &out);
// Fills the request from a 16-bit colour.
void FillPickerRequest(ColorPickerRequest &request, const RGBColor &colour, ConstStr255Param prompt);

// The Cancel button's title follows the Option key.
void UpdateCancelTitle(DialogPtr dialog);
// Sets the cursor by id (nothing for 0); true when it changed.
bool SetToolCursor(int16_t id);

// Dialog utilities.
ControlHandle ItemToControl(DialogPtr dialog, int16_t item);
void EnableDialogItem(DialogPtr dialog, int16_t item);
void DisableDialogItem(DialogPtr dialog, int16_t item);
void EnableDisableDialogItem(DialogPtr dialog, int16_t item, bool enable);
bool IsDialogItemEnabled(DialogPtr dialog, int16_t item);
int16_t GetItemValue(DialogPtr dialog, int16_t item);
void SetItemValue(DialogPtr dialog, int16_t item, int16_t value);
void SetItemHilite(DialogPtr dialog, int16_t item, int16_t hilite);
MenuHandle GetPopupItemMenuHandle(DialogPtr dialog, int16_t item);
void EnablePopupMenuItem(DialogPtr dialog, int16_t item, int16_t menuItem);
void DisablePopupMenuItem(DialogPtr dialog, int16_t item, int16_t menuItem);
void MySetPopUpMenuValue(DialogPtr dialog, int16_t item, int16_t value);
// The item under a global point (0 for none), the point made relative to
// the item, and the item's rectangle.
int16_t DialogItemPoint(DialogPtr dialog, Point global, Point &relative, Rect &itemRect);
Rect ItemRect(DialogPtr dialog, int16_t item);
void SetUserItemProc(DialogPtr dialog, int16_t item, UserItemProcPtr proc);

// The dialogs. Each returns 0 (choices filled), -128 (cancelled) or -1
// (the dialog resource is missing).
int16_t GetIndexedParameters(GIF89IndexedExport &exporter, GifExportChoices &choices);
int16_t GetRGB24Parameters(GIF89RGBExport &exporter, GifExportChoices &choices, int32_t exactCount);

}  // namespace gifx
