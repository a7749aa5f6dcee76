// pathexport: entry, selectors, the put dialog with its path menu, the
// output file and the file's text.
#include "PathExport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "protocol/Entry.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/files/StandardFile.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Controls.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Menus.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"
#include "utils/HostServices.h"

namespace pathx {

namespace {

// The signature sent with every property request to the host.
constexpr OSType k8BIM = FourCC("8BIM");
constexpr int kMaxFileName = 63;

// Converts a side in pixels at a 16.16 resolution in pixels per inch into points, 72 to the inch:
// 300 pixels at 150 ppi give 144 points, stored as 144 * 65536. A resolution of zero or less, a
// negative size or more than 32767 points fails and leaves out unwritten.
bool SideInPoints(int16_t pixels, Fixed resolution, Fixed &out)
{
    const double res = resolution / 65536.0;
    const double points = pixels * 72.0 / res;
    if (!(res > 0) || !std::isfinite(points) || !(points <= 32767.0) || points < 0) return false;
    out = Fixed(std::lround(points * 65536.0));
    return true;
}

// The alerts: a debugging message first, then the alert; the result is 1.
OSErr Fail(int16_t alertID)
{
    DebugStr(reinterpret_cast<const unsigned char *>("\x08" "Error..."));
    StopAlert(alertID, nullptr);
    return resultCancelled;
}

// State of one export, passed through DoStart's steps; haveTemp and open tell CloseFile,
// CommitFile and DiscardFile what still has to be closed or deleted.
struct Export {
    ExportRecord *record = nullptr;
    Fixed width = 0, height = 0;
    PathRoles roles;
    std::vector<PathName> names;
    int16_t choice = kChoiceNoPaths;
    FSSpec target{};
    int16_t script = 0;
    FSSpec temp{};
    bool haveTemp = false;
    int16_t refNum = 0;
    bool open = false;
};

OSErr GetSimple(ExportRecord *r, OSType key, int32_t index, int32_t &value)
{
    // value is written only on success, so after an error the caller's field keeps what it held.
    int32_t v = -1;
    const OSErr err = r->propertyProc(k8BIM, key, index, &v, nullptr);
    if (err == noErr) value = v;
    return err;
}

// A property handle of the host: its bytes, then disposed of.
OSErr GetComplex(ExportRecord *r, OSType key, int32_t index, std::vector<uint8_t> &bytes)
{
    Handle h = nullptr;
    const OSErr err = r->propertyProc(k8BIM, key, index, nullptr, &h);
    if (err != noErr) return err;
    if (!h) return resultHostLacking;
    // The handle is sized and disposed of through the host's handle procedures when the record
    // offers them, otherwise through the Memory Manager; a size of zero or less gives no bytes.
    const int32_t size = r->handleProcs ? HostGetHandleSize(r->handleProcs, h) : GetHandleSize(h);
    bytes.assign(reinterpret_cast<const uint8_t *>(*h), reinterpret_cast<const uint8_t *>(*h) + (size > 0 ? size : 0));
    if (r->handleProcs)
        HostDisposeHandle(r->handleProcs, h);
    else
        DisposeHandle(h);
    return noErr;
}

OSErr GetPathRoles(Export &e)
{
    ExportRecord *r = e.record;
    if (OSErr err = GetSimple(r, FourCC("nupa"), 0, e.roles.count)) return err;
    // A negative count is read as no paths, which keeps the names vector and the later loops from
    // a negative size.
    if (e.roles.count < 0) e.roles.count = 0;
    if (OSErr err = GetSimple(r, FourCC("wkpa"), 0, e.roles.work)) return err;
    if (OSErr err = GetSimple(r, FourCC("clpa"), 0, e.roles.clipping)) return err;
    if (OSErr err = GetSimple(r, FourCC("tgpa"), 0, e.roles.target)) return err;
    e.names.assign(size_t(e.roles.count), PathName{});
    for (int32_t i = 0; i < e.roles.count; ++i) {
        std::vector<uint8_t> name;
        if (OSErr err = GetComplex(r, FourCC("nmpa"), i, name)) return err;
        // A name is cut to 255 bytes to fit its Pascal length byte.
        const size_t n = name.size() < 255 ? name.size() : 255;
        e.names[size_t(i)].text[0] = uint8_t(n);
        if (n) std::memcpy(e.names[size_t(i)].text + 1, name.data(), n);
    }
    return noErr;
}

int16_t PutHook(int16_t item, DialogPtr dialog, void *refCon)
{
    auto *e = static_cast<Export *>(refCon);
    // Standard File calls the hook for its other dialogs too; only the main put dialog, known by
    // its refCon, has the path menu.
    if (GetWRefCon(dialog) != intptr_t(sfMainDialogRefCon)) return item;
    int16_t type;
    Handle h;
    Rect box;
    GetDialogItem(dialog, kPathMenuItem, &type, &h, &box);
    auto control = reinterpret_cast<ControlHandle>(h);
    if (!control) return item;
    // The menu shows the stored choice when the dialog opens and is read back on Save or on the
    // last call, so the user's pick reaches WriteFileText.
    if (item == sfHookFirstCall)
        SetControlValue(control, e->choice);
    else if (item == sfItemOpenButton || item == sfHookLastCall)
        e->choice = GetControlValue(control);
    return item;
}

OSErr PromptForFile(Export &e)
{
    MenuHandle menu = GetMenu(kPathMenuID);
    if (!menu) {
        const OSErr err = ResError();
        return err != noErr ? err : resultNoMemory;
    }
    // BuildPathMenu both fits the menu to this document's paths and gives the item the menu starts
    // on.
    e.choice = BuildPathMenu(menu, e.roles, e.names.data());
    Str255 prompt, suffix, name;
    GetIndString(prompt, kStringsID, 1);
    GetIndString(suffix, kStringsID, 2);
    DefaultName(e.record->documentName, suffix, name);
    StandardFileReply reply{};
    CustomPutFile(prompt, name, &reply, kPutDialogID, Point{-1, -1}, PutHook, nullptr, nullptr, nullptr, &e);
    // The menu was changed for this document: the next export reads it anew.
    DisposeMenu(menu);
    if (!reply.sfGood) return resultCancelled;
    e.target = reply.sfFile;
    e.script = reply.sfScript;
    return noErr;
}

// The new file is made under a hidden name in the target's folder and takes
// the target's place only when it is complete, so an existing file is kept
// whatever happens before.
OSErr CreateAndOpenFile(Export &e)
{
    // Tries .pathexport-1 to .pathexport-999: an existing name, or a create that meets a
    // duplicate, moves on to the next number, any other error stops; if every name is taken the
    // result is dupFNErr.
    for (int n = 1; n < 1000; ++n) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, ".pathexport-%d", n);
        Str255 tempName;
        tempName[0] = uint8_t(length);
        std::memcpy(tempName + 1, text, size_t(length));
        FSSpec tempFile{};
        OSErr err = FSMakeFSSpec(e.target.vRefNum, e.target.parID, tempName, &tempFile);
        if (err == noErr) continue;  // taken
        if (err != fnfErr) return err;
        err = FSpCreate(&tempFile, kCreator, kFileType, e.script);
        if (err == dupFNErr) continue;
        if (err != noErr) return err;
        e.temp = tempFile;
        // haveTemp is set before opening, so a failed open still leaves the new file for
        // DiscardFile to delete.
        e.haveTemp = true;
        if ((err = FSpOpenDF(&tempFile, fsWrPerm, &e.refNum)) != noErr) return err;
        e.open = true;
        return noErr;
    }
    return dupFNErr;
}

