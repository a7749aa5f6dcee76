#include "DPSPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dpspage {

namespace {

void Levels(unsigned long out[256], unsigned long max, unsigned long mult)
{
    for (unsigned v = 0; v < 256; ++v) out[v] = (v * max + 127) / 255 * mult;
}

// Skips blanks and comments; false at the end of the data.
bool SkipSpace(const uint8_t *d, size_t n, size_t &i)
{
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
    if (!SkipSpace(d, n, i) || d[i] < '0' || d[i] > '9') return false;
    uint64_t x = 0;
    while (i < n && d[i] >= '0' && d[i] <= '9') {
        x = x * 10 + uint64_t(d[i] - '0');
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
        m.device = Device::ppm;
    }
    if (grayramp && grayramp->red_max > 0) {
        m.haveGray = true;
        m.grayBase = grayramp->base_pixel;
        Levels(m.gray, grayramp->red_max, grayramp->red_mult);
        for (unsigned long &g : m.gray) g += m.grayBase;
        if (!m.haveCube) m.device = grayramp->red_max > 1 ? Device::pgm : Device::pbm;
    } else if (!m.haveCube) {
        // Neither: black and white pixels 0 and 1.
        m.haveGray = true;
        Levels(m.gray, 1, 1);
    }
    return m;
}

bool ParseNetpbm(const uint8_t *d, size_t n, Image &image, std::string &why)
{
    if (n < 2 || d[0] != 'P' || (d[1] != '4' && d[1] != '5' && d[1] != '6')) {
        why = "not a raw netpbm image";
        return false;
    }
    const char kind = char(d[1]);
    size_t i = 2;
    uint32_t w = 0, h = 0, max = 1;
    if (!ReadNumber(d, n, i, w) || !ReadNumber(d, n, i, h) || (kind != '4' && !ReadNumber(d, n, i, max))) {
        why = "a damaged netpbm header";
        return false;
    }
    if (w == 0 || h == 0 || w > 30000 || h > 30000 || (kind != '4' && max != 255)) {
        why = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " (maxval " + std::to_string(max) + ")";
        return false;
    }
    if (i >= n) {
        why = "no pixel data";
        return false;
    }
    ++i;  // the one blank after the header
    const size_t rowBytes = kind == '4' ? (size_t(w) + 7) / 8 : size_t(w) * (kind == '6' ? 3 : 1);
    if ((n - i) / rowBytes < h) {
        why = "the pixel data ends early";
        return false;
    }
    image.width = w;
    image.height = h;
    image.channels = kind == '6' ? 3 : 1;
    image.samples.resize(size_t(w) * h * size_t(image.channels));
    if (kind != '4') {
        std::memcpy(image.samples.data(), d + i, image.samples.size());
        return true;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t *row = d + i + size_t(y) * rowBytes;
        uint8_t *out = image.samples.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    }
    return true;
}

bool PutFile(const std::string &path, Display *dpy, Drawable drawable, GC gc, unsigned width, unsigned height,
             unsigned depth, const Mapping &mapping, std::string &why)
{
    std::vector<uint8_t> data;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(f);
    } else {
        why = "gs wrote no page";
        return false;
    }
    Image img;
    if (!ParseNetpbm(data.data(), data.size(), img, why)) return false;
    data.clear();
    data.shrink_to_fit();
    if (img.width != width || img.height != height) {
        why = "the page is " + std::to_string(img.width) + " x " + std::to_string(img.height) + ", not " +
              std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    XImage *xi = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), depth, ZPixmap, 0, nullptr, width, height,
                              32, 0);
    if (!xi) {
        why = "no image of that depth";
        return false;
    }
    xi->data = static_cast<char *>(std::malloc(size_t(xi->bytes_per_line) * height));
    if (!xi->data) {
        XDestroyImage(xi);
        why = "out of memory";
        return false;
    }
    const bool little = xi->byte_order == LSBFirst;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *s = img.samples.data() + size_t(y) * width * size_t(img.channels);
        uint8_t *row = reinterpret_cast<uint8_t *>(xi->data) + size_t(y) * size_t(xi->bytes_per_line);
        for (uint32_t x = 0; x < width; ++x, s += img.channels) {
            const unsigned long v = img.channels == 3 ? mapping.Pixel(s[0], s[1], s[2]) : mapping.Pixel(s[0], s[0], s[0]);
            if (xi->bits_per_pixel == 32 && little) {
                const uint32_t v32 = uint32_t(v);
                std::memcpy(row + size_t(x) * 4, &v32, 4);
            } else if (xi->bits_per_pixel == 8) {
                row[x] = uint8_t(v);
            } else {
                XPutPixel(xi, int(x), int(y), v);
            }
        }
    }
    XPutImage(dpy, drawable, gc, xi, 0, 0, 0, 0, width, height);
    XSync(dpy, False);
    XDestroyImage(xi);
    return true;
}

}  // namespace dpspage
