// Standard File's calls: the standard and custom get and put dialogs, and
// the older SFGetFile with its working-directory reply.
#include <algorithm>

#include "ridedu/files/StandardFile.h"
#include "ridedu/files/StandardFileDirectories.h"
#include "ridedu/files/StandardFileInternal.h"

namespace ridedu::sf {

namespace {

// A type list holds at most this many types: more is taken as a mistake.
constexpr int16_t kMaxTypes = 1024;

// Copies the caller's type list into the request. A negative count or a null list becomes -1, the
// every-type case. Otherwise at most kMaxTypes entries are read, so a count of 3 copies
// typeList[0..2] and a count of 5000 copies only 1024.
void TakeTypes(Request &r, int16_t numTypes, ConstSFTypeListPtr typeList)
{
    if (numTypes < 0 || !typeList) {
        r.numTypes = -1;
        return;
    }
    r.numTypes = std::min(numTypes, kMaxTypes);
    r.types.assign(typeList, typeList + r.numTypes);
}

// The list's first element is a count and the item numbers follow it. For example {2, 10, 11}
// gives activeList {10, 11}. The count is capped at 64, and a null list or a count of zero or less
// leaves the request's list empty.
void TakeActiveList(Request &r, const int16_t *activeList)
{
    if (!activeList || activeList[0] <= 0) return;
    const int16_t n = std::min<int16_t>(activeList[0], 64);
    r.activeList.assign(activeList + 1, activeList + 1 + n);
}

// A null Pascal string gives an empty string rather than being read.
std::string Text(ConstStr255Param s) { return s ? PStrToString(s) : std::string(); }

}  // namespace

}  // namespace ridedu::sf

using namespace ridedu::sf;

extern "C" {

void StandardGetFile(FileFilterProcPtr fileFilter, int16_t numTypes, ConstSFTypeListPtr typeList,
                     StandardFileReply *reply)
{
    // Every call in this file only fills a Request and hands it to Run, which owns the dialog's
    // whole run and writes the reply.
    Request r;
    r.kind = Kind::get;
    r.dialogID = sfGetDialogID;
    TakeTypes(r, numTypes, typeList);
    // The Boolean from the caller's filter becomes a bool through `!= 0`, which keeps its meaning
    // that true hides the entry.
    if (fileFilter) r.fileFilter = [fileFilter](CInfoPBPtr pb) { return fileFilter(pb) != 0; };
    Run(std::move(r), reply);
}

void StandardPutFile(ConstStr255Param prompt, ConstStr255Param defaultName, StandardFileReply *reply)
{
    Request r;
    r.kind = Kind::put;
    r.dialogID = sfPutDialogID;
    r.prompt = Text(prompt);
    r.defaultName = Text(defaultName);
    Run(std::move(r), reply);
}

void CustomGetFile(FileFilterYDProcPtr fileFilter, int16_t numTypes, ConstSFTypeListPtr typeList,
                   StandardFileReply *reply, int16_t dlgID, Point where, DlgHookYDProcPtr dlgHook,
                   ModalFilterYDProcPtr filterProc, int16_t *activeList, ActivateYDProcPtr activateProc,
                   void *yourDataPtr)
{
    Request r;
    r.kind = Kind::get;
    r.dialogID = dlgID;
    // custom makes the dialog come from the caller's resource chain instead of the system file, so
    // dlgID may name the caller's own 'DLOG'.
    r.custom = true;
    r.where = where;
    TakeTypes(r, numTypes, typeList);
    // yourDataPtr is captured by value, so the filter and hook receive it without the session
    // holding a copy. The modal filter and activate proc get it through r.yourData instead.
    if (fileFilter)
        r.fileFilter = [fileFilter, yourDataPtr](CInfoPBPtr pb) { return fileFilter(pb, yourDataPtr) != 0; };
    if (dlgHook)
        r.hook = [dlgHook, yourDataPtr](int16_t item, DialogPtr d) { return dlgHook(item, d, yourDataPtr); };
    r.modalFilter = filterProc;
    TakeActiveList(r, activeList);
    r.activateProc = activateProc;
    r.yourData = yourDataPtr;
    Run(std::move(r), reply);
}

void CustomPutFile(ConstStr255Param prompt, ConstStr255Param defaultName, StandardFileReply *reply, int16_t dlgID,
                   Point where, DlgHookYDProcPtr dlgHook, ModalFilterYDProcPtr filterProc, int16_t *activeList,
                   ActivateYDProcPtr activateProc, void *yourDataPtr)
{
    Request r;
    r.kind = Kind::put;
    r.dialogID = dlgID;
    r.custom = true;
    r.where = where;
    r.prompt = Text(prompt);
    r.defaultName = Text(defaultName);
    if (dlgHook)
        r.hook = [dlgHook, yourDataPtr](int16_t item, DialogPtr d) { return dlgHook(item, d, yourDataPtr); };
    r.modalFilter = filterProc;
    TakeActiveList(r, activeList);
    r.activateProc = activateProc;
    r.yourData = yourDataPtr;
    Run(std::move(r), reply);
}

void SFGetFile(Point where, ConstStr255Param, FileFilterProcPtr fileFilter, int16_t numTypes,
               ConstSFTypeListPtr typeList, DlgHookProcPtr dlgHook, SFReply *reply)
{
    // Unlike the newer calls, a null reply returns before any dialog is made.
    if (!reply) return;
    Request r;
    r.kind = Kind::get;
    r.dialogID = sfGetDialogID;
    r.where = where;
    TakeTypes(r, numTypes, typeList);
    if (fileFilter) r.fileFilter = [fileFilter](CInfoPBPtr pb) { return fileFilter(pb) != 0; };
    if (dlgHook) r.hook = [dlgHook](int16_t item, DialogPtr d) { return dlgHook(item, d); };
    // The dialog always runs on a full StandardFileReply, and the older, smaller reply is derived
    // from it afterwards.
    StandardFileReply full{};
    Run(std::move(r), &full);
    *reply = SFReply{};
    reply->good = full.sfGood;
    // On cancel, only good is set and the rest of the reply stays zeroed.
    if (!full.sfGood) return;
    reply->fType = full.sfType;
    // The folder id is turned into a working-directory number, because the older reply has no
    // field for a folder id.
    reply->vRefNum = ridedu::files::WorkingDirectoryFor(full.sfFile.parID);
    reply->version = 0;
    // This copies the whole Str63, including its length byte, from the FSSpec name.
    std::copy(std::begin(full.sfFile.name), std::end(full.sfFile.name), std::begin(reply->fName));
}

}  // extern "C"
