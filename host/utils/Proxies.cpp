// Previews in filter dialogs.
#include "utils/Proxies.h"

#include <algorithm>
#include <map>
#include <vector>

#include "ridedu/windows/DialogsInternal.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/resources/Resources.h"
#include "ridedu/windows/UserMessages.h"
#include "ridedu/windows/WindowsInternal.h"

namespace {

// Maps each dialog to the filter record SetUpDialogForProxies gave it; DrawOutputProxy looks the
// record up here on every draw. The function-local static is built on first use.
std::map<DialogPtr, FilterRecord *> &Records()
{
    static std::map<DialogPtr, FilterRecord *> records;
    return records;
}

// Registered once as a window dispose hook, so every disposed window passes through here; erasing
// a window that was never set up does nothing.
void Forget(WindowPtr window) { Records().erase(window); }

// The item's rectangle in a dialog's 'DITL', without making the dialog.
bool ItemRectFromResources(int16_t dlogID, int16_t item, Rect &rect)
{
    // The DLOG must hold at least 20 bytes because its bytes 18 and 19 hold, big-endian, the ID of
    // the item list read next. Each failure sets ResError to resNotFound, which callers report.
    Handle dlog = GetResource(FourCC("DLOG"), dlogID);
    if (!dlog || !*dlog || GetHandleSize(dlog) < 20) {
        ridedu::rsrc::SetResError(resNotFound);
        return false;
    }
    const uint8_t *d = reinterpret_cast<const uint8_t *>(*dlog);
    const int16_t itemsID = int16_t((d[18] << 8) | d[19]);
    Handle ditl = GetResource(FourCC("DITL"), itemsID);
    if (!ditl || !*ditl || GetHandleSize(ditl) < 2) {
        ridedu::rsrc::SetResError(resNotFound);
        return false;
    }
    // Reads below work on this copy; the size check at the top of the loop keeps every read of an
    // item header inside b.
    const std::vector<uint8_t> b(reinterpret_cast<const uint8_t *>(*ditl),
                                 reinterpret_cast<const uint8_t *>(*ditl) + GetHandleSize(ditl));
    auto s16 = [&](size_t at) { return int16_t((b[at] << 8) | b[at + 1]); };
    // The first word is the item count minus one: 0xFFFF means an empty list, and 6 means 7 items.
    const uint16_t countMinusOne = uint16_t(s16(0));
    const int32_t count = countMinusOne == 0xFFFF ? 0 : int32_t(countMinusOne) + 1;
    size_t at = 2;
    for (int32_t i = 1; i <= count; ++i) {
        // Each item has a 14-byte header: rectangle words at offsets 4, 6, 8 and 10 (top, left,
        // bottom, right) and the data length in byte 13. A list cut short ends the walk as though
        // the item were missing.
        if (at + 14 > b.size()) break;
        const size_t len = b[at + 13];
        if (i == item) {
            rect = Rect{s16(at + 4), s16(at + 6), s16(at + 8), s16(at + 10)};
            return true;
        }
        // The next item starts after the header and the data padded to an even length: a length of
        // 5 advances 14 + 5 + 1 = 20 bytes.
        at += 14 + len + (len & 1);
    }
    ridedu::rsrc::SetResError(resNotFound);
    return false;
}

// CeilDiv expects b > 0 and gives 0 for a ≤ 0, so CeilDiv(101, 100) is 2. FloorDiv rounds toward
// minus infinity, so FloorDiv(-7, 3) is -((7 + 2) / 3) = -3. C16 clamps a result to the 16-bit
// range of a Rect coordinate.
int32_t CeilDiv(int32_t a, int32_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int16_t C16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// This is the user-item procedure that MakeOutputProxy installs. It reads the record on every
// draw, so whatever dstPixels holds at that moment is shown.
void DrawOutputProxy(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Rect box;
    Handle h;
    if (!ridedu::dialogs::ItemInfo(dialog, item, type, box, h)) return;
    auto it = Records().find(dialog);
    FilterRecord *r = it == Records().end() ? nullptr : it->second;
    // The item is erased first so that an image smaller than the item leaves nothing old around
    // it.
    EraseRect(&box);
    // A record that is missing or has no pixels, display procedure, area or planes is shown as a
    // grey box instead. The foreground colour is saved and restored.
    const bool usable = r && r->dstPixels && r->pixelDisplayProc && !RectIsEmpty(r->dstRect) &&
                        r->dstLastPlane >= r->dstFirstPlane && r->dstRowStride > 0;
    if (!usable) {
        const RGBColor grey{0xC000, 0xC000, 0xC000};
        RGBColor saved;
        GetForeColor(&saved);
        RGBForeColor(&grey);
        PaintRect(&box);
        RGBForeColor(&saved);
        return;
    }
    // Colour is used only when the planes start at 0 and there are enough of them for the mode (3
    // for RGB or Lab, 4 for CMYK). Any other case is handed over as grey.
    const int32_t planes = r->dstLastPlane - r->dstFirstPlane + 1;
    int32_t mode = kModeGrayScale;
    if ((r->colorMode == kModeRGBColor || r->colorMode == kModeLabColor) && planes >= 3 && r->dstFirstPlane == 0)
        mode = r->colorMode;
    if (r->colorMode == kModeCMYKColor && planes >= 4 && r->dstFirstPlane == 0) mode = kModeCMYKColor;
    LGPixelMap map{};
    map.version = 0;
    map.bounds = ToVRect(r->dstRect);
    map.imageMode = mode;
    map.rowBytes = r->dstRowStride;
    // A zero column stride is treated as interleaved planes, one byte each.
    map.colBytes = r->dstColumnStride > 0 ? r->dstColumnStride : planes;
    map.planeBytes = 1;
    map.baseAddr = r->dstPixels;
    map.colorTable = nullptr;
    const int32_t w = RectWidth(r->dstRect), hgt = RectHeight(r->dstRect);
    const int32_t bw = RectWidth(box), bh = RectHeight(box);
    // Both the shown part of the output and its place in the item are centred. A 60 x 40 output in
    // a 100 x 100 item at (40, 180) lands at row 40 + (100 - 40) / 2 = 70, column 180 + (100 - 60)
    // / 2 = 200.
    const int32_t sw = std::min(w, bw), sh = std::min(hgt, bh);
    VRect area{r->dstRect.top + (hgt - sh) / 2, r->dstRect.left + (w - sw) / 2, 0, 0};
    area.bottom = area.top + sh;
    area.right = area.left + sw;
    const int32_t row = box.top + (bh - sh) / 2, col = box.left + (bw - sw) / 2;
    r->pixelDisplayProc(&map, &area, row, col, nullptr);
}

}  // namespace

extern "C" {

Boolean CheckProxiesSupported(PixelDisplayProc displayProc)
{
    if (displayProc) return 1;
    ridedu::ui::TellUser("This host cannot display pixels, so the dialog shows no preview.");
    return 0;
}

void CalcProxyRect(int16_t dlogID, int16_t item, const Rect *target, Rect *proxy, Fixed *sampleRate)
{
    // Both outputs are reset first, so each early return leaves an empty proxy and a step of 1.
    if (proxy) *proxy = Rect{0, 0, 0, 0};
    if (sampleRate) *sampleRate = kFixed1;
    Rect itemRect;
    if (!target || !ItemRectFromResources(dlogID, item, itemRect)) return;
    const int32_t iw = RectWidth(itemRect), ih = RectHeight(itemRect);
    const int32_t tw = RectWidth(*target), th = RectHeight(*target);
    if (iw <= 0 || ih <= 0 || tw <= 0 || th <= 0) return;
    // s = ceil(tw / iw) gives tw ≤ s * iw, and so ceil(tw / s) ≤ iw; the larger of the two axes
    // wins. A target 600 high and 300 wide in a 100 x 100 item gives s = max(3, 6) = 6.
    const int32_t s = std::clamp<int32_t>(std::max({int32_t(1), CeilDiv(tw, iw), CeilDiv(th, ih)}), 1, 32767);
    // Continuing that example at top 10, left 20: top = 1, left = 3, sh = 100, sw = 50, so the
    // proxy is {1, 3, 101, 53}.
    const int32_t top = FloorDiv(target->top, s), left = FloorDiv(target->left, s);
    const int32_t sh = CeilDiv(th, s), sw = CeilDiv(tw, s);
    const int32_t ph = std::min(sh, ih), pw = std::min(sw, iw);
    const int32_t pt = top + (sh - ph) / 2, pl = left + (sw - pw) / 2;
    if (proxy) *proxy = Rect{C16(pt), C16(pl), C16(pt + ph), C16(pl + pw)};
    // The step is a whole number, carried in 16.16 Fixed.
    if (sampleRate) *sampleRate = Fixed(s) << 16;
}

void OldCalcProxyRect(int16_t dlogID, int16_t item, const Rect *target, Rect *proxy)
{
    if (proxy) *proxy = Rect{0, 0, 0, 0};
    Rect itemRect;
    if (!target || !ItemRectFromResources(dlogID, item, itemRect)) return;
    const int32_t iw = RectWidth(itemRect), ih = RectHeight(itemRect);
    const int32_t tw = RectWidth(*target), th = RectHeight(*target);
    if (iw <= 0 || ih <= 0 || tw <= 0 || th <= 0) return;
    const int32_t ph = std::min(th, ih), pw = std::min(tw, iw);
    // A 300 x 500 target in a 100 x 100 item gives top (300 - 100) / 2 = 100 and left 200, so the
    // proxy is {100, 200, 200, 300}.
    const int32_t pt = target->top + (th - ph) / 2, pl = target->left + (tw - pw) / 2;
    if (proxy) *proxy = Rect{C16(pt), C16(pl), C16(pt + ph), C16(pl + pw)};
}

void SetUpDialogForProxies(DialogPtr dialog, FilterRecord *record)
{
    // The dispose hook is added on the first call only, whether or not the window is a dialog.
    static bool hooked = false;
    if (!hooked) {
        ridedu::windows::AddDisposeHook(&Forget);
        hooked = true;
    }
    // A second call for the same dialog replaces its record.
    if (!ridedu::dialogs::IsDialog(dialog)) return;
    Records()[dialog] = record;
}

void MakeOutputProxy(DialogPtr dialog, int16_t item)
{
    int16_t type;
    Rect r;
    Handle h;
    if (!ridedu::dialogs::ItemInfo(dialog, item, type, r, h)) return;
    // A preview reports clicks only when the item list enabled it.
    const int16_t disabled = int16_t(type & itemDisable);
    // The item keeps its rectangle but becomes a user item whose handle field carries the draw
    // procedure.
    SetDialogItem(dialog, item, int16_t(userItem | disabled), reinterpret_cast<Handle>(&DrawOutputProxy), &r);
}

}  // extern "C"
