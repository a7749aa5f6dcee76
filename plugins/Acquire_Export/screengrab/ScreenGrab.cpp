// screengrab's entry: start runs the capture on the display the person
// sits at and keeps the screen's pixels; continue delivers them as one
// interleaved RGB band; finish frees them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ReadDisplay.h"
#include "ScreenGrab.h"
#include "protocol/AcquireExport.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"

namespace {

constexpr int16_t kModeRGB = 3;
constexpr int32_t k72dpi = 0x00480000;

// The first pixels of a row packed with byte shuffles where the processor
// has them (SSSE3): 16 bytes in, 12 out, each store running 4 bytes into
// the next pixels' place, so it stops 6 pixels before the row's end.
// Returns how many pixels it packed.
__attribute__((target("ssse3"))) int32_t PackRowSsse3(const char *in, uint8_t *out, int32_t width)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size_t(x) * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(x) * 3), _mm_shuffle_epi8(v, order));
    }
    return x;
}
int32_t (*const gPackRow)(const char *, uint8_t *, int32_t) =
    __builtin_cpu_supports("ssse3") ? PackRowSsse3 : nullptr;

// The capture of the current transaction, and the band handed out last.
XImage *gImage = nullptr;
int32_t gNextRow = 0;
uint8_t *gBand = nullptr;

void FreeBand()
{
    std::free(gBand);
    gBand = nullptr;
}

void FreeImage()
{
    if (gImage) XDestroyImage(gImage);
    gImage = nullptr;
    gNextRow = 0;
}

int16_t DoStart(AcquireRecord *r)
{
    FreeBand();
    FreeImage();
    r->pixels = nullptr;
    Display *d = screengrab::PersonsDisplay();
    if (!d) {
        // No box can be shown where nobody looks.
        std::fputs("Can't open display.\n", stderr);
        return resultCancelled;
    }
    int eventBase = 0, errorBase = 0;
    if (!XReadDisplayQueryExtension(d, &eventBase, &errorBase)) {
        screengrab::DoErrorBox("ReadDisplay extension not supported.");
        return resultCancelled;
    }
    screengrab::Rectangle rect;
    XImage *image = nullptr;
    if (screengrab::RunCapture(d, &image, &rect) != screengrab::Outcome::captured || !image) {
        if (image) XDestroyImage(image);
        return resultCancelled;
    }
    gImage = image;
    r->imageWidth = int16_t(image->width);
    r->imageHeight = int16_t(image->height);
    r->colorMode = kModeRGB;
    r->bitDepth = 8;
    r->planeCount = 3;
    r->horizontalRes = r->verticalRes = k72dpi;
    r->pixels = nullptr;
    return noErr;
}

int16_t DoContinue(AcquireRecord *r)
{
    FreeBand();
    r->pixels = nullptr;
    if (gImage && gNextRow >= gImage->height) return noErr;
    if (!gImage || gImage->width <= 0 || gImage->height <= 0 || !gImage->data) return resultNoMemory;
    const int32_t width = gImage->width, height = gImage->height, rows = height - gNextRow;
    const size_t rowBytes = size_t(width) * 3;
    gBand = static_cast<uint8_t *>(std::malloc(rowBytes * size_t(rows)));
    if (!gBand) return resultNoMemory;
    const bool plain = gImage->bits_per_pixel == 32 && gImage->byte_order == LSBFirst;
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t row = gNextRow + y;
        if (r->abortProc && r->abortProc()) {
            FreeBand();
            return resultCancelled;
        }
        if (r->progressProc) r->progressProc(row, height);
        uint8_t *out = gBand + size_t(y) * rowBytes;
        if (plain) {
            // Red in the low byte of each pixel, green next, blue third.
            // Four pixels (16 bytes) become three words (12 bytes) at a time.
            const char *in = gImage->data + size_t(row) * size_t(gImage->bytes_per_line);
            int32_t x = gPackRow ? gPackRow(in, out, width) : 0;
            in += size_t(x) * 4;
            out += size_t(x) * 3;
            for (; x + 4 <= width; x += 4, in += 16, out += 12) {
                uint32_t p[4], w[3];
                std::memcpy(p, in, 16);
                w[0] = (p[0] & 0xFFFFFFu) | p[1] << 24;
                w[1] = (p[1] >> 8 & 0xFFFFu) | p[2] << 16;
                w[2] = (p[2] >> 16 & 0xFFu) | p[3] << 8;
                std::memcpy(out, w, 12);
            }
            for (; x < width; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
        } else {
            for (int32_t x = 0; x < width; ++x, out += 3) {
                const unsigned long p = XGetPixel(gImage, x, row);
                out[0] = uint8_t(p & 0xFF);
                out[1] = uint8_t((p >> 8) & 0xFF);
                out[2] = uint8_t((p >> 16) & 0xFF);
            }
        }
    }
    r->pixels = gBand;
    r->pixelRect = Rect{int16_t(gNextRow), 0, int16_t(height), int16_t(width)};
    r->firstPlane = 0;
    r->lastPlane = 2;
    r->columnStride = 3;
    r->rowStride = int32_t(rowBytes);
    r->planeStride = 1;
    gNextRow = height;
    return noErr;
}

}  // namespace

PLUGIN_ENTRY(main_entry, ScreenGrabEntry, AcquireRecord)
{
    (void)data;
    switch (selector) {
    case acquireSelectorAbout:
        screengrab::ShowAbout();
        *result = noErr;
        return;
    case acquireSelectorPrepare:
        record->memoryBudget = 0;
        *result = noErr;
        return;
    case acquireSelectorStart:
        *result = DoStart(record);
        return;
    case acquireSelectorContinue:
        *result = DoContinue(record);
        return;
    case acquireSelectorFinish:
        FreeBand();
        FreeImage();
        *result = noErr;
        return;
    default:
        *result = resultBadAcquireSelector;
        return;
    }
}
