/*
 * Puts pages that gs wrote as raw netpbm files into an X drawable. MakeMapping turns the context's
 * colour cube and grey ramp into per-component lookup tables once. ParseLayout checks a mapped
 * file's header and size without copying pixels, and RowSamples then yields one row as 8-bit
 * samples. PutFile ties these together: it converts rows into a BandImage, puts each band into the
 * drawable, and refills the same band for the next rows. BandImage uses a shared-memory segment
 * when the server can attach it, and otherwise uses plain XPutImage on malloc'd data.
 */
#include "DPSPages.h"

#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dpspage {

namespace {

// Scales v from 0..255 to 0..max, rounding to nearest, then multiplies by mult. Example: max 5,
// mult 36, v 128 gives (640 + 127) / 255 = 3, so the entry is 108.
void Levels(unsigned long out[256], unsigned long max, unsigned long mult)
{
    for (unsigned v = 0; v < 256; ++v) out[v] = (v * max + 127) / 255 * mult;
}

// Skips blanks and comments; false at the end of the data.
bool SkipSpace(const uint8_t *d, size_t n, size_t &i)
{
    // A '#' comment runs to the line end. When this returns true, d[i] is a non-blank byte, so
    // callers may read it.
    while (i < n) {
        if (d[i] == '#') {
            while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
        } else if (d[i] == ' ' || d[i] == '\t' || d[i] == '\n' || d[i] == '\r' || d[i] == '\v' || d[i] == '\f') {
            ++i;
        } else {
            return true;
        }
    }
    return false;
}

bool ReadNumber(const uint8_t *d, size_t n, size_t &i, uint32_t &v)
{
    // Fails at the end of the data or on a non-digit, so a missing number is caught.
    if (!SkipSpace(d, n, i) || d[i] < '0' || d[i] > '9') return false;
    uint64_t x = 0;
    while (i < n && d[i] >= '0' && d[i] <= '9') {
        x = x * 10 + uint64_t(d[i] - '0');
        // Accumulating in 64 bits lets the check stop before wrapping: "4294967296" fails at its
        // last digit.
        if (x > 0xFFFFFFFFu) return false;
        ++i;
    }
    v = uint32_t(x);
    return true;
}

}  // namespace

Mapping MakeMapping(const XStandardColormap *grayramp, const XStandardColormap *ccube)
{
    Mapping m;
    if (ccube && ccube->red_max > 0) {
        m.haveCube = true;
        m.cubeBase = ccube->base_pixel;
        Levels(m.red, ccube->red_max, ccube->red_mult);
        Levels(m.green, ccube->green_max, ccube->green_mult);
        Levels(m.blue, ccube->blue_max, ccube->blue_mult);
        // Only red_max is tested before the cube is used, and a cube makes the context a colour
        // one.
        m.device = Device::ppm;
    }
    if (grayramp && grayramp->red_max > 0) {
        m.haveGray = true;
        m.grayBase = grayramp->base_pixel;
        Levels(m.gray, grayramp->red_max, grayramp->red_mult);
        // Grey entries hold whole pixel values with the base already added. Cube entries omit
        // cubeBase, which Pixel adds.
        for (unsigned long &g : m.gray) g += m.grayBase;
        // A ramp with red_max 1 has two levels, so gs writes a bitmap.
        if (!m.haveCube) m.device = grayramp->red_max > 1 ? Device::pgm : Device::pbm;
    } else if (!m.haveCube) {
        // Neither: black and white pixels 0 and 1.
        m.haveGray = true;
        // Values 0..127 become pixel 0 and 128..255 become pixel 1, since (127 + 127) / 255 = 0
        // and (128 + 127) / 255 = 1.
        Levels(m.gray, 1, 1);
    }
    if (m.haveCube) {
        // Also ends true without a ramp. The loop stops at the first grey whose ramp pixel differs
        // from the cube's.
        m.grayIsCube = true;
        for (unsigned v = 0; v < 256 && m.grayIsCube; ++v)
            m.grayIsCube = !m.haveGray || m.gray[v] == m.cubeBase + m.red[v] + m.green[v] + m.blue[v];
    }
    // Finds sh in 0, 8, 16, 24 where every level equals v << sh. Example: red_max 255 and red_mult
    // 65536 give (v*255 + 127) / 255 = v, times 65536, so the result is 16.
    auto shift = [](const unsigned long levels[256]) {
        for (int sh = 0; sh <= 24; sh += 8) {
            bool all = true;
            for (unsigned long v = 0; v < 256 && all; ++v) all = levels[v] == v << sh;
            if (all) return sh;
        }
        return -1;
    };
    // Shifts are kept only when Pixel would add no base and never takes the grey path, so PutFile
    // can skip Pixel entirely.
    if (m.grayIsCube && m.cubeBase == 0) {
        m.redShift = shift(m.red);
        m.greenShift = shift(m.green);
        m.blueShift = shift(m.blue);
    }
    return m;
}