OSErr CloseFile(Export &e)
{
    OSErr err = noErr;
    // open is cleared before the volume is flushed so DiscardFile never closes the reference
    // twice; a flush error is reported only when the close succeeded.
    if (e.open) {
        err = FSClose(e.refNum);
        e.open = false;
        const OSErr flushed = FlushVol(nullptr, e.temp.vRefNum);
        if (err == noErr) err = flushed;
    }
    return err;
}

OSErr CommitFile(Export &e)
{
    FInfo info{};
    OSErr err;
    // An existing target is detected by reading its Finder information; without one the hidden
    // file is simply renamed to the target's name.
    if (FSpGetFInfo(&e.target, &info) == noErr) {
        // The new file and its Finder information take the old name at once;
        // the old contents go with the hidden name.
        err = FSpExchangeFiles(&e.temp, &e.target);
        if (err == noErr) FSpDelete(&e.temp);
    } else {
        err = FSpRename(&e.temp, e.target.name);
    }
    // haveTemp stays set on failure so DiscardFile removes the hidden file.
    if (err == noErr) e.haveTemp = false;
    return err;
}

void DiscardFile(Export &e)
{
    if (e.open) FSClose(e.refNum);
    e.open = false;
    if (e.haveTemp) FSpDelete(&e.temp);
    e.haveTemp = false;
}

