// What both halves of regionedit share: the source tag, the arithmetic of
// the preview, grid and bands, document names, messages, and the checks and
// dialogs around the source file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "RegionEdit.h"
#include "protocol/Endian.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

namespace regionedit {

namespace {

// These read and write big-endian values. The writers store the low 16 or 32 bits of v.
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put16(uint8_t *p, int32_t v)
{
    p[0] = uint8_t(uint32_t(v) >> 8);
    p[1] = uint8_t(v);
}
void Put32(uint8_t *p, int32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (24 - 8 * i));
}

std::string Text(ConstStr255Param s) { return FromPascal(s); }

}  // namespace

// The length byte gives the count, so no terminator is needed.
std::string FromPascal(ConstStr255Param s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

void ToPascal(const std::string &s, Str255 out)
{
    // Longer strings are cut to 255 characters.
    const size_t n = std::min<size_t>(s.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, s.data(), n);
}

std::string Substitute(const std::string &templ, const std::string *values, int count, int first)
{
    std::string out;
    for (size_t i = 0; i < templ.size(); ++i) {
        // Only "^" followed by one digit in [first, first+count) is replaced. With first 1 and
        // count 5, "^1 (^2)" takes values[0] and values[1], while "^9", or "^" at the end, stays
        // as text.
        if (templ[i] == '^' && i + 1 < templ.size()) {
            const int d = templ[i + 1] - '0';
            if (d >= first && d < first + count) {
                out += values[d - first];
                ++i;
                continue;
            }
        }
        out += templ[i];
    }
    return out;
}

namespace {

// The first `length` characters of s with its last ones replaced by the
// ellipsis (s as it is when it already fits).
std::string Shorten(const std::string &s, size_t length, const std::string &ellipsis)
{
    // For example, "Landscape" shortened to 6 with a one-character ellipsis keeps "Lands" plus the
    // ellipsis.
    if (s.size() <= length) return s;
    if (ellipsis.size() >= length) return ellipsis.substr(0, length);
    return s.substr(0, length - ellipsis.size()) + ellipsis;
}

}  // namespace

// --- The source tag ---------------------------------------------------------

std::vector<uint8_t> TagToBytes(const SourceTag &tag)
{
    // Byte layout: version at 0, file spec at 4 to 75, rectangle at 76 to 83 (top, left, bottom,
    // right), columns at 84 and rows at 88. Any remaining bytes stay zero.
    std::vector<uint8_t> b(kTagBytes, 0);
    Put32(&b[0], kTagVersion);
    SpecToBytes(tag.fileSpec, &b[4]);
    Put16(&b[76], tag.rect.top);
    Put16(&b[78], tag.rect.left);
    Put16(&b[80], tag.rect.bottom);
    Put16(&b[82], tag.rect.right);
    Put32(&b[84], tag.columns);
    Put32(&b[88], tag.rows);
    return b;
}

OSErr TagFromBytes(const uint8_t *bytes, size_t size, SourceTag &tag)
{
    // A buffer that is too short or carries another version is refused.
    if (!bytes || size < kTagBytes || int32_t(Get32(bytes)) != kTagVersion) return kCodeBadTag;
    // A tag comes from a document file: its name and rectangle are checked
    // before anything uses them.
    if (bytes[4 + 8] > 63) return kCodeBadTag;
    tag.fileSpec = SpecFromBytes(bytes + 4);
    tag.rect.top = int16_t(Get16(bytes + 76));
    tag.rect.left = int16_t(Get16(bytes + 78));
    tag.rect.bottom = int16_t(Get16(bytes + 80));
    tag.rect.right = int16_t(Get16(bytes + 82));
    tag.columns = int32_t(Get32(bytes + 84));
    tag.rows = int32_t(Get32(bytes + 88));
    const Rect &r = tag.rect;
    // The rectangle must be non-empty, start at 0 or more, and lie within columns x rows. A bottom
    // of 500 in a 480-row file is refused.
    if (r.top < 0 || r.left < 0 || r.bottom <= r.top || r.right <= r.left || r.bottom > tag.rows ||
        r.right > tag.columns)
        return kCodeBadTag;
    return noErr;
}

// --- Arithmetic ---------------------------------------------------------------

int32_t LinearMap(int32_t a, int32_t b, int32_t x)
{
    // A span below 1 maps to 0, which avoids a division by zero.
    if (a < 1) return 0;
    // This computes x*b/a in float, rounded half up. Mapping a 3-pixel span onto 1000, x = 1 gives
    // 333 and x = 2 gives 667.
    const float v = float(x) / float(a) * float(b) + 0.5f;
    return int32_t(v);
}

Rect PreviewBounds(const Rect &item, int32_t columns, int32_t rows)
{
    // Both sides of the item are taken as at least 1.
    const int32_t w = std::max(1, item.right - item.left), h = std::max(1, item.bottom - item.top);
    int64_t pw, ph;
    // An image that fits is shown at its own size.
    if (columns <= w && rows <= h) {
        pw = columns;
        ph = rows;
    } else if (rows < columns) {
        pw = w;
        ph = int64_t(rows) * w / std::max(1, columns);
    } else {
        ph = h;
        pw = int64_t(columns) * h / std::max(1, rows);
    }
    // A 30000 x 10 image would get a height of 0: every side keeps a pixel.
    pw = std::clamp<int64_t>(pw, 1, w);
    ph = std::clamp<int64_t>(ph, 1, h);
    Rect r;
    r.left = int16_t(item.left + (w - pw) / 2);
    r.top = int16_t(item.top + (h - ph) / 2);
    r.right = int16_t(r.left + pw);
    r.bottom = int16_t(r.top + ph);
    return r;
}

Rect SelectionToFile(const Rect &s, const Rect &preview, int32_t columns, int32_t rows)
{
    // An empty selection means the whole file.
    if (s.bottom <= s.top || s.right <= s.left) return Rect{0, 0, int16_t(rows), int16_t(columns)};
    const int32_t pw = preview.right - preview.left, ph = preview.bottom - preview.top;
    Rect r;
    // With a preview 200 wide over 1000 columns, a left edge 37 pixels in maps to column 185.
    r.left = int16_t(std::clamp(LinearMap(pw, columns, s.left - preview.left), 0, columns));
    r.right = int16_t(std::clamp(LinearMap(pw, columns, s.right - preview.left), 0, columns));
    r.top = int16_t(std::clamp(LinearMap(ph, rows, s.top - preview.top), 0, rows));
    r.bottom = int16_t(std::clamp(LinearMap(ph, rows, s.bottom - preview.top), 0, rows));
    // A selection narrower than one file pixel still takes one.
    if (r.right <= r.left) r.right = int16_t(std::min(columns, r.left + 1)), r.left = int16_t(r.right - 1);
    if (r.bottom <= r.top) r.bottom = int16_t(std::min(rows, r.top + 1)), r.top = int16_t(r.bottom - 1);
    return r;
}

void MetricBytesPString(int64_t bytes, Str255 out)
{
    // Bytes are rounded up to 1024-byte units, and a negative count is taken as 0.
    const int64_t k = (std::max<int64_t>(bytes, 0) + 1023) / 1024;
    Str255 templ;
    std::string value;
    // Below 1024 units, string 2 gets the count itself. Otherwise string 1 gets units/1024
    // rounded; 1,600,000 bytes gives 1563 units and then 2.
    if (k < 1024) {
        GetIndString(templ, kMetricStrings, 2);
        value = std::to_string(k);
    } else {
        GetIndString(templ, kMetricStrings, 1);
        value = std::to_string((k + 512) / 1024);
    }
    ToPascal(Substitute(Text(templ), &value, 1, 1), out);
}

void BuildDocumentName(ConstStr255Param templ, ConstStr255Param ellipsisText, ConstStr255Param fileName,
                       const Rect &rect, Str255 out)
{
    const std::string t = Text(templ), ellipsis = Text(ellipsisText);
    std::string name = Text(fileName);
    auto build = [&](const std::string &n) {
        // ^1 is the name; ^2 to ^5 are left, top, right and bottom.
        const std::string values[5] = {n, std::to_string(rect.left), std::to_string(rect.top),
                                       std::to_string(rect.right), std::to_string(rect.bottom)};
        return Substitute(t, values, 5, 1);
    };
    std::string result = build(name);
    // A result of 32 characters or more shortens the name to 31 minus the template's other text,
    // with at least 5 kept. A 40-character result with a 20-character name keeps 11, for a
    // 31-character result.
    if (result.size() >= 32) {
        const int64_t keep = std::max<int64_t>(5, 31 - int64_t(result.size()) + int64_t(name.size()));
        name = Shorten(name, size_t(keep), ellipsis);
        result = build(name);
    }
    // The final cut to 31 covers a name that still does not fit with 5 characters.
    ToPascal(Shorten(result, 31, ellipsis), out);
}

Fixed ResolutionToFixed(float ppi)
{
    // Invalid or non-positive values fall back to 72 in 16.16 fixed point.
    if (!std::isfinite(ppi) || ppi <= 0) return Fixed(72 << 16);
    const double v = double(ppi) * 65536.0;
    // Large values saturate at the largest Fixed; the smallest result is 1.
    if (v >= 2147483647.0) return Fixed(0x7FFFFFFF);
    return std::max<Fixed>(1, Fixed(v));
}

int32_t BandRows(int64_t budget, int64_t rowBytes)
{
    if (rowBytes < 1) return 1;
    // For example, a budget of 100000 with 3000-byte rows gives 33 rows. The count is kept between
    // 1 and 32767.
    return int32_t(std::clamp<int64_t>(budget / rowBytes, 1, 32767));
}

int32_t ExportBudget(int32_t offered, int32_t width, int32_t height, int32_t planes)
{
    // The size of the whole image, with negative dimensions taken as 0.
    const int64_t whole = int64_t(std::max(width, 0)) * std::max(height, 0) * std::max(planes, 0);
    const int64_t row = int64_t(std::max(width, 1)) * std::max(planes, 1);
    // The offer is cut to the whole image and raised to at least one row. For 100 x 50 x 3, an
    // offer of 1,000,000 gives 15000 and an offer of 100 gives 300.
    const int64_t budget = std::max(std::min<int64_t>(offered, whole), row);
    return int32_t(std::min<int64_t>(budget, 0x7FFFFFFF));
}

// --- Grid ---------------------------------------------------------------------

int32_t GridLine(int32_t lo, int32_t extent, int32_t n, int32_t i) { return lo + LinearMap(n, extent, i); }

namespace {

// The cell [line(i), line(j)) of one axis holding v: the last line at or
// before it and the first line after it.
void CellAxis(int32_t lo, int32_t hi, int32_t n, int32_t v, int16_t &a, int16_t &b)
{
    // The point is clamped inside the span, so a point on the far edge falls in the last cell.
    v = std::clamp(v, lo, hi - 1);
    int32_t i = 0;
    while (i < n && GridLine(lo, hi - lo, n, i + 1) <= v) ++i;
    int32_t j = i + 1;
    while (j < n && GridLine(lo, hi - lo, n, j) <= v) ++j;
    a = int16_t(GridLine(lo, hi - lo, n, i));
    // j is capped at n, the far edge.
    b = int16_t(GridLine(lo, hi - lo, n, std::min(j, n)));
}

int16_t NearestLine(int32_t lo, int32_t hi, int32_t n, int32_t v)
{
    int32_t best = lo, bestDistance = INT32_MAX;
    // All n+1 lines are checked, both edges included.
    for (int32_t i = 0; i <= n; ++i) {
        const int32_t line = GridLine(lo, hi - lo, n, i), d = std::abs(line - v);
        if (d < bestDistance) best = line, bestDistance = d;  // ties keep the lower line
    }
    return int16_t(best);
}

// Index of the cell whose span starts at or before v.
int32_t CellIndex(int32_t lo, int32_t hi, int32_t n, int32_t v)
{
    int32_t i = 0;
    while (i + 1 < n && GridLine(lo, hi - lo, n, i + 1) <= v) ++i;
    return i;
}

}  // namespace

Rect GridCell(const Rect &preview, const Grid &grid, Point p)
{
    Rect r;
    CellAxis(preview.left, preview.right, grid.columns, p.h, r.left, r.right);
    CellAxis(preview.top, preview.bottom, grid.rows, p.v, r.top, r.bottom);
    return r;
}

Rect SnapToGrid(const Rect &preview, const Grid &grid, const Rect &s)
{
    Rect r;
    // Each edge snaps on its own, so two edges may land on the same line and give an empty
    // rectangle.
    r.left = NearestLine(preview.left, preview.right, grid.columns, s.left);
    r.right = NearestLine(preview.left, preview.right, grid.columns, s.right);
    r.top = NearestLine(preview.top, preview.bottom, grid.rows, s.top);
    r.bottom = NearestLine(preview.top, preview.bottom, grid.rows, s.bottom);
    return r;
}

Rect NextCell(const Rect &preview, const Grid &grid, const Rect &s)
{
    int32_t col = CellIndex(preview.left, preview.right, grid.columns, s.left);
    int32_t row = CellIndex(preview.top, preview.bottom, grid.rows, s.top);
    // Past the last column, the cell wraps to the first column of the next row; past the last row
    // it returns to the first cell.
    if (++col >= grid.columns) {
        col = 0;
        if (++row >= grid.rows) row = 0;
    }
    const int32_t pw = preview.right - preview.left, ph = preview.bottom - preview.top;
    Rect r;
    r.left = int16_t(GridLine(preview.left, pw, grid.columns, col));
    r.right = int16_t(GridLine(preview.left, pw, grid.columns, col + 1));
    r.top = int16_t(GridLine(preview.top, ph, grid.rows, row));
    r.bottom = int16_t(GridLine(preview.top, ph, grid.rows, row + 1));
    return r;
}

Rect DragRect(const Rect &preview, Point a, Point b)
{
    Rect r;
    // The rectangle is normalised, so any drag direction gives the same result, and clamped into
    // the preview.
    r.left = int16_t(std::clamp<int32_t>(std::min(a.h, b.h), preview.left, preview.right));
    r.right = int16_t(std::clamp<int32_t>(std::max(a.h, b.h), preview.left, preview.right));
    r.top = int16_t(std::clamp<int32_t>(std::min(a.v, b.v), preview.top, preview.bottom));
    r.bottom = int16_t(std::clamp<int32_t>(std::max(a.v, b.v), preview.top, preview.bottom));
    return r;
}

// --- Preferences records ----------------------------------------------------------

std::vector<uint8_t> DefaultsToBytes(const SelectionDefaults &d)
{
    // Byte layout: spec at 0 to 71, columns at 72, rows at 76, selection at 80 to 87, grid flag at
    // 88, grid columns at 90 and grid rows at 92.
    std::vector<uint8_t> b(kPrefsRecordBytes, 0);
    SpecToBytes(d.fileSpec, &b[0]);
    Put32(&b[72], d.columns);
    Put32(&b[76], d.rows);
    Put16(&b[80], d.selection.top);
    Put16(&b[82], d.selection.left);
    Put16(&b[84], d.selection.bottom);
    Put16(&b[86], d.selection.right);
    b[88] = d.grid.on ? 1 : 0;
    Put16(&b[90], d.grid.columns);
    Put16(&b[92], d.grid.rows);
    return b;
}

bool DefaultsFromBytes(const uint8_t *b, SelectionDefaults &d)
{
    // This is the same name-length check as in TagFromBytes.
    if (b[8] > 63) return false;
    d.fileSpec = SpecFromBytes(b);
    d.columns = int32_t(Get32(b + 72));
    d.rows = int32_t(Get32(b + 76));
    d.selection = Rect{int16_t(Get16(b + 80)), int16_t(Get16(b + 82)), int16_t(Get16(b + 84)), int16_t(Get16(b + 86))};
    d.grid.on = b[88] != 0;
    // Grid sizes are read as signed values and clamped to 1 through 50, so a stored 0 or -3
    // becomes 1.
    d.grid.columns = int16_t(std::clamp<int32_t>(int16_t(Get16(b + 90)), 1, 50));
    d.grid.rows = int16_t(std::clamp<int32_t>(int16_t(Get16(b + 92)), 1, 50));
    return true;
}

bool ParseDefaults(const std::vector<uint8_t> &file, std::vector<SelectionDefaults> &records)
{
    records.clear();
    // The file must start with the 4-byte version.
    if (file.size() < 4 || int32_t(Get32(file.data())) != kPrefsVersion) return false;
    // Only whole records are read, and a trailing partial record is ignored. The first refused
    // record stops the scan, but earlier records are kept and the result is still true.
    for (size_t at = 4; file.size() - at >= kPrefsRecordBytes; at += kPrefsRecordBytes) {
        SelectionDefaults d;
        if (!DefaultsFromBytes(&file[at], d)) break;
        records.push_back(d);
    }
    return true;
}

bool SameKey(const SelectionDefaults &a, const SelectionDefaults &b)
{
    // The key is columns, rows and the name bytes. Volume and folder are not compared, so the same
    // name in another folder matches.
    return a.columns == b.columns && a.rows == b.rows && a.fileSpec.name[0] == b.fileSpec.name[0] &&
           std::memcmp(a.fileSpec.name + 1, b.fileSpec.name + 1, a.fileSpec.name[0]) == 0;
}

// --- Messages -------------------------------------------------------------------

int16_t MessageIndex(OSErr code, bool exporting)
{
    // Codes 100 to 108 map to strings 1 to 9 in both directions.
    if (code >= 100 && code <= 108) return int16_t(code - 99);
    if (code == resultRasterNotRecognised) return 15;
    if (!exporting) {
        switch (code) {
        case kCodeBits: return 10;
        case kCodeCompressed:
        case kCodePredictor:
        case kCodeFillOrder: return 11;
        case kCodePlanarTIFF: return 12;
        case kCodeTiled: return 14;
        case kCodeReadOnlyWarning: return 30;
        // Unknown acquire codes use string 13, as do unknown export codes below.
        default: return 13;
        }
    }
    switch (code) {
    case kCodeSizeDiffers: return 17;
    case kCodeChannelsDiffer: return 19;
    case kCodeFileGrey: return 18;
    case kCodeNoTag: return 16;
    case kCodeTIFFLayout: return 20;
    case kCodeFileResized: return 21;
    case kCodeFileRGB: return 22;
    case kCodeFileCMYK: return 23;
    case kCodeFileLab: return 24;
    case kCodeFileBits: return 25;
    case kCodeCompressedExport: return 26;
    case kCodeFileModeUnwritable: return 27;
    case kCodeNeitherMode: return 28;
    case kCodeFileLocked: return 31;
    case kCodeWrongPick: return 32;
    case kCodeFolderLocked: return 29;
    case kFileLengthChanged: return 33;
    default: return 13;
    }
}

namespace {

void ShowMessage(OSErr code, bool exporting, ConstStr255Param argument0, ConstStr255Param argument1)
{
    // noErr and cancel show nothing.
    if (code == noErr || code == kCodeCancelled) return;
    Str255 message, number;
    GetIndString(message, kMessageStrings, MessageIndex(code, exporting));
    if (exporting) {
        // Export messages take ^0 and ^1 from the arguments; a null argument becomes empty text.
        const std::string values[2] = {argument0 ? Text(argument0) : "", argument1 ? Text(argument1) : ""};
        ToPascal(Substitute(Text(message), values, 2, 0), message);
    }
    // The numeric code becomes the alert's second parameter text.
    ToPascal(std::to_string(code), number);
    SetArrowCursor();
    ParamText(message, number, nullptr, nullptr);
    ShowAlert(kResultAlert);
}

}  // namespace

void ReportResult(OSErr code) { ShowMessage(code, false, nullptr, nullptr); }

void ExportReportResult(OSErr code, ConstStr255Param argument0, ConstStr255Param argument1)
{
    ShowMessage(code, true, argument0, argument1);
}

// --- The source file ------------------------------------------------------------

OSErr PrepareHostAndFormats(const BufferProcs *buffers, const ResourceProcs *resources)
{
    // Failure returns 1, which the acquire entry does not report again.
    if (!WarnHostBufferProcsAvailable(buffers) || !WarnHostResourceProcsAvailable(resources)) return 1;
    return SetupRasterFormats() == noErr ? OSErr(noErr) : OSErr(1);
}

OSErr FileWriteState(const RasterFileSpec &fileSpec)
{
    Str63 name;
    // The name is copied so the parameter block gets a writable buffer.
    std::memcpy(name, fileSpec.name, sizeof name);
    CInfoPBRec file{};
    file.hFileInfo.ioNamePtr = name;
    file.hFileInfo.ioVRefNum = fileSpec.vRefNum;
    file.hFileInfo.ioDirID = fileSpec.parID;
    if (OSErr err = PBGetCatInfoSync(&file)) return err;
    HParamBlockRec vol{};
    vol.volumeParam.ioVRefNum = fileSpec.vRefNum;
    if (OSErr err = PBHGetVInfoSync(&vol)) return err;
    // Checks run in order: a locked volume, then a locked folder, both giving vLckdErr, then a
    // locked file giving fLckdErr.
    if (vol.volumeParam.ioVAtrb & (kHFSVolumeHardwareLockMask | kHFSVolumeSoftwareLockMask)) return vLckdErr;
    Str63 folderName{};
    CInfoPBRec folder{};
    folder.dirInfo.ioNamePtr = folderName;
    folder.dirInfo.ioVRefNum = fileSpec.vRefNum;
    folder.dirInfo.ioDrDirID = fileSpec.parID;
    // An index of -1 asks for the folder ioDrDirID itself; a failed folder lookup is ignored.
    folder.dirInfo.ioFDirIndex = -1;
    if (PBGetCatInfoSync(&folder) == noErr && (folder.dirInfo.ioFlAttrib & kioFlAttribLockedMask)) return vLckdErr;
    if (file.hFileInfo.ioFlAttrib & kioFlAttribLockedMask) return fLckdErr;
    return noErr;
}

OSErr TagTheDocument(ResourceProcs *procs, const RasterFileInfo &info)
{
    // Deleting index 1 once per counted resource removes every earlier tag, so the document ends
    // with exactly one.
    for (int16_t n = HostCountResources(procs, kTagType); n > 0; --n) HostDeleteIndResource(procs, kTagType, 1);
    SourceTag tag;
    tag.fileSpec = info.fileSpec;
    tag.rect = info.selection;
    tag.columns = info.state.columns;
    tag.rows = info.state.rows;
    const std::vector<uint8_t> bytes = TagToBytes(tag);
    Handle h = NewHandle(Size(bytes.size()));
    if (!h) return kCodeFailed;
    std::memcpy(*h, bytes.data(), bytes.size());
    // Any host error becomes kCodeFailed.
    const OSErr err = HostAddResource(procs, kTagType, h);
    DisposeHandle(h);
    return err == noErr ? OSErr(noErr) : OSErr(kCodeFailed);
}

void NameTheDocument(const RasterFileInfo &info, Str255 out)
{
    Str255 templ, ellipsis;
    GetIndString(templ, kNameStrings, 1);
    GetIndString(ellipsis, kNameStrings, 2);
    // An empty template falls back to "^1", which is the file name alone.
    if (templ[0] == 0) std::memcpy(templ, "\x02^1", 3);
    BuildDocumentName(templ, ellipsis, info.fileSpec.name, info.selection, out);
}

namespace {

RasterFileSpec SpecFrom(const FSSpec &f)
{
    RasterFileSpec s;
    s.vRefNum = f.vRefNum;
    s.parID = f.parID;
    std::memcpy(s.name, f.name, sizeof s.name);
    // The name length is capped at 63.
    if (s.name[0] > 63) s.name[0] = 63;
    return s;
}

// Hides files this module cannot tell the kind of; folders stay.
Boolean HideUnknown(CInfoPBPtr pb, void *)
{
    // Folders are never hidden.
    if (pb->hFileInfo.ioFlAttrib & kioFlAttribDirMask) return false;
    RasterFileSpec fileSpec;
    fileSpec.vRefNum = pb->hFileInfo.ioVRefNum;
    fileSpec.parID = pb->hFileInfo.ioFlParID;
    const StringPtr n = pb->hFileInfo.ioNamePtr;
    if (!n) return false;
    // The name is cut to 63 characters before recognition.
    std::memcpy(fileSpec.name, n, std::min<size_t>(n[0], 63) + 1);
    fileSpec.name[0] = std::min<uint8_t>(n[0], 63);
    OSType tag = kTagUnknown;
    RasterFormatRecognize(fileSpec, pb->hFileInfo.ioFlFndrInfo.fdType, &tag);
    // Returning true hides the file.
    return tag == kTagUnknown;
}

// Opens the export's dialog on the folder of the remembered file.
struct RememberedFolder {
    StandardFileReply *reply;
    FSSpec file;
};
int16_t ShowRememberedFolder(int16_t item, DialogPtr dialog, void *data)
{
    // Acts only on the first call in the main dialog; every other item passes through unchanged.
    if (item != sfHookFirstCall || GetWRefCon(dialog) != sfMainDialogRefCon) return item;
    auto *remembered = static_cast<RememberedFolder *>(data);
    // Preselecting the remembered file opens the dialog in its folder.
    remembered->reply->sfFile = remembered->file;
    return sfHookChangeSelection;
}

}  // namespace

OSErr AskForFile(RasterFileInfo *info)
{
    OSType types[8]{};
    int16_t count = 0;
    // At most 8 file types are offered to the dialog.
    if (OSErr err = RasterFormatsMacFileTypes(types, 8, &count)) return err;
    StandardFileReply reply{};
    const Point where{-1, -1};
    CustomGetFile(HideUnknown, count, types, &reply, kOpenFileDialog, where, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
    // A dismissed dialog returns kCodeCancelled, and info is left as it was.
    if (!reply.sfGood) return kCodeCancelled;
    info->fileSpec = SpecFrom(reply.sfFile);
    return noErr;
}

OSErr ExportAskForFile(RasterFileInfo *info, int16_t)
{
    OSType types[8]{};
    int16_t count = 0;
    if (OSErr err = RasterFormatsMacFileTypes(types, 8, &count)) return err;
    StandardFileReply reply{};
    RememberedFolder remembered{&reply, {}};
    // The remembered file comes from the spec already in info, so info must hold one on entry.
    remembered.file.vRefNum = info->fileSpec.vRefNum;
    remembered.file.parID = info->fileSpec.parID;
    std::memcpy(remembered.file.name, info->fileSpec.name, size_t(info->fileSpec.name[0]) + 1);
    const Point where{-1, -1};
    CustomGetFile(HideUnknown, count, types, &reply, kExportFileDialog, where, ShowRememberedFolder, nullptr, nullptr,
                  nullptr, &remembered);
    if (!reply.sfGood) return kCodeCancelled;
    info->fileSpec = SpecFrom(reply.sfFile);
    return noErr;
}

}  // namespace regionedit