bool ParseLayout(const uint8_t *d, size_t n, Layout &layout, std::string &why)
{
    if (n < 2 || d[0] != 'P' || (d[1] != '4' && d[1] != '5' && d[1] != '6')) {
        why = "not a raw netpbm image";
        return false;
    }
    const char kind = char(d[1]);
    size_t i = 2;
    uint32_t w = 0, h = 0, max = 1;
    // P4 has no maxval, so max stays 1 for it.
    if (!ReadNumber(d, n, i, w) || !ReadNumber(d, n, i, h) || (kind != '4' && !ReadNumber(d, n, i, max))) {
        why = "a damaged netpbm header";
        return false;
    }
    // The 30000 caps keep rowBytes * h and the sample vector bounded. Maxval 255 lets samples be
    // used as bytes unchanged.
    if (w == 0 || h == 0 || w > 30000 || h > 30000 || (kind != '4' && max != 255)) {
        why = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " (maxval " + std::to_string(max) + ")";
        return false;
    }
    // Ensures a byte exists to step over after the last number.
    if (i >= n) {
        why = "no pixel data";
        return false;
    }
    ++i;  // the one blank after the header
    // P4 rows are padded to whole bytes: a width of 10 takes 2 bytes.
    const size_t rowBytes = kind == '4' ? (size_t(w) + 7) / 8 : size_t(w) * (kind == '6' ? 3 : 1);
    // Dividing avoids overflow in rowBytes * h. Example: P6 width 10 gives rowBytes 30; with 95
    // bytes left, 95 / 30 = 3, so a height of up to 3 passes.
    if ((n - i) / rowBytes < h) {
        why = "the pixel data ends early";
        return false;
    }
    layout.kind = kind;
    layout.channels = kind == '6' ? 3 : 1;
    layout.width = w;
    layout.height = h;
    layout.offset = i;
    layout.rowBytes = rowBytes;
    return true;
}