OSErr WriteToFile(const char *data, int32_t length, void *refCon)
{
    int32_t count = length;
    const OSErr err = FSWrite(*static_cast<int16_t *>(refCon), &count, data);
    // refCon points at the file's reference number; a write that stores fewer bytes than asked
    // without an error is turned into dskFulErr.
    return err == noErr && count != length ? dskFulErr : err;
}

// A string list, string after string, each with a line feed, up to its
// first empty string.
void WriteStrings(TextOut &out, int16_t listID)
{
    // Indices start at 1; GetIndString also gives an empty string past the list's end, so a list
    // without an empty string still stops.
    for (int16_t i = 1;; ++i) {
        Str255 s;
        GetIndString(s, listID, i);
        if (s[0] == 0) return;
        out.PutP(s);
        out.Put('\n');
    }
}

// Writes the label at this index of kStringsID, then 0 0, the width and the height in points with
// the given decimal places: 0 for the first box line and 4 for the next two.
void WriteBoxLine(TextOut &out, int16_t index, const Export &e, int decimals)
{
    Str255 s;
    GetIndString(s, kStringsID, index);
    out.PutP(s);
    out.Put("0 0 ", 4);
    out.PutNumber(e.width, decimals);
    out.Put(' ');
    out.PutNumber(e.height, decimals);
    out.Put('\n');
}

OSErr WriteOnePath(Export &e, int32_t index, TextOut &out)
{
    std::vector<uint8_t> records;
    if (OSErr err = GetComplex(e.record, FourCC("path"), index, records)) return err;
    // ok passes on any error the output has met; an out-of-range or malformed path shows its alert
    // and returns resultCancelled through Fail.
    switch (WritePath(records.data(), records.size(), e.width, e.height, out)) {
    case PathResult::ok: return out.Error();
    case PathResult::outOfRange: return Fail(kOutOfRangeAlertID);
    case PathResult::malformed: return Fail(kMalformedAlertID);
    }
    return noErr;
}

OSErr WriteAllPaths(Export &e, TextOut &out)
{
    ExportRecord *r = e.record;
    const int32_t count = e.roles.count;
    // Progress is reported and abort checked before each path, with a final call of count of count
    // once all are written.
    for (int32_t i = 0; i < count; ++i) {
        if (r->progressProc) r->progressProc(i, count);
        if (r->abortProc && r->abortProc()) return resultCancelled;
        if (OSErr err = WriteOnePath(e, i, out)) return err;
    }
    if (r->progressProc) r->progressProc(count, count);
    return noErr;
}

OSErr WriteFileText(Export &e)
{
    TextOut out(WriteToFile, &e.refNum);
    WriteStrings(out, kHeaderStringsID);
    Str255 s;
    GetIndString(s, kStringsID, 3);
    out.PutP(s);
    // A control character would end the comment line in a reader.
    for (int i = 1; i <= e.target.name[0]; ++i) {
        const uint8_t c = e.target.name[i];
        out.Put(c < 0x20 || c == 0x7F ? '_' : char(c));
    }
    GetIndString(s, kStringsID, 4);
    out.PutP(s);
    out.Put('\n');
    WriteStrings(out, kCommentStringsID);
    WriteBoxLine(out, 5, e, 0);
    WriteBoxLine(out, 6, e, 4);
    WriteBoxLine(out, 7, e, 4);
    WriteStrings(out, kSetupStringsID);
    OSErr err = noErr;
    bool trailer = true;
    // choice - kChoiceFirstPath gives the zero-based path index; no paths writes only the trailer,
    // while any other value, a separator item, leaves the trailer out too.
    if (e.choice == kChoiceAllPaths)
        err = WriteAllPaths(e, out);
    else if (e.choice >= kChoiceFirstPath)
        err = WriteOnePath(e, e.choice - kChoiceFirstPath, out);
    else if (e.choice != kChoiceNoPaths)
        trailer = false;  // a separator
    if (err == noErr && trailer) WriteStrings(out, kTrailerStringsID);
    const OSErr flushed = out.Flush();
    // The first error wins: a flush failure is reported only when writing went well.
    return err != noErr ? err : flushed;
}

