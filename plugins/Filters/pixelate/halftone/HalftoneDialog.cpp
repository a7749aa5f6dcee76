// The halftone screen's dialog: the largest dot's radius and the four
// screen angles, checked on OK.
#include <algorithm>
#include <string>

#include "ClassicDialogFilter.h"
#include "HalftoneState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/windows/Windows.h"
#include "utils/DialogUtilities.h"

namespace {

std::string FieldText(DialogPtr dialog, int16_t item)
{
    Str255 text{};
    FetchText(dialog, item, text);
    return std::string(reinterpret_cast<const char *>(text + 1), text[0]);
}

void Refuse(DialogPtr dialog, int16_t item, int32_t from, int32_t to)
{
    SelIText(dialog, item, int16_t(from), int16_t(to));
    SysBeep(1);
}

// The radius field: digits only, then limited to 4..127 (the field shows
// the limit). False, with the field selected and a beep, when refused.
bool TakeRadius(DialogPtr dialog, int16_t &radius)
{
    const std::string t = FieldText(dialog, kHalftoneRadius);
    int32_t v = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') {
            Refuse(dialog, kHalftoneRadius, int32_t(k), int32_t(k + 1));
            return false;
        }
        v = std::min<int32_t>(v * 10 + (t[k] - '0'), 100000);
    }
    const int32_t limited = std::clamp<int32_t>(v, kHalftoneRadiusMin, kHalftoneRadiusMax);
    if (limited != v) {
        StuffNumber(dialog, kHalftoneRadius, limited);
        Refuse(dialog, kHalftoneRadius, 0, 32767);
        return false;
    }
    radius = int16_t(v);
    return true;
}

// An angle field: digits and a leading "-", a whole number that fits 16
// bits. A wrong character is selected alone; an empty field, a lone "-" or
// a number out of range selects the whole field.
bool TakeAngle(DialogPtr dialog, int16_t item, int16_t &angle)
{
    const std::string t = FieldText(dialog, item);
    int64_t v = 0;
    bool digits = false;
    for (size_t k = 0; k < t.size(); ++k) {
        const char ch = t[k];
        if (ch == '-' && k == 0) continue;
        if (ch < '0' || ch > '9') {
            Refuse(dialog, item, int32_t(k), int32_t(k + 1));
            return false;
        }
        digits = true;
        v = std::min<int64_t>(v * 10 + (ch - '0'), int64_t(1) << 20);
    }
    if (!t.empty() && t[0] == '-') v = -v;
    if (!digits || v < kHalftoneAngleMin || v > kHalftoneAngleMax) {
        Refuse(dialog, item, 0, 32767);
        return false;
    }
    angle = int16_t(v);
    return true;
}

bool TakeFields(DialogPtr dialog, HalftoneSettings &s)
{
    int16_t radius = 0, angles[4] = {};
    if (!TakeRadius(dialog, radius)) return false;
    for (int k = 0; k < 4; ++k)
        if (!TakeAngle(dialog, int16_t(kHalftoneAngle1 + k), angles[k])) return false;
    s.maxRadius = radius;
    s.angle1 = angles[0];
    s.angle2 = angles[1];
    s.angle3 = angles[2];
    s.angle4 = angles[3];
    return true;
}

OSErr Failure(OSErr err) { return err ? err : resultNoMemory; }

}  // namespace

int16_t ReallyDoParameters(FilterRecord *record, HalftoneSettings &settings)
{
    InitCursor();
    Handle dlog = GetResource(FourCC("DLOG"), kHalftoneDialogID);
    if (!dlog) return Failure(ResError());
    CenterDialog(dlog);
    DialogPtr dialog = GetNewDialog(kHalftoneDialogID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) {
        const OSErr err = ResError() ? ResError() : MemError();
        return Failure(err);
    }
    SetOutlineOKHook(dialog, kHalftoneOutline);
    const HalftoneValues v = HalftoneSettingsValues(settings);
    StuffNumber(dialog, kHalftoneRadius, v.maxRadius);
    for (int k = 0; k < 4; ++k) StuffNumber(dialog, int16_t(kHalftoneAngle1 + k), v.angle[k]);
    SelectTextItem(dialog, kHalftoneRadius);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        filters::ClassicModalDialog(record->eventProc, &hit);
        if (hit == kHalftoneDefaults) {
            for (int k = 0; k < 4; ++k) StuffNumber(dialog, int16_t(kHalftoneAngle1 + k), kHalftoneAngleDefaults[k]);
        } else if (hit == kHalftoneOK && !TakeFields(dialog, settings)) {
            hit = 0;  // the dialog stays open on the refused field
        }
    } while (hit != kHalftoneOK && hit != kHalftoneCancel);
    DisposeDialog(dialog);
    return hit == kHalftoneOK ? noErr : resultCancelled;
}
