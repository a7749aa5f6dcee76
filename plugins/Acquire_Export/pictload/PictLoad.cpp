// pictload's entry: the file, its pictures in the browser, then the chosen
// picture drawn into a 32-bit world and delivered in one planar band.
#include <algorithm>
#include <cstring>

#include "PictCommon.h"
#include "PictLoad.h"
#include "protocol/Entry.h"
#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "utils/DialogUtilities.h"

namespace pictload {
namespace {

// Holds the one transaction between Start and Finish: the offscreen world the picture is drawn
// into, the planar buffer handed to the host, the picture's size, and whether Continue has
// delivered it yet.
struct Transaction {
    GWorldPtr world = nullptr;
    Ptr buffer = nullptr;
    int32_t width = 0, height = 0;
    bool delivered = false;
};
Transaction gT;

// Frees whatever the last transaction still holds and resets every field, delivered included.
// Start calls it before a new file and Finish calls it after the last band.
void Release()
{
    if (gT.world) DisposeGWorld(gT.world);
    if (gT.buffer) DisposePtr(gT.buffer);
    gT = Transaction{};
}

// The remembered 6 bytes: three 16-bit values, 256, 256 and 3 at first.
void Remembered(intptr_t *data)
{
    // The 6-byte handle is made only once, because later calls see a non-zero *data. A failed
    // allocation leaves *data at zero, so the next call tries again.
    if (*data) return;
    Handle h = NewHandle(6);
    if (!h) return;
    const int16_t values[3] = {256, 256, 3};
    std::memcpy(*h, values, sizeof values);
    *data = reinterpret_cast<intptr_t>(h);
}

// The open resource file, closed on the way out unless it is to stay.
struct OpenFork {
    int16_t saved = CurResFile();
    int16_t ref = -1;
    bool keepOpen = false;
    ~OpenFork()
    {
        // The fork is closed only if it was opened and keepOpen is unset. The previous resource
        // file is made current again either way.
        if (ref != -1 && !keepOpen) CloseResFile(ref);
        UseResFile(saved);
    }
};

int16_t Render(Handle pic)
{
    int32_t w = 0, h = 0;
    if (!pictc::PictureSize(pic, w, h)) {
        ShowAlert(kUnreadableAlert);
        return resultCancelled;
    }
    if (w <= 0 || h <= 0) {
        ShowAlert(kEmptyFrameAlert);
        return resultCancelled;
    }
    // The world is exactly the picture's size with its origin at 0,0, so DrawPicture scales
    // nothing.
    const Rect frame{0, 0, int16_t(h), int16_t(w)};
    if (NewGWorld(&gT.world, 32, &frame, nullptr, nullptr, 0) != noErr || !gT.world) {
        // On failure the pointer is cleared so that Release does not dispose of it.
        gT.world = nullptr;
        return resultNoMemory;
    }
    CGrafPtr savePort = nullptr;
    GDHandle saveDevice = nullptr;
    // The host's port and device are saved and restored around the drawing, so its drawing
    // environment is unchanged on return.
    GetGWorld(&savePort, &saveDevice);
    SetGWorld(gT.world, nullptr);
    // A new world comes white, its port's background colour: what the
    // picture does not cover stays white without erasing it again.
    DrawPicture(reinterpret_cast<PicHandle>(pic), &frame);
    SetGWorld(savePort, saveDevice);
    gT.width = w;
    gT.height = h;
    return noErr;
}

int16_t DoStart(AcquireRecord *r)
{
    Release();
    StandardFileReply reply{};
    if (!pictc::ChooseFile(false, reply)) return resultCancelled;

    OpenFork fork;
    FInfo info{};
    // A file of type APPL with this creator gets a beep and an alert first; answer 1 cancels.
    // Either way, the fork is left open when DoStart returns.
    if (FSpGetFInfo(&reply.sfFile, &info) == noErr && info.fdType == FourCC("APPL") &&
        info.fdCreator == FourCC("8BIM")) {
        SysBeep(1);
        fork.keepOpen = true;
        if (ShowAlert(kApplicationAlert) == 1) return resultCancelled;
    }
    fork.ref = FSpOpenResFile(&reply.sfFile, fsRdPerm);
    int32_t count = 0;
    // Count1Resources looks only at the file just made current. A file without a resource fork
    // gives -1 and a count of 0.
    if (fork.ref != -1) {
        UseResFile(fork.ref);
        count = Count1Resources(FourCC("PICT"));
    }
    if (count <= 0) {
        ParamText(reply.sfFile.name, nullptr, nullptr, nullptr);
        ShowAlert(kNoPicturesAlert);
        return resultCancelled;
    }
    // Browse reads pictures from the current resource file, so the fork must still be current
    // here. Its results 0, -1 and -2 all end as a cancel.
    const int32_t index = Browse(r, count, reply.sfFile.name);
    if (index <= 0) return resultCancelled;

    Handle pic = Get1IndResource(FourCC("PICT"), int16_t(index));
    if (!pic) {
        ShowAlert(kUnreadableAlert);
        return resultCancelled;
    }
    const int16_t err = Render(pic);
    // The resource is released once drawn, since its pixels now live in the world.
    ReleaseResource(pic);
    if (err) return err;

    // Three 8-bit planes of width x height are needed; a 100 x 50 picture takes 15000 bytes.
    gT.buffer = NewPtr(Size(gT.width) * gT.height * 3);
    if (!gT.buffer) return resultNoMemory;
    // The Pascal name is copied as its length byte plus that many characters.
    std::memcpy(r->documentName, reply.sfFile.name, size_t(reply.sfFile.name[0]) + 1);
    r->imageWidth = int16_t(gT.width);
    r->imageHeight = int16_t(gT.height);
    r->bitDepth = 8;
    r->planeCount = 3;
    r->colorMode = kModeRGBColor;
    r->horizontalRes = r->verticalRes = Fixed(72 << 16);
    r->pixels = nullptr;
    return noErr;
}

int16_t DoContinue(AcquireRecord *r)
{
    if (r->abortProc && r->abortProc()) return resultCancelled;
    // After the single band, or when there is no world, Continue answers with no pixels and an
    // empty rectangle, which ends the transfer.
    if (gT.delivered || !gT.world) {
        r->pixels = nullptr;
        r->pixelRect = Rect{0, 0, 0, 0};
        return noErr;
    }
    const int32_t w = gT.width, h = gT.height;
    // All h rows of the world are converted into three consecutive planes of w x h bytes, matching
    // the strides set below.
    pictc::WorldPlanes(gT.world, 0, h, w, reinterpret_cast<uint8_t *>(gT.buffer));
    r->pixels = gT.buffer;
    r->pixelRect = Rect{0, 0, int16_t(h), int16_t(w)};
    r->firstPlane = 0;
    r->lastPlane = 2;
    r->columnStride = 1;
    r->rowStride = w;
    r->planeStride = w * h;
    // The whole image is reported as done in one step.
    if (r->progressProc) r->progressProc(h, h);
    gT.delivered = true;
    return noErr;
}

}  // namespace
}  // namespace pictload

PLUGIN_ENTRY(main, PictLoadEntry, AcquireRecord)
{
    using namespace pictload;
    // The remembered handle is ensured for every selector whose value lies from About to Prepare.
    if (selector >= acquireSelectorAbout && selector <= acquireSelectorPrepare) Remembered(data);
    switch (selector) {
    case acquireSelectorAbout:
        pictc::ShowAboutBox();
        *result = noErr;
        return;
    case acquireSelectorPrepare:
        *result = noErr;
        return;
    case acquireSelectorStart:
        *result = DoStart(record);
        return;
    case acquireSelectorContinue:
        *result = DoContinue(record);
        return;
    case acquireSelectorFinish:
        Release();
        // The world and buffer are discarded, and the document is marked as unchanged.
        record->documentChanged = 0;
        *result = noErr;
        return;
    default:
        *result = resultBadAcquireSelector;
        return;
    }
}
