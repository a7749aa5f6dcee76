// The screen reader: the root window's pixels through XShmGetImage (one
// shared segment per call) or XGetImage, converted row by row into 32-bit
// RGB pixels by the screen's visual. Direct visuals scale each channel to
// 8 bits as floor(v x 255 / max) through a table per channel; mapped
// visuals take the default colormap's colours, round(c x 255 / 65535).
#include "ReadDisplay.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- Errors of one request, without Xlib's default handler ----

bool gTrapped = false;
int Trap(Display *, XErrorEvent *)
{
    gTrapped = true;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display *d) : d_(d)
    {
        XSync(d_, False);
        gTrapped = false;
        old_ = XSetErrorHandler(Trap);
    }
    ~ErrorTrap() { XSetErrorHandler(old_); }
    // Whether an error came since the trap was set.
    bool Failed()
    {
        XSync(d_, False);
        return gTrapped;
    }

private:
    Display *d_;
    int (*old_)(Display *, XErrorEvent *);
};

// ---- The screen's pixels as the server sends them ----

struct Shot {
    XImage *image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
};

void Release(Display *d, Shot &s)
{
    if (!s.image) return;
    if (s.shared) {
        XShmDetach(d, &s.shm);
        XSync(d, False);
        shmdt(s.shm.shmaddr);
        s.image->data = nullptr;
    }
    XDestroyImage(s.image);
    s.image = nullptr;
}

bool ShmGet(Display *d, Window root, Visual *visual, int depth, int x, int y, unsigned w, unsigned h, Shot &s)
{
    if (!XShmQueryExtension(d)) return false;
    XImage *img = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &s.shm, w, h);
    if (!img) return false;
    const size_t bytes = size_t(img->bytes_per_line) * h;
    s.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s.shm.shmid < 0) {
        XDestroyImage(img);
        return false;
    }
    s.shm.shmaddr = img->data = static_cast<char *>(shmat(s.shm.shmid, nullptr, 0));
    if (s.shm.shmaddr == reinterpret_cast<char *>(-1)) {
        shmctl(s.shm.shmid, IPC_RMID, nullptr);
        img->data = nullptr;
        XDestroyImage(img);
        return false;
    }
    s.shm.readOnly = False;
    bool ok;
    {
        // A server on another machine refuses the segment.
        ErrorTrap trap(d);
        ok = XShmAttach(d, &s.shm) && !trap.Failed();
    }
    // Gone once both sides have let go of it.
    shmctl(s.shm.shmid, IPC_RMID, nullptr);
    if (!ok) {
        shmdt(s.shm.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        return false;
    }
    s.image = img;
    s.shared = true;
    if (!XShmGetImage(d, root, img, x, y, AllPlanes)) {
        Release(d, s);
        return false;
    }
    return true;
}

// ---- Conversion ----

int Shift(unsigned long mask)
{
    int n = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++n;
    return n;
}

// One channel of a direct visual: its value scaled to 8 bits.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    std::vector<uint8_t> table;  // by the channel's value
    void Set(unsigned long m)
    {
        mask = m;
        shift = Shift(m);
        const unsigned long max = m >> shift;
        table.resize(max + 1);
        for (unsigned long v = 0; v <= max; ++v) table[v] = uint8_t(v * 255 / max);
    }
    uint32_t operator()(unsigned long p) const { return table[(p & mask) >> shift]; }
};

// The pixel values of one row of the server's image.
void ReadRow(const XImage *img, int y, unsigned long *out)
{
    const auto *row = reinterpret_cast<const uint8_t *>(img->data) + size_t(y) * size_t(img->bytes_per_line);
    const int w = img->width;
    const bool lsb = img->byte_order == LSBFirst;
    switch (img->bits_per_pixel) {
    case 32:
        for (int x = 0; x < w; ++x, row += 4)
            out[x] = lsb ? uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16 | uint32_t(row[3]) << 24
                         : uint32_t(row[3]) | uint32_t(row[2]) << 8 | uint32_t(row[1]) << 16 | uint32_t(row[0]) << 24;
        return;
    case 24:
        for (int x = 0; x < w; ++x, row += 3)
            out[x] = lsb ? uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16
                         : uint32_t(row[2]) | uint32_t(row[1]) << 8 | uint32_t(row[0]) << 16;
        return;
    case 16:
        for (int x = 0; x < w; ++x, row += 2)
            out[x] = lsb ? uint32_t(row[0]) | uint32_t(row[1]) << 8 : uint32_t(row[1]) | uint32_t(row[0]) << 8;
        return;
    case 8:
        for (int x = 0; x < w; ++x) out[x] = row[x];
        return;
    default:
        for (int x = 0; x < w; ++x) out[x] = XGetPixel(const_cast<XImage *>(img), x, y);
        return;
    }
}

bool IsDirect(const Visual *v)
{
    return v->c_class == TrueColor || v->c_class == DirectColor;
}

