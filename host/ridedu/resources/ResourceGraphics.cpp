// Cursors, colour icons, colour patterns and icons read from resources.
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/resources/ResourceGraphics.h"
#include "ridedu/resources/Resources.h"

namespace {

// Pairs the handle GetCursor gave out with a copy of the resource bytes it was built from; later
// calls compare those bytes to decide whether the handle can be reused.
struct CachedCursor {
    CursHandle handle = nullptr;
    std::vector<uint8_t> bytes;  // the resource it was made from
};

// Keyed by (home file refNum, cursor id), so the same id in two files gets separate entries. The
// function-local static is built on first use.
std::map<std::pair<int16_t, int16_t>, CachedCursor> &Cursors()
{
    static std::map<std::pair<int16_t, int16_t>, CachedCursor> cache;
    return cache;
}

// Copies the handle's whole contents into a vector. A null handle or a null master pointer gives
// an empty vector, which the callers treat as no resource.
std::vector<uint8_t> Bytes(Handle h)
{
    if (!h || !*h) return {};
    const Size n = GetHandleSize(h);
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(*h), reinterpret_cast<const uint8_t *>(*h) + n);
}

// An icon family member with its mask: 'ICN#' (32 x 32) or 'ics#' (16 x 16).
bool PlotMaskedIcon(const Rect &r, OSType type, int16_t id, int size)
{
    const std::vector<uint8_t> b = Bytes(GetResource(type, id));
    // The resource holds the 1-bit image and then its mask, each size*size/8 bytes: 128 for 32
    // ('ICN#') and 32 for 16 ('ics#'). Shorter data is refused so that both halves can be read.
    const size_t half = size_t(size) * size_t(size) / 8;
    if (b.size() < 2 * half) return false;
    ridedu::qd::PlotMonoIcon(r, b.data(), b.data() + half, size);
    return true;
}

// 'icl8': 32 x 32 pixels in the standard 256 colours, masked by the
// family's 'ICN#' when there is one.
bool PlotColorIcon8(const Rect &r, int16_t id)
{
    std::vector<uint8_t> pixels = Bytes(GetResource(FourCC("icl8"), id));
    // 1024 bytes is 32 x 32 at one byte per pixel. Without a current port there is nothing to draw
    // into.
    if (pixels.size() < 1024 || !::qd.thePort) return false;
    std::vector<uint8_t> mask = Bytes(GetResource(FourCC("ICN#"), id));
    CTabHandle table = ridedu::qd::NewStandardColorTable(8);
    if (!table) return false;
    PixMap src{};
    src.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    // Rows are 32 bytes (one per pixel). The pixmap flag in rowBytes is what lets the cast PixMap
    // be passed to CopyMask as a BitMap.
    src.rowBytes = int16_t(kPixMapFlag | 32);
    src.bounds = Rect{0, 0, 32, 32};
    src.hRes = src.vRes = 72 << 16;
    src.pixelSize = 8;
    src.cmpCount = 1;
    src.cmpSize = 8;
    src.pixelFormat = k8IndexedPixelFormat;
    src.pmTable = table;
    BitMap maskBits{};
    if (mask.size() >= 256) {
        // An 'ICN#' of at least 256 bytes has its mask in the second 128 bytes, 4 bytes per
        // 32-pixel row. Without one, a null mask is passed and the whole square is copied.
        maskBits.baseAddr = reinterpret_cast<Ptr>(mask.data() + 128);
        maskBits.rowBytes = 4;
        maskBits.bounds = Rect{0, 0, 32, 32};
    }
    const Rect all{0, 0, 32, 32};
    // Source and mask rects are the full 32 x 32 image; the destination r may be any size, so the
    // icon is scaled into it.
    CopyMask(reinterpret_cast<const BitMap *>(&src), mask.size() >= 256 ? &maskBits : nullptr, &::qd.thePort->portBits,
             &all, &all, &r);
    // The colour table is made for each call and freed here. The pixel and mask vectors are
    // locals, so nothing from this call outlives it.
    DisposeCTable(table);
    return true;
}

}  // namespace