const uint8_t *RowSamples(const Layout &layout, const uint8_t *d, uint32_t y, uint8_t *scratch)
{
    // The caller must keep y below layout.height. ParseLayout has checked only those rows against
    // the size.
    const uint8_t *row = d + layout.offset + size_t(y) * layout.rowBytes;
    if (layout.kind != '4') return row;
    // P4 stores the most significant bit first, and a set bit is black. Pixel 9 is bit 6 of byte
    // 1.
    for (uint32_t x = 0; x < layout.width; ++x) scratch[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    return scratch;
}

bool ParseNetpbm(const uint8_t *d, size_t n, Image &image, std::string &why)
{
    Layout l;
    if (!ParseLayout(d, n, l, why)) return false;
    image.width = l.width;
    image.height = l.height;
    image.channels = l.channels;
    image.samples.resize(size_t(l.width) * l.height * size_t(l.channels));
    const size_t stride = size_t(l.width) * size_t(l.channels);
    if (l.kind != '4') {
        // P5 and P6 rows have no padding, so rowBytes equals stride and the pixels copy in one
        // block.
        std::memcpy(image.samples.data(), d + l.offset, image.samples.size());
        return true;
    }
    // Each P4 row is expanded straight into its place in samples, which serves as RowSamples'
    // scratch.
    for (uint32_t y = 0; y < l.height; ++y) RowSamples(l, d, y, image.samples.data() + size_t(y) * stride);
    return true;
}

namespace {

// The page file mapped read-only; unmapped and closed on every path out.
struct MappedFile {
    int fd = -1;
    void *base = MAP_FAILED;
    size_t size = 0;
    ~MappedFile()
    {
        if (base != MAP_FAILED) munmap(base, size);
        if (fd >= 0) close(fd);
    }
};

}  // namespace

struct BandImage::Segment {
    // Holds the segment's description out of the header, so XShm.h is needed only here.
    XShmSegmentInfo info{};
};

namespace {

bool gAttachFailed = false;
// Returning 0 lets Xlib carry on after the refused attach instead of ending the program.
int AttachError(Display *, XErrorEvent *)
{
    gAttachFailed = true;
    return 0;
}

}  // namespace

BandImage::BandImage(Display *dpy, unsigned depth, unsigned width, unsigned rows, bool shared) : dpy_(dpy), rows_(rows)
{
    // A zero size leaves image_ null, and Image() then reports that no image could be made.
    if (width == 0 || rows == 0) return;
    Visual *visual = DefaultVisual(dpy, DefaultScreen(dpy));
    if (shared && XShmQueryExtension(dpy)) {
        segment_ = new Segment;
        XShmSegmentInfo &info = segment_->info;
        // The -1 values are the failure results of shmget and shmat. They tell the cleanup below
        // which steps succeeded.
        info.shmid = -1;
        info.shmaddr = reinterpret_cast<char *>(-1);
        image_ = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &info, width, rows);
        if (image_) info.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * rows, IPC_CREAT | 0600);
        if (info.shmid >= 0) info.shmaddr = static_cast<char *>(shmat(info.shmid, nullptr, 0));
        if (info.shmaddr != reinterpret_cast<char *>(-1)) {
            image_->data = info.shmaddr;
            info.readOnly = False;
            // A server elsewhere refuses the attach with an error: caught
            // here, and the connection is used instead.
            XSync(dpy, False);
            // The first sync delivers earlier errors to the old handler. The second makes any
            // attach error arrive while AttachError is installed.
            XErrorHandler before = XSetErrorHandler(AttachError);
            gAttachFailed = false;
            const bool sent = XShmAttach(dpy, &info);
            XSync(dpy, False);
            XSetErrorHandler(before);
            shared_ = sent && !gAttachFailed;
        }
        // Removed now: the segment goes away once both sides detach, even
        // if this process dies.
        if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);
        // Failure undoes the steps in reverse. data is nulled so XDestroyImage does not free the
        // shared block.
        if (!shared_) {
            if (info.shmaddr != reinterpret_cast<char *>(-1)) shmdt(info.shmaddr);
            if (image_) {
                image_->data = nullptr;
                XDestroyImage(image_);
                image_ = nullptr;
            }
            delete segment_;
            segment_ = nullptr;
        }
    }
    if (shared_) return;
    // bytes_per_line 0 lets Xlib compute the row length with 32-bit padding. The malloc'd data is
    // freed later by XDestroyImage.
    image_ = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, width, rows, 32, 0);
    if (!image_) return;
    image_->data = static_cast<char *>(std::malloc(size_t(image_->bytes_per_line) * rows));
    if (!image_->data) {
        XDestroyImage(image_);
        image_ = nullptr;
    }
}

BandImage::~BandImage()
{
    // The server detaches and is synced before this process detaches, so the server never reads a
    // segment that is gone. Nulling data stops XDestroyImage from freeing shared memory.
    if (shared_) {
        XShmDetach(dpy_, &segment_->info);
        XSync(dpy_, False);
        shmdt(segment_->info.shmaddr);
        image_->data = nullptr;
        delete segment_;
    }
    if (image_) XDestroyImage(image_);
}

void BandImage::Put(Drawable drawable, GC gc, int y, unsigned rows)
{
    if (!image_) return;
    const unsigned width = unsigned(image_->width);
    if (shared_) {
        XShmPutImage(dpy_, drawable, gc, image_, 0, 0, 0, y, width, rows, False);
        XSync(dpy_, False);  // the server has read the segment
    } else {
        XPutImage(dpy_, drawable, gc, image_, 0, 0, 0, y, width, rows);
    }
}

bool BandImage::Get(Drawable drawable, int y, unsigned rows)
{
    if (!image_ || rows == 0 || rows > rows_) return false;
    if (shared_) {
        // XShmGetImage fetches as many rows as the image's own height, so the height is shrunk for
        // the call and then restored.
        image_->height = int(rows);
        const bool ok = XShmGetImage(dpy_, drawable, image_, 0, y, AllPlanes);
        image_->height = int(rows_);
        return ok;
    }
    // Writes into the existing image at (0, 0). A non-null result converts to true.
    return XGetSubImage(dpy_, drawable, 0, y, unsigned(image_->width), rows, AllPlanes, ZPixmap, image_, 0, 0);
}

