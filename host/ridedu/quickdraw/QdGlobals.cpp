// The QuickDraw globals, the main graphics device and the error of the
// last QuickDraw call.
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace {

constexpr int16_t W(uint16_t v) { return int16_t(v); }

constexpr Rect kDefaultScreen{0, 0, 768, 1024};

// The arrow pointer, hot spot at its tip.
constexpr Cursor kArrow{
    {W(0x0000), W(0x4000), W(0x6000), W(0x7000), W(0x7800), W(0x7C00), W(0x7E00), W(0x7F00), W(0x7F80),
     W(0x7C00), W(0x6C00), W(0x4600), W(0x0600), W(0x0300), W(0x0300), W(0x0000)},
    {W(0xC000), W(0xE000), W(0xF000), W(0xF800), W(0xFC00), W(0xFE00), W(0xFF00), W(0xFF80), W(0xFFC0),
     W(0xFFE0), W(0xFE00), W(0xEF00), W(0xCF00), W(0x0780), W(0x0780), W(0x0380)},
    {1, 1}};

constexpr Pattern kWhite{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kBlack{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
constexpr Pattern kGray{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
constexpr Pattern kLtGray{{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}};
constexpr Pattern kDkGray{{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};

OSErr &LastError()
{
    static OSErr err = noErr;
    return err;
}

// The main screen as a device: 32 bits deep; its pixels belong to the
// window layer, so the map has none here.
struct MainDevice {
    PixMap map{};
    PixMapPtr mapMaster = nullptr;
    GDevice device{};
    GDPtr deviceMaster = nullptr;
    GDHandle current = nullptr;

    MainDevice()
    {
        map.rowBytes = kPixMapFlag;
        map.bounds = kDefaultScreen;
        map.hRes = map.vRes = 72 << 16;
        map.pixelType = RGBDirect;
        map.pixelSize = 32;
        map.cmpCount = 3;
        map.cmpSize = 8;
        map.pixelFormat = k32ARGBPixelFormat;
        mapMaster = &map;
        device.gdType = 2;
        device.gdPMap = &mapMaster;
        device.gdRect = kDefaultScreen;
        deviceMaster = &device;
        current = &deviceMaster;
    }
};

MainDevice &Main()
{
    static MainDevice d;
    return d;
}

}  // namespace

extern "C" {

// Constant-initialised, so that the random seed and the patterns are valid
// before any code runs.
QDGlobals qd = {1, {nullptr, 0, kDefaultScreen}, kArrow, kDkGray, kLtGray, kGray, kBlack, kWhite, nullptr};

// Puts the standard patterns, the arrow and the screen back. The current
// port and the random seed are kept: a host may seed before the first
// InitGraf and may call InitGraf again for every module it runs.
void InitGraf(void *globalPtr)
{
    ::qd.screenBits.baseAddr = nullptr;
    ::qd.screenBits.rowBytes = 0;
    ::qd.screenBits.bounds = Main().device.gdRect;
    ::qd.arrow = kArrow;
    ::qd.white = kWhite;
    ::qd.black = kBlack;
    ::qd.gray = kGray;
    ::qd.ltGray = kLtGray;
    ::qd.dkGray = kDkGray;
    LastError() = noErr;
}

QDErr QDError() { return LastError(); }

GDHandle GetMainDevice() { return &Main().deviceMaster; }
GDHandle GetGDevice() { return Main().current; }
void SetGDevice(GDHandle device) { Main().current = device ? device : &Main().deviceMaster; }

}  // extern "C"

namespace ridedu::qd {

void SetQDError(OSErr err) { LastError() = err; }

void SetScreenBounds(const Rect &bounds)
{
    Main().device.gdRect = bounds;
    Main().map.bounds = bounds;
    ::qd.screenBits.bounds = bounds;
}

}  // namespace ridedu::qd