extern "C" {

CursHandle GetCursor(int16_t cursorID)
{
    Handle res = GetResource(FourCC("CURS"), cursorID);
    const std::vector<uint8_t> bytes = Bytes(res);
    Cursor cursor;
    // A missing resource and bytes that do not form a cursor both report resNotFound.
    if (bytes.empty() || !ridedu::qd::CursorFromBytes(bytes.data(), bytes.size(), &cursor)) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    // HomeResFile names the file in the chain the resource was found in. operator[] creates an
    // empty entry on the first request.
    CachedCursor &entry = Cursors()[{HomeResFile(res), cursorID}];
    // The cached handle is reused only while it is still a valid heap handle and the resource
    // bytes are unchanged.
    if (entry.handle && ridedu::memory::IsValidHandle(reinterpret_cast<Handle>(entry.handle)) &&
        entry.bytes == bytes)
        return entry.handle;
    Handle h = NewHandle(sizeof(Cursor));
    // A failed allocation returns null and leaves the cache entry as it was.
    if (!h) return nullptr;
    std::memcpy(*h, &cursor, sizeof(Cursor));
    // The cache keeps one handle per resource for the life of the process;
    // a resource that changed gets a new one and the old stays valid.
    entry.handle = reinterpret_cast<CursHandle>(h);
    entry.bytes = bytes;
    return entry.handle;
}

CIconHandle GetCIcon(int16_t iconID)
{
    const std::vector<uint8_t> bytes = Bytes(GetResource(FourCC("cicn"), iconID));
    if (bytes.empty()) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    return ridedu::qd::CIconFromBytes(bytes.data(), bytes.size());
}

PixPatHandle GetPixPat(int16_t patID)
{
    const std::vector<uint8_t> bytes = Bytes(GetResource(FourCC("ppat"), patID));
    if (bytes.empty()) {
        ridedu::rsrc::SetResError(resNotFound);
        return nullptr;
    }
    return ridedu::qd::PixPatFromBytes(bytes.data(), bytes.size());
}

Handle GetIcon(int16_t iconID)
{
    Handle h = GetResource(FourCC("ICON"), iconID);
    // 128 bytes is 32 x 32 at one bit per pixel; shorter data gives null.
    return h && GetHandleSize(h) >= 128 ? h : nullptr;
}

OSErr PlotIconID(const Rect *theRect, int16_t, int16_t, int16_t theResID)
{
    if (!theRect || !::qd.thePort) return paramErr;
    const Rect &r = *theRect;
    // Small means both sides are at most 16. For example, a 16 x 16 rect tries 'ics#' first, while
    // a 32 x 32 rect tries 'icl8' first.
    const bool small = RectWidth(r) <= 16 && RectHeight(r) <= 16;
    // Fallback order: 'icl8' (large rects only), 'ics#' (small only), 'ICN#', 'ics#' at any size,
    // 'cicn', then 'ICON'. The alignment and transform arguments are ignored.
    if (!small && PlotColorIcon8(r, theResID)) return noErr;
    if (small && PlotMaskedIcon(r, FourCC("ics#"), theResID, 16)) return noErr;
    if (PlotMaskedIcon(r, FourCC("ICN#"), theResID, 32)) return noErr;
    if (PlotMaskedIcon(r, FourCC("ics#"), theResID, 16)) return noErr;
    // The colour icon is built just for this drawing and disposed right after it.
    if (CIconHandle ci = GetCIcon(theResID)) {
        PlotCIcon(&r, ci);
        DisposeCIcon(ci);
        return noErr;
    }
    if (Handle icon = GetIcon(theResID)) {
        PlotIcon(&r, icon);
        return noErr;
    }
    return resNotFound;
}

}  // extern "C"
