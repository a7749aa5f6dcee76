// regionedit: acquire a rectangle of a raster file too large to edit whole
// as an ordinary document tagged with where it came from, and export the
// edited document back over the same rectangle of the same file, in place.
//
// The acquire half asks for the file, shows a preview in which the user
// picks the rectangle, and delivers its pixels; the new document carries a
// "part" resource (the source tag). The export half reads the tag, reopens
// the file, checks that document and file still fit together, and only then
// writes the rectangle's bytes band by band, flushing the file at the end.
// A failure, an abort or a killed process leaves every byte outside the
// rectangle as it was and the document still marked changed, so exporting
// it again completes the write: the document is the repair copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RasterFormats.h"
#include "protocol/AcquireExport.h"

#include "ridedu/quickdraw/QuickDraw.h"

namespace regionedit {

// Resource ids.
constexpr int16_t kAboutDialog = 16000, kSelectionDialog = 16001, kExportFileDialog = 16002,
                  kOpenFileDialog = 16005, kResultAlert = 16100;
constexpr int16_t kFileNameStrings = 16000, kMetricStrings = 16001, kSelectionStrings = 16002,
                  kGridStrings = 16003, kNameStrings = 16004, kMessageStrings = 16005;
constexpr int16_t kDrawCursor = 16000, kMoveCursor = 16001, kPreviewPattern = 16000, kFileIcon = 16000,
                  kPrefsFileResource = 16000;
constexpr int16_t kStyleInfo = 16000, kStyleSelection = 16001, kStyleGrid = 16002;

// Selection dialog items.
enum : int16_t {
    kItemOK = 1,
    kItemCancel = 2,
    kItemOutline = 3,
    kItemPreview = 4,
    kItemInfo = 5,
    kItemGrid = 7,
    kItemColumnsDown = 8,
    kItemColumnsUp = 9,
    kItemColumns = 10,
    kItemRowsDown = 11,
    kItemRowsUp = 12,
    kItemRows = 13,
};

// Result codes of this module (shown by its own alert, then handed to the
// host as they are).
enum : int16_t {
    kCodeModeBitmap = 100,  // 100..108: modes that cannot be acquired
    kCodeTooFewChannels = 108,
    kCodeSizeDiffers = 109,
    kCodeChannelsDiffer = 110,
    kCodeFileGrey = 111,
    kCodeBits = 114,
    kCodeCompressed = 115,
    kCodePlanarTIFF = 116,
    kCodePredictor = 117,
    kCodeFillOrder = 118,
    kCodeTiled = 119,
    kCodeNoTag = 120,
    kCodeBadTag = 121,
    kCodeTIFFLayout = 122,
    kCodeFileResized = 123,
    kCodeFileRGB = 124,
    kCodeFileCMYK = 125,
    kCodeFileLab = 126,
    kCodeFileBits = 127,
    kCodeCompressedExport = 128,
    kCodeFileModeUnwritable = 129,
    kCodeNeitherMode = 130,
    kCodeReadOnlyWarning = 131,
    kCodeFileLocked = 132,
    kCodeWrongPick = 133,
    kCodeFolderLocked = 134,
    kCodeCancelled = 996,
    kCodeFailed = 999,
};

// --- The source tag ---------------------------------------------------------

constexpr OSType kTagType = FourCC("part");
constexpr int32_t kTagVersion = 5;
constexpr size_t kTagBytes = 92;

struct SourceTag {
    RasterFileSpec fileSpec;
    Rect rect;  // file pixels
    int32_t columns = 0, rows = 0;
};
std::vector<uint8_t> TagToBytes(const SourceTag &tag);
// 121 for a record that is not a version-5 tag of 92 bytes, or whose name
// is longer than 63 characters, or whose rectangle is empty or leaves the
// remembered columns and rows; 0 otherwise.
OSErr TagFromBytes(const uint8_t *bytes, size_t size, SourceTag &tag);

// --- Arithmetic of the dialogs and bands -------------------------------------

// truncate(x / a * b + 0.5) in single precision; 0 for a below 1.
int32_t LinearMap(int32_t a, int32_t b, int32_t x);
// Where a columns x rows image is previewed inside `item`: 1:1 when it fits,
// else scaled to the item's width (landscape) or height, centred, each side
// at least one pixel.
Rect PreviewBounds(const Rect &item, int32_t columns, int32_t rows);
// The selection (preview coordinates) mapped to file pixels; the whole file
// for an empty selection.
Rect SelectionToFile(const Rect &selection, const Rect &preview, int32_t columns, int32_t rows);
// "^1 K" or "^1 M" from string list 16001.
void MetricBytesPString(int64_t bytes, Str255 out);
// The document name from the template (^1 file name, ^2 left, ^3 top,
// ^4 right, ^5 bottom) at most 31 characters, shortened with the ellipsis.
void BuildDocumentName(ConstStr255Param templ, ConstStr255Param ellipsis, ConstStr255Param fileName,
                       const Rect &rect, Str255 out);
// A resolution in pixels per inch as Fixed: saturated, 72 when not finite
// or not above 0.
Fixed ResolutionToFixed(float ppi);
// Rows of one export band: budget / bytes per row, at least 1.
int32_t BandRows(int64_t budget, int64_t rowBytes);
// The export's memory budget: min(offered, width x height x planes) in 64
// bits, at least one row of all planes, clamped to 32 bits.
int32_t ExportBudget(int32_t offered, int32_t width, int32_t height, int32_t planes);

// --- Grid geometry (preview coordinates) --------------------------------------

struct Grid {
    bool on = false;
    int16_t columns = 3, rows = 3;
};
// Line i (0..n) of n across [lo, lo + extent).
int32_t GridLine(int32_t lo, int32_t extent, int32_t n, int32_t i);
// The cell holding the point (clamped into the preview).
Rect GridCell(const Rect &preview, const Grid &grid, Point p);
// Both corners moved to their nearest grid lines (ties to the lower line).
Rect SnapToGrid(const Rect &preview, const Grid &grid, const Rect &r);
// The cell right of the one at the selection's top-left, wrapping to the
// next row and from the last cell to the first.
Rect NextCell(const Rect &preview, const Grid &grid, const Rect &selection);
// The drag from a to b, normalised and clamped to the preview.
Rect DragRect(const Rect &preview, Point a, Point b);

// --- Preferences --------------------------------------------------------------

constexpr int32_t kPrefsVersion = 2;
constexpr size_t kPrefsRecordBytes = 96;
struct SelectionDefaults {
    RasterFileSpec fileSpec;
    int32_t columns = 0, rows = 0;
    Rect selection{};  // preview coordinates
    Grid grid;
};
std::vector<uint8_t> DefaultsToBytes(const SelectionDefaults &d);
// False for a record whose name is longer than 63 characters.
bool DefaultsFromBytes(const uint8_t *bytes, SelectionDefaults &d);
// Records of a preferences file's bytes (version 2): the read stops at a
// partial record or a name above 63 characters. False for another version.
bool ParseDefaults(const std::vector<uint8_t> &file, std::vector<SelectionDefaults> &records);
bool SameKey(const SelectionDefaults &a, const SelectionDefaults &b);

// --- Module state ---------------------------------------------------------------

struct AcquireState {
    AcquireRecord *record = nullptr;
    RasterFileInfo *info = nullptr;
    bool firstContinue = false;
    bool tagOnFinish = false;
    BufferID buffer = nullptr;
    uint8_t *bufferAddress = nullptr;
    int32_t bufferRows = 0;
    int32_t bufferRowBytes = 0;
    int16_t currentRow = 0;
    int16_t currentPlane = 0;
    int32_t done = 0, total = 0;
    // The selection dialog's remembered state (while it runs).
    SelectionDefaults defaults;
    bool haveDefaults = false;
};

struct ExportState {
    ExportRecord *record = nullptr;
    RasterFileInfo *info = nullptr;
    bool clearChangedOnFinish = false;
    bool picked = false;   // the user pointed at the file in this export
    bool written = false;  // every band written and flushed
    int16_t currentRow = 0;
    int16_t currentPlane = 0;
    int16_t bandRows = 0;
    int32_t done = 0, total = 0;
    Str255 argument0{}, argument1{};
};

// --- Pieces the entries share ---------------------------------------------------

// The host's abort and progress routines, for either record.
template <class Record> bool Aborted(const Record *r) { return r->abortProc && r->abortProc(); }
template <class Record> void Progress(const Record *r, int32_t done, int32_t total)
{
    if (r->progressProc) r->progressProc(done, total);
}
// 1 (the user has been told) when a host routine table is missing or the
// format layer cannot be set up; 0 otherwise.
OSErr PrepareHostAndFormats(const BufferProcs *buffers, const ResourceProcs *resources);
// Length-prefixed text to and from std::string (cut at 255 bytes), and
// "^d" placeholders (digits first .. first + count - 1) replaced by values.
std::string FromPascal(ConstStr255Param s);
void ToPascal(const std::string &s, Str255 out);
std::string Substitute(const std::string &templ, const std::string *values, int count, int first);

// Shows the alert for a code (nothing for 0 and 996); the export form puts
// its two arguments into the message.
void ReportResult(OSErr code);
void ExportReportResult(OSErr code, ConstStr255Param argument0, ConstStr255Param argument1);
// The message string number of list 16005 for a code.
int16_t MessageIndex(OSErr code, bool exporting);

// 0 when the file can be written; -45 when the file is locked, -46 when its
// volume or folder is; another error when it cannot be looked at.
OSErr FileWriteState(const RasterFileSpec &fileSpec);
OSErr TagTheDocument(ResourceProcs *procs, const RasterFileInfo &info);
void NameTheDocument(const RasterFileInfo &info, Str255 out);
// The file dialogs: 0 with the file in info->fileSpec, or 996 for a cancel.
OSErr AskForFile(RasterFileInfo *info);
OSErr ExportAskForFile(RasterFileInfo *info, int16_t kind);

// The selection dialog: 0 with info->selection set, 996 for Cancel.
OSErr AskForSelection(AcquireState &state);

// Preferences: load the record for the state's file, and store it.
void SetUpSelectionDefaults(AcquireState &state);
void TearDownSelectionDefaults(AcquireState &state, bool save);

// The preview's off-screen picture and its progress.
struct ImagePreview {
    RasterFileInfo *info = nullptr;
    GWorldPtr world = nullptr;
    Rect bounds{};  // in the dialog
    int32_t nextRow = 0;
    PixelDisplayProc display = nullptr;
    std::vector<uint8_t> fileRow, rows;
};
OSErr StartImagePreview(RasterFileInfo *info, ImagePreview &preview, const Rect &bounds, PixelDisplayProc display);
// Up to 5 more rows; changed is set when something was drawn. False when
// the preview is complete.
bool ContinueImagePreview(ImagePreview &preview, bool *changed);
// Back to the quick preview or pattern; the rows are read again.
void RestartImagePreview(ImagePreview &preview);
void FinishImagePreview(ImagePreview &preview);

}  // namespace regionedit
