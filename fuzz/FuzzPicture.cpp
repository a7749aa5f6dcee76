// DrawPicture on arbitrary bytes: at the picture's size, scaled up and
// scaled down, into a 32-bit world.
#include <cstdint>

#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"

// Each call copies the input bytes into a handle and draws them as a picture into a 64 x 64 world,
// at three destination rectangles.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Because the static's initializer runs only on the first call, InitGraf runs once per
    // process.
    static bool init = (InitGraf(&qd.thePort), true);
    (void)init;
    Handle h = nullptr;
    // A failed copy ends this input before any world exists, so only the handle needs disposing
    // below.
    if (PtrToHand(data, &h, Size(size)) != noErr) return 0;
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 64, 64};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == noErr && world) {
        CGrafPtr savePort = nullptr;
        GDHandle saveDevice = nullptr;
        // The current port and device are saved here and restored before the world is disposed, so
        // the disposed world never stays the current port.
        GetGWorld(&savePort, &saveDevice);
        SetGWorld(world, nullptr);
        for (const Rect &dst : {Rect{0, 0, 64, 64}, Rect{-10, 5, 300, 20}, Rect{3, 3, 7, 9}})
            DrawPicture(reinterpret_cast<PicHandle>(h), &dst);
        SetGWorld(savePort, saveDevice);
        DisposeGWorld(world);
    }
    DisposeHandle(h);
    return 0;
}