bool PutFile(const std::string &path, Display *dpy, Drawable drawable, GC gc, unsigned width, unsigned height,
             unsigned depth, const Mapping &mapping, std::string &why)
{
    MappedFile file;
    struct stat st{};
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or non-regular file means gs produced no page.
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "gs wrote no page";
        return false;
    }
    file.size = size_t(st.st_size);
    // An empty file cannot be mapped, so it is rejected here with the format message.
    if (file.size == 0) {
        why = "not a raw netpbm image";
        return false;
    }
    // Populated up front: one pass over the page cache instead of a fault
    // every few pages.
    file.base = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
    if (file.base == MAP_FAILED) {
        why = "the page cannot be mapped";
        return false;
    }
    const uint8_t *data = static_cast<const uint8_t *>(file.base);
    Layout l;
    if (!ParseLayout(data, file.size, l, why)) return false;
    // Matching the context's size also guarantees each row fits the band image's width.
    if (l.width != width || l.height != height) {
        why = "the page is " + std::to_string(l.width) + " x " + std::to_string(l.height) + ", not " +
              std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    // A band of about 1 MiB, filled and put again and again: it stays in
    // the cache and needs no fresh pages.
    const unsigned band = unsigned(std::max<size_t>(1, std::min<size_t>(height, (size_t(1) << 20) / (size_t(width) * 4))));
    BandImage put(dpy, depth, width, band);
    XImage *xi = put.Image();
    if (!xi) {
        why = "no image of that depth";
        return false;
    }
    const size_t line = size_t(xi->bytes_per_line);
    // Only P4 rows need expanding, so other kinds get an empty buffer.
    std::vector<uint8_t> scratch(l.kind == '4' ? width : 0);
    const bool little32 = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst;
    const bool bytes8 = xi->bits_per_pixel == 8;
    // The fast path needs P6 samples and shifts from MakeMapping. Otherwise rs, gs and bs (-1
    // cast) go unused.
    const bool shifts = little32 && l.channels == 3 && mapping.redShift >= 0 && mapping.greenShift >= 0 &&
                        mapping.blueShift >= 0;
    const unsigned rs = unsigned(mapping.redShift), gs = unsigned(mapping.greenShift), bs = unsigned(mapping.blueShift);
    for (uint32_t top = 0; top < height; top += band) {
        // The last band may be shorter: a height of 600 with bands of 256 gives 256, 256, 88.
        const unsigned rows = std::min(band, height - top);
        for (unsigned r = 0; r < rows; ++r) {
            const uint8_t *s = RowSamples(l, data, top + r, scratch.data());
            // Rows step by bytes_per_line, which may exceed width times the pixel size.
            uint8_t *out = reinterpret_cast<uint8_t *>(xi->data) + size_t(r) * line;
            if (shifts) {
                // The common 24-bit case: each sample is moved to its byte.
                for (uint32_t x = 0; x < width; ++x, s += 3) {
                    const uint32_t v32 = uint32_t(s[0]) << rs | uint32_t(s[1]) << gs | uint32_t(s[2]) << bs;
                    std::memcpy(out + size_t(x) * 4, &v32, 4);
                }
                continue;
            }
            for (uint32_t x = 0; x < width; ++x, s += l.channels) {
                // A grey sample is passed as r = g = b, so Pixel can use the grey ramp.
                const unsigned long v = l.channels == 3 ? mapping.Pixel(s[0], s[1], s[2]) : mapping.Pixel(s[0], s[0], s[0]);
                if (little32) {
                    const uint32_t v32 = uint32_t(v);
                    std::memcpy(out + size_t(x) * 4, &v32, 4);
                } else if (bytes8) {
                    out[x] = uint8_t(v);
                } else {
                    // Other depths and byte orders go through Xlib's general pixel store.
                    XPutPixel(xi, int(x), int(r), v);
                }
            }
        }
        // Each band is put before the loop refills the same image; Put allows the refill once it
        // returns.
        put.Put(drawable, gc, int(top), rows);
    }
    // Waits until the server has handled every band before reporting success.
    XSync(dpy, False);
    return true;
}

}  // namespace dpspage