// The image's pixels into `out` (width x height words).
bool Convert(Display *d, int screen, Visual *visual, const XImage *src, uint32_t *out)
{
    const int w = src->width, h = src->height;
    if (IsDirect(visual)) {
        const bool plain = src->bits_per_pixel == 32 && src->byte_order == LSBFirst && visual->red_mask == 0xFF0000 &&
                           visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
        if (plain) {
            // The usual 24-bit layout: red and blue change places.
            // Whole words, so that the loop vectorises; `out` may be the
            // source itself.
            for (int y = 0; y < h; ++y) {
                const char *row = src->data + size_t(y) * size_t(src->bytes_per_line);
                uint32_t *o = out + size_t(y) * size_t(w);
                for (int x = 0; x < w; ++x) {
                    uint32_t p;
                    std::memcpy(&p, row + size_t(x) * 4, 4);
                    o[x] = (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
                }
            }
            return true;
        }
        Channel r, g, b;
        r.Set(visual->red_mask);
        g.Set(visual->green_mask);
        b.Set(visual->blue_mask);
        std::vector<unsigned long> row(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            ReadRow(src, y, row.data());
            uint32_t *o = out + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) o[x] = r(row[x]) | g(row[x]) << 8 | b(row[x]) << 16;
        }
        return true;
    }
    // A colormap: every entry's colour once.
    const int entries = visual->map_entries;
    if (entries <= 0 || entries > 65536) return false;
    std::vector<XColor> colors(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) colors[size_t(i)].pixel = unsigned(i);
    XQueryColors(d, DefaultColormap(d, screen), colors.data(), entries);
    auto eight = [](unsigned short c) { return uint32_t((uint32_t(c) * 255 + 32767) / 65535); };
    std::vector<uint32_t> table(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const XColor &c = colors[size_t(i)];
        table[size_t(i)] = eight(c.red) | eight(c.green) << 8 | eight(c.blue) << 16;
    }
    std::vector<unsigned long> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        ReadRow(src, y, row.data());
        uint32_t *o = out + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) o[x] = row[x] < unsigned(entries) ? table[row[x]] : 0;
    }
    return true;
}

// XDestroyImage of an image whose data is a shared segment.
int DestroyShmImage(XImage *image)
{
    if (image->data) shmdt(image->data);
    std::free(image);
    return 1;
}

// The screen whose root `d` is, or whose window it is.
int ScreenOf(Display *display, Drawable d)
{
    for (int i = 0; i < ScreenCount(display); ++i)
        if (RootWindow(display, i) == d) return i;
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    {
        ErrorTrap trap(display);
        if (!XGetGeometry(display, d, &root, &x, &y, &w, &h, &border, &depth) || trap.Failed()) return -1;
    }
    for (int i = 0; i < ScreenCount(display); ++i)
        if (RootWindow(display, i) == root) return i;
    return -1;
}

}  // namespace

extern "C" {

Bool XReadDisplayQueryExtension(Display *display, int *eventBase, int *errorBase)
{
    if (eventBase) *eventBase = 0;
    if (errorBase) *errorBase = 0;
    return display != nullptr;
}

XImage *XReadDisplay(Display *display, Drawable d, int x, int y, unsigned int width, unsigned int height,
                     unsigned long /*hints*/, unsigned long *hintsReturn)
{
    if (hintsReturn) *hintsReturn = 0;
    if (!display || width == 0 || height == 0) return nullptr;
    const int screen = ScreenOf(display, d);
    if (screen < 0) return nullptr;
    const long sw = DisplayWidth(display, screen), sh = DisplayHeight(display, screen);
    if (x < 0 || y < 0 || long(x) + long(width) > sw || long(y) + long(height) > sh) return nullptr;

    const Window root = RootWindow(display, screen);
    Visual *visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    Shot shot;
    if (!ShmGet(display, root, visual, depth, x, y, width, height, shot)) {
        ErrorTrap trap(display);
        shot.image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
        if (trap.Failed() && shot.image) {
            XDestroyImage(shot.image);
            shot.image = nullptr;
        }
        if (!shot.image) return nullptr;
    }

    auto *out = static_cast<XImage *>(std::calloc(1, sizeof(XImage)));
    if (!out) {
        Release(display, shot);
        return nullptr;
    }
    char *data = nullptr;
    bool inShm = false;
    if (shot.shared && shot.image->bits_per_pixel == 32 && shot.image->bytes_per_line == int(width) * 4) {
        // The pixels are converted where the server put them: the server
        // lets go of the segment, this process keeps it as the image's data
        // until the image is destroyed.
        XShmDetach(display, &shot.shm);
        XFlush(display);
        data = shot.image->data;
        inShm = true;
    } else {
        data = static_cast<char *>(std::malloc(size_t(width) * size_t(height) * 4));
    }
    if (!data || !Convert(display, screen, visual, shot.image, reinterpret_cast<uint32_t *>(data))) {
        std::free(out);
        if (inShm) {
            shmdt(data);
            shot.image->data = nullptr;
            XDestroyImage(shot.image);
        } else {
            std::free(data);
            Release(display, shot);
        }
        return nullptr;
    }
    if (inShm) {
        shot.image->data = nullptr;
        XDestroyImage(shot.image);
    } else {
        Release(display, shot);
    }
    out->width = int(width);
    out->height = int(height);
    out->format = ZPixmap;
    out->data = data;
    out->byte_order = LSBFirst;
    out->bitmap_unit = 32;
    out->bitmap_bit_order = LSBFirst;
    out->bitmap_pad = 32;
    out->depth = 24;
    out->bytes_per_line = int(width) * 4;
    out->bits_per_pixel = 32;
    out->red_mask = 0xFF;
    out->green_mask = 0xFF00;
    out->blue_mask = 0xFF0000;
    if (!XInitImage(out)) {
        if (inShm) shmdt(data);
        else std::free(data);
        std::free(out);
        return nullptr;
    }
    if (inShm) out->f.destroy_image = DestroyShmImage;
    return out;
}

}  // extern "C"
