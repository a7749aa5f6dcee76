// Composing the screen from the windows' backing stores, and PNG files of
// it or of one window.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ridedu/quickdraw/QuickDrawHost.h"
#include "ridedu/quickdraw/Screen.h"
#include "ridedu/windows/WindowsInternal.h"

namespace ridedu::screen {

namespace {

constexpr uint8_t kDesktopGrey = 0xA0;
constexpr uint8_t kTitleGrey = 0xDD;

// Spreads an 8-bit grey over QuickDraw's 16-bit colour channels by multiplying by 257, so 0xDD
// (221) becomes 0xDDDD (56797), 255 becomes 65535 and 0 stays 0. The grey stays as the port's
// foreground colour afterwards, which is why callers set ForeColor(blackColor) again before
// framing or drawing text.
void Paint(const Rect &r, uint8_t grey)
{
    const RGBColor c{uint16_t(grey * 257), uint16_t(grey * 257), uint16_t(grey * 257)};
    RGBForeColor(&c);
    PaintRect(&r);
}

// Draws into whatever port is current; Compose sets the screen port first. The content is copied
// over the result afterwards, so only the parts of these fills outside the content rectangle stay
// visible.
void DrawFrame(WindowPtr w)
{
    const WindowPeek peek = reinterpret_cast<WindowPeek>(w);
    const Rect c = windows::ContentRect(w);
    const Rect s = windows::StructureRect(w);
    ForeColor(blackColor);
    PenNormal();
    // Each later paint is one pixel further in than the one before. What remains visible is a
    // black outer ring, then a white ring, then black up to the content.
    if (peek->procID == dBoxProc) {
        // A heavy frame: black, white, then a black line around the content.
        Paint(s, 0);
        Rect r = s;
        InsetRect(&r, 1, 1);
        Paint(r, 255);
        InsetRect(&r, 1, 1);
        Paint(r, 0);
    } else if (peek->procID == altDBoxProc) {
        // The body is 2 pixels short of the structure's bottom-right corner. The drop is the same
        // size, moved 2 pixels down and right. Both are painted black.
        Rect body{s.top, s.left, int16_t(s.bottom - 2), int16_t(s.right - 2)};
        Rect drop{int16_t(s.top + 2), int16_t(s.left + 2), s.bottom, s.right};
        Paint(drop, 0);
        Paint(body, 0);
    } else {
        // Every other procID gets a rectangle one pixel larger than the content on each side. Once
        // the content is copied in, only a 1-pixel black border is left.
        Rect r{int16_t(c.top - 1), int16_t(c.left - 1), int16_t(c.bottom + 1), int16_t(c.right + 1)};
        Paint(r, 0);
    }
    if (!windows::HasTitleBar(w)) return;
    const Rect title = windows::TitleBarRect(w);
    ForeColor(blackColor);
    FrameRect(&title);
    // Inset by one so the fill keeps the black outline that FrameRect just drew. Highlighted
    // windows get the light grey band and all others get white.
    Rect inner = title;
    InsetRect(&inner, 1, 1);
    Paint(inner, peek->hilited ? kTitleGrey : 255);
    ForeColor(blackColor);
    if (peek->goAwayFlag) {
        // An 11×11 box, 4 pixels below the title bar's top and 8 pixels in from its left.
        Rect box{int16_t(title.top + 4), int16_t(title.left + 8), int16_t(title.top + 15), int16_t(title.left + 19)};
        FrameRect(&box);
    }
    // Skips a null handle and a title whose Pascal length byte is 0.
    if (peek->titleHandle && **peek->titleHandle) {
        Str255 text;
        PStrCopy(text, reinterpret_cast<ConstStr255Param>(*peek->titleHandle));
        TextFont(systemFont);
        TextSize(12);
        TextFace(peek->hilited ? bold : normal);
        const int16_t width = StringWidth(text);
        // Clipping to the band keeps a long title off the outline. The title is centred: for a bar
        // from 100 to 300 and a string 60 wide, x = (100 + 300 − 60) / 2 = 170. The baseline sits
        // 5 pixels above the bar's bottom.
        ClipRect(&inner);
        MoveTo(int16_t((title.left + title.right - width) / 2), int16_t(title.bottom - 5));
        DrawString(text);
        // Clipping is opened up again so the next window's frame, drawn in the same port, is not
        // cut to this title bar.
        Rect all{-32767, -32767, 32767, 32767};
        ClipRect(&all);
    }
}

// Copies whole rows of 4-byte pixels from the window's store into the screen buffer, over the
// frame. The area is clamped to the screen and to the store's size. For a content right edge of
// 50, a screen 40 wide and a store 60 wide, right becomes 40. The store is read at the same (left,
// y) coordinates that index the screen.
void CopyContent(WindowPtr w, std::vector<uint8_t> &screen, int32_t sw, int32_t sh)
{
    windows::WindowHost &h = *windows::Host(w);
    const Rect c = h.content;
    const int32_t top = std::max<int32_t>(c.top, 0), left = std::max<int32_t>(c.left, 0);
    const int32_t bottom = std::min<int32_t>({c.bottom, sh, h.storeHeight});
    const int32_t right = std::min<int32_t>({c.right, sw, h.storeWidth});
    if (bottom <= top || right <= left) return;
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(&screen[(size_t(y) * size_t(sw) + size_t(left)) * 4], windows::StorePixel(h, left, y),
                    size_t(right - left) * 4);
}

// out.width and out.height must already be set. Byte 0 of each 32-bit ARGB pixel is dropped and
// bytes 1–3 become R, G and B.
void ToRGB(const std::vector<uint8_t> &xrgb, Pixels &out)
{
    const size_t n = size_t(out.width) * size_t(out.height);
    out.rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        out.rgb[i * 3] = xrgb[i * 4 + 1];
        out.rgb[i * 3 + 1] = xrgb[i * 4 + 2];
        out.rgb[i * 3 + 2] = xrgb[i * 4 + 3];
    }
}

}  // namespace