void DoStart(ExportRecord *r, int16_t *result)
{
    r->pixelRect = Rect{0, 0, 0, 0};
    r->firstPlane = r->lastPlane = 0;
    // Without propertyProc no path count, role or name can be fetched, so nothing else is tried.
    if (!r->propertyProc) {
        *result = resultHostLacking;
        return;
    }
    Export e;
    e.record = r;
    if (!ConvertToPoints(*r, e.width, e.height)) {
        *result = Fail(kTooLargeAlertID);
        return;
    }
    OSErr err = GetPathRoles(e);
    if (err == noErr) err = PromptForFile(e);
    if (err == noErr) err = CreateAndOpenFile(e);
    if (err == noErr) err = WriteFileText(e);
    // The file is closed whatever happened before, and a close error counts only if all else
    // succeeded; any error then deletes the hidden file, leaving an existing target as it was.
    const OSErr closed = CloseFile(e);
    if (err == noErr) err = closed;
    if (err == noErr) err = CommitFile(e);
    if (err != noErr) DiscardFile(e);
    *result = err;
}

}  // namespace

bool ConvertToPoints(const ExportRecord &r, Fixed &width, Fixed &height)
{
    // Width is written before height is checked, so on failure width may already hold a new value.
    return SideInPoints(r.imageWidth, r.horizontalRes, width) && SideInPoints(r.imageHeight, r.verticalRes, height);
}

void DefaultName(ConstStr255Param documentName, ConstStr255Param suffix, Str255 out)
{
    // The suffix is capped at 63 and the document name cut to the room left: a 70-character name
    // with a 4-character suffix keeps 59 characters, 63 in all.
    const int suffixLength = suffix[0] < kMaxFileName ? suffix[0] : kMaxFileName;
    const int room = kMaxFileName - suffixLength;
    const int keep = documentName[0] < room ? documentName[0] : room;
    std::memcpy(out + 1, documentName + 1, size_t(keep));
    std::memcpy(out + 1 + keep, suffix + 1, size_t(suffixLength));
    out[0] = uint8_t(keep + suffixLength);
}

int16_t BuildPathMenu(MenuHandle menu, const PathRoles &roles, const PathName *names)
{
    const int32_t count = roles.count;
    // The menu's fixed items before the path names: 1 with no paths, 2 with one and 4 otherwise;
    // anything beyond is deleted before the names are appended.
    const int16_t keep = count == 0 ? 1 : count == 1 ? 2 : 4;
    while (CountMenuItems(menu) > keep) DeleteMenuItem(menu, CountMenuItems(menu));
    if (count == 0) return kChoiceNoPaths;
    static const unsigned char kPlaceholder[] = {1, ' '};
    for (int32_t i = 0; i < count; ++i) {
        // A placeholder is appended and then renamed, so characters in a path name are not read as
        // metacharacters by AppendMenu.
        AppendMenu(menu, kPlaceholder);
        const int16_t item = CountMenuItems(menu);
        SetMenuItemText(menu, item, names[i].text);
        Style style = normal;
        // The clipping path is shown outlined and the work path in italics; one path can carry
        // both.
        if (i == roles.clipping) style |= outline;
        if (i == roles.work) style |= italic;
        if (style != normal) SetItemStyle(menu, item, style);
    }
    // With two or more paths a valid target path is preselected, so target 1 of 3 gives
    // kChoiceFirstPath + 1; otherwise all paths are.
    if (count == 1 || roles.target < 0 || roles.target >= count) return kChoiceAllPaths;
    return int16_t(roles.target + kChoiceFirstPath);
}

}  // namespace pathx

PLUGIN_ENTRY(main_entry, PathExportEntry, ExportRecord)
{
    using namespace pathx;
    (void)data;
    *result = noErr;
    // result is set to noErr first, so every selector but Start and an unknown one reports
    // success; Start does the whole export, leaving Continue and Finish with nothing to do.
    switch (selector) {
    case exportSelectorAbout: ShowAbout(kAboutDialogID); break;
    case exportSelectorStart: DoStart(record, result); break;
    case exportSelectorContinue:
    case exportSelectorFinish: break;
    case exportSelectorPrepare: record->memoryBudget = 0; break;
    default: *result = resultBadExportSelector; break;
    }
}
