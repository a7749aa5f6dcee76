// Off-screen worlds and the plug-in utilities' off-screen bit maps: ports
// that own their pixels, made in Memory Manager memory so that a budget or
// an injected failure shows as memory full.
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

using namespace ridedu::qd;

namespace {

// Opens `port` with pixels of its own; the current port is left as it was.
// On failure the port is closed again.
OSErr OpenPortWithPixels(GrafPtr port, int16_t depth, const Rect &bounds, CTabHandle table)
{
    GrafPtr saved = ::qd.thePort;
    OpenPort(port);
    OSErr err = (port->visRgn && port->clipRgn) ? noErr : resultNoMemory;
    if (err == noErr) err = NewPortPixels(port, depth, bounds, table);
    if (err != noErr) ClosePort(port);
    SetPort(saved == port ? nullptr : saved);
    return err;
}

}  // namespace

extern "C" {

// Depth 0 means the main device's (32). Supported depths: 1, 2, 4, 8, 32.
// An indexed world uses a copy of ctab (null: the standard colours). The
// world's portRect and bounds are *bounds; its pixels start white.
QDErr NewGWorld(GWorldPtr *offscreen, int16_t pixelDepth, const Rect *bounds, CTabHandle ctab, GDHandle device,
                GWorldFlags flags)
{
    if (!offscreen) return paramErr;
    *offscreen = nullptr;
    if (!bounds || RectIsEmpty(*bounds)) return paramErr;
    if (pixelDepth == 0) pixelDepth = 32;
    if (pixelDepth != 1 && pixelDepth != 2 && pixelDepth != 4 && pixelDepth != 8 && pixelDepth != 32)
        return paramErr;
    GrafPtr port = reinterpret_cast<GrafPtr>(NewPtrClear(sizeof(GrafPort)));
    if (!port) return resultNoMemory;
    const OSErr err = OpenPortWithPixels(port, pixelDepth, *bounds, ctab);
    if (err != noErr) {
        DisposePtr(reinterpret_cast<Ptr>(port));
        return err;
    }
    *offscreen = port;
    return noErr;
}

void DisposeGWorld(GWorldPtr world)
{
    if (!IsOpenPort(world)) return;
    ClosePort(world);
    DisposePtr(reinterpret_cast<Ptr>(world));
}

void GetGWorld(CGrafPtr *port, GDHandle *device)
{
    if (port) *port = ::qd.thePort;
    if (device) *device = GetGDevice();
}

void SetGWorld(CGrafPtr port, GDHandle device)
{
    SetPort(port);
    if (device) SetGDevice(device);
}

PixMapHandle GetGWorldPixMap(GWorldPtr world)
{
    if (!world) return nullptr;
    SyncPortPixMap(world);
    return world->portPixMap;
}

GDHandle GetGWorldDevice(GWorldPtr world) { return GetMainDevice(); }

// Pixels never move here: locking only reports whether there are any.
Boolean LockPixels(PixMapHandle pm) { return pm && *pm && (**pm).baseAddr ? 1 : 0; }
void UnlockPixels(PixMapHandle pm) {}
Ptr GetPixBaseAddr(PixMapHandle pm) { return pm && *pm ? (**pm).baseAddr : nullptr; }

// The port's bits are 32-bit pixels covering r (bounds = portRect = clip =
// r), erased to white. The current port is not changed. On failure the
// port is left closed and false is returned.
Boolean CreateOffscreenBitMap(GrafPort *port, const Rect *r)
{
    if (!port || !r || RectIsEmpty(*r)) return 0;
    if (OpenPortWithPixels(port, 32, *r, nullptr) != noErr) return 0;
    if (port->clipRgn && *port->clipRgn) RectRgn(port->clipRgn, r);
    return 1;
}

void DestroyOffscreenBitMap(GrafPort *port) { ClosePort(port); }

}  // extern "C"