Pixels Compose()
{
    Pixels out;
    const Rect s = ::qd.screenBits.bounds;
    // Never smaller than 1×1, so the buffer and the PixMap are never empty. The right and bottom
    // edges of the bounds serve as the size.
    out.width = std::max<int32_t>(1, s.right);
    out.height = std::max<int32_t>(1, s.bottom);
    std::vector<uint8_t> screen(size_t(out.width) * size_t(out.height) * 4, kDesktopGrey);

    // The caller's current port is put back at the end, so composing leaves QuickDraw's state as
    // it found it.
    GrafPtr saved = ::qd.thePort;
    GrafPort port;
    OpenCPort(&port);
    PixMap map{};
    map.baseAddr = reinterpret_cast<Ptr>(screen.data());
    // The kPixMapFlag bit marks the row-bytes value as belonging to a PixMap. Each row is 4 bytes
    // per pixel.
    map.rowBytes = int16_t(kPixMapFlag | (out.width * 4));
    map.bounds = Rect{0, 0, int16_t(out.height), int16_t(out.width)};
    // 72 dots per inch, as a 16.16 Fixed value.
    map.hRes = map.vRes = 72 << 16;
    map.pixelType = RGBDirect;
    map.pixelSize = 32;
    map.cmpCount = 3;
    map.cmpSize = 8;
    // ARGB byte order is the order ToRGB assumes when it skips byte 0.
    map.pixelFormat = k32ARGBPixelFormat;
    qd::UsePortPixels(&port, map, nullptr);
    SetPort(&port);
    // A white band the height of the menu bar, with a black line along its last row.
    Rect band{0, 0, windows::kMenuBarHeight, int16_t(out.width)};
    Paint(band, 255);
    ForeColor(blackColor);
    MoveTo(0, windows::kMenuBarHeight - 1);
    LineTo(int16_t(out.width - 1), windows::kMenuBarHeight - 1);

    const std::vector<WindowPtr> list = windows::WindowList();
    // The list is walked from its end, so its first window is drawn last and ends up on top.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!reinterpret_cast<WindowPeek>(*it)->visible) continue;
        SetPort(&port);
        DrawFrame(*it);
        CopyContent(*it, screen, out.width, out.height);
    }
    ClosePort(&port);
    ::qd.thePort = saved;
    ToRGB(screen, out);
    return out;
}

bool WindowContent(WindowPtr window, Pixels &out)
{
    return windows::ReadContentRGB(window, out.rgb, out.width, out.height);
}

// The size is checked against width × height × 3 first. libpng writes to path + ".part", which is
// then renamed, so a failed write never leaves a partial file at path. A row stride of 0 lets
// libpng derive the stride from the width.
bool WritePNG(const std::string &path, const Pixels &pixels, std::string &error)
{
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgb.size() != size_t(pixels.width) * size_t(pixels.height) * 3) {
        error = "there are no pixels to write";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(pixels.width);
    image.height = png_uint_32(pixels.height);
    image.format = PNG_FORMAT_RGB;
    const std::string temp = path + ".part";
    if (!png_image_write_to_file(&image, temp.c_str(), 0, pixels.rgb.data(), 0, nullptr)) {
        error = "cannot write '" + path + "': " + image.message;
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write '" + path + "'";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Reading the header alone gives the dimensions, which are capped at 16384 so the buffer stays
// bounded (at most 16384 × 16384 × 3 bytes). Setting the format to RGB has libpng convert any
// colour type, and PNG_IMAGE_SIZE then gives width × height × 3.
bool ReadPNG(const std::string &path, Pixels &pixels, std::string &error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read '" + path + "': " + image.message;
        return false;
    }
    if (image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        error = "'" + path + "' is too large";
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    pixels.width = int32_t(image.width);
    pixels.height = int32_t(image.height);
    pixels.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) {
        error = "cannot read '" + path + "': " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace ridedu::screen
