/*
 * Helpers shared by the picture acquire modules' dialogs and pixel handling. OpenDialog centres a
 * dialog resource, makes it movable modal and hooks the OK outline. NextItem then runs the dialog
 * through DialogFilter, which lets ClassicDialogKey handle the OK and Cancel keys, beeps away some
 * typed characters and passes other windows' events to the host's eventProc. PictureSize reads a
 * picture's frame from its header. WorldPlanes and WorldGrey share EachPixel, which locks the
 * world's pixels, walks the given rows and unlocks them.
 */
#include "PictCommon.h"

#include "ClassicDialogFilter.h"

#include "ridedu/events/Events.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Controls.h"
#include "utils/DialogUtilities.h"

namespace pictc {

Boolean DialogFilter(DialogPtr dialog, EventRecord *event, int16_t *item)
{
    if (!event || (event->what != keyDown && event->what != autoKey)) return false;
    if (filters::ClassicDialogKey(dialog, event, item, kItemOK, kItemCancel)) return true;
    const uint8_t ch = uint8_t(event->message & charCodeMask);
    const bool command = (event->modifiers & cmdKey) != 0;
    // Without Command, codes 34 to 47 and codes above 57 are beeped away and turned into a null
    // event. Digits, space, '!' and control codes pass, so '.' (46) beeps and '5' does not.
    if (!command && ((ch >= 34 && ch <= 47) || ch > 57)) {
        SysBeep(1);
        event->what = nullEvent;
        return false;
    }
    return false;
}

DialogPtr OpenDialog(int16_t id, const AcquireRecord *record)
{
    Handle tmpl = GetResource(FourCC("DLOG"), id);
    if (!tmpl) return nullptr;
    CenterDialog(tmpl);
    SetUpMoveableModal(tmpl, record ? record->hostSignature : 0);
    // (WindowPtr)-1 puts the dialog in front.
    DialogPtr dialog = GetNewDialog(id, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return nullptr;
    SetOutlineOKHook(dialog, kItemOutline);
    return dialog;
}

int16_t NextItem(DialogPtr dialog, const AcquireRecord *record)
{
    int16_t item = 0;
    MoveableModalDialog(dialog, record ? record->eventProc : nullptr, &DialogFilter, &item);
    return item;
}

void ShowAboutBox() { ShowAbout(kAboutDialog); }

bool ChooseFile(bool pictOnly, StandardFileReply &reply)
{
    SFTypeList types = {FourCC("PICT"), 0, 0, 0};
    // A count of -1 lists every file type.
    StandardGetFile(nullptr, pictOnly ? 1 : -1, types, &reply);
    return reply.sfGood;
}

Handle ItemHandle(DialogPtr dialog, int16_t item, Rect *box)
{
    int16_t type = 0;
    Handle h = nullptr;
    Rect r{};
    GetDialogItem(dialog, item, &type, &h, &r);
    if (box) *box = r;
    return h;
}

void EnableButton(DialogPtr dialog, int16_t item, bool on)
{
    HiliteControl(reinterpret_cast<ControlHandle>(ItemHandle(dialog, item)), on ? 0 : 255);
}

bool PictureSize(Handle picture, int32_t &width, int32_t &height)
{
    // Null, empty or short handles fail. The sides are bottom minus top and right minus left, and
    // either may be negative.
    if (!picture || !*picture || GetHandleSize(picture) < 10) return false;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(*picture);
    auto s16 = [&](int at) { return int32_t(int16_t(uint16_t((p[at] << 8) | p[at + 1]))); };
    height = s16(6) - s16(2);
    width = s16(8) - s16(4);
    return true;
}

namespace {

template <class F>
void EachPixel(GWorldPtr world, int32_t top, int32_t rows, int32_t width, F &&f)
{
    PixMapHandle pm = GetGWorldPixMap(world);
    LockPixels(pm);
    const uint8_t *base = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm);
    // BGRA keeps red at byte 2 and blue at byte 0; otherwise red is at byte 1 and blue at byte 3.
    // Green is at byte 2 either way.
    const bool reversed = (**pm).pixelFormat == k32BGRAPixelFormat;
    const int r = reversed ? 2 : 1, b = reversed ? 0 : 3;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *row = base + ptrdiff_t(top + y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *p = row + 4 * ptrdiff_t(x);
            f(size_t(y) * size_t(width) + size_t(x), p[r], p[2], p[b]);
        }
    }
    UnlockPixels(pm);
}

}  // namespace

void WorldPlanes(GWorldPtr world, int32_t top, int32_t rows, int32_t width, uint8_t *planes)
{
    const size_t plane = size_t(rows) * size_t(width);
    EachPixel(world, top, rows, width, [&](size_t i, uint8_t r, uint8_t g, uint8_t b) {
        planes[i] = r;
        planes[plane + i] = g;
        planes[2 * plane + i] = b;
    });
}

void WorldGrey(GWorldPtr world, int32_t top, int32_t rows, int32_t width, uint8_t *grey)
{
    EachPixel(world, top, rows, width, [&](size_t i, uint8_t r, uint8_t g, uint8_t b) {
        // The weights sum to 10, so 255 in every channel stays 255.
        grey[i] = uint8_t((3 * r + 6 * g + b) / 10);
    });
}

}  // namespace pictc
