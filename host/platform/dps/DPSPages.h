// Pages gs wrote, into a drawable: the netpbm file read defensively, each
// pixel turned into the drawable's pixel value through the context's colour
// cube and grey ramp, and put with XPutImage.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dpspage {

enum class Device { ppm, pgm, pbm };

// pixel = base + level * mult for each component, level = value * max / 255
// rounded. A colour context maps r == g == b through the grey ramp when it
// has one (the ramp holds more greys than the cube).
struct Mapping {
    Device device = Device::pbm;
    bool haveCube = false, haveGray = false;
    unsigned long cubeBase = 0, grayBase = 0;
    unsigned long red[256]{}, green[256]{}, blue[256]{}, gray[256]{};
    // The ramp gives what the cube gives for every grey (a true-colour
    // cube with a ramp that matches it): no grey test is needed.
    bool grayIsCube = false;
    // Further, each level is the value itself shifted to a byte of the
    // pixel (a 24-bit true-colour cube at base 0): shifts, or -1.
    int redShift = -1, greenShift = -1, blueShift = -1;
    unsigned long Pixel(uint8_t r, uint8_t g, uint8_t b) const
    {
        if (grayIsCube) return cubeBase + red[r] + green[g] + blue[b];
        if (haveGray && ((r == g && g == b) || !haveCube)) return gray[r];
        return cubeBase + red[r] + green[g] + blue[b];
    }
};
Mapping MakeMapping(const XStandardColormap *grayramp, const XStandardColormap *ccube);

// A raw netpbm image (P4, P5, P6, maxval 255) as 8-bit samples: 3 per pixel
// for P6, 1 otherwise (P4: 0 black, 255 white).
struct Image {
    int channels = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> samples;
};
bool ParseNetpbm(const uint8_t *data, size_t size, Image &image, std::string &why);

// Where the pixels of a raw netpbm image lie, checked against `size`
// without copying them: row y starts at data + offset + y * rowBytes.
struct Layout {
    char kind = 0;  // '4', '5' or '6'
    int channels = 0;
    uint32_t width = 0, height = 0;
    size_t offset = 0, rowBytes = 0;
};
bool ParseLayout(const uint8_t *data, size_t size, Layout &layout, std::string &why);

// One row as 8-bit samples: the data itself for P5 and P6; P4 bits
// expanded into `scratch` (width bytes).
const uint8_t *RowSamples(const Layout &layout, const uint8_t *data, uint32_t y, uint8_t *scratch);

// An image of up to `rows` rows of `width` pixels of `depth`, put into and
// fetched from drawables a band at a time. It goes through shared memory
// when the server offers that and can attach it (a server on this host),
// through the connection otherwise, or always so when `shared` is false.
class BandImage {
public:
    BandImage(Display *dpy, unsigned depth, unsigned width, unsigned rows, bool shared = true);
    ~BandImage();
    BandImage(const BandImage &) = delete;
    BandImage &operator=(const BandImage &) = delete;
    // Null when no image could be made.
    XImage *Image() const { return image_; }
    bool Shared() const { return shared_; }
    // Rows 0 to rows - 1 of the image to rows y on of the drawable; the
    // image may be refilled as soon as this returns.
    void Put(Drawable drawable, GC gc, int y, unsigned rows);
    // Rows y to y + rows - 1 of the drawable into rows 0 on of the image.
    bool Get(Drawable drawable, int y, unsigned rows);

private:
    Display *dpy_;
    XImage *image_ = nullptr;
    unsigned rows_ = 0;
    bool shared_ = false;
    struct Segment;
    Segment *segment_ = nullptr;
};

// Maps `path` into memory, checks it is width x height, turns its pixels
// into pixel values a band of rows at a time and puts each band into the
// drawable (the page is never copied whole).
bool PutFile(const std::string &path, Display *dpy, Drawable drawable, GC gc, unsigned width, unsigned height,
             unsigned depth, const Mapping &mapping, std::string &why);

}  // namespace dpspage
