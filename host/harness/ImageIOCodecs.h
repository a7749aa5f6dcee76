// Internals shared by the PNG and netpbm readers and writers behind
// ImageIO.h: the byte sinks writers feed, the codec entry points and the
// colour conversions of the writers that hold only grey or RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/Document.h"
#include "harness/ImageIO.h"

namespace lghost::imageio {

constexpr int32_t kMaxSide = 30000;

// Where a writer's bytes go. put() returns false once writing failed; the
// sink keeps the reason.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool put(const void *data, size_t size) = 0;
    virtual bool flush() { return true; }
    // About `size` more bytes are coming: room may be made for them ahead.
    virtual void expect(uint64_t size) { (void)size; }
};

class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<uint8_t> &out) : out_(out) {}
    bool put(const void *data, size_t size) override;
    void expect(uint64_t size) override;

private:
    std::vector<uint8_t> &out_;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE *f) : f_(f) {}
    bool put(const void *data, size_t size) override;
    bool flush() override;
    void expect(uint64_t size) override;
    int errorNumber() const { return errno_; }  // 0 while nothing failed

private:
    std::FILE *f_;
    int errno_ = 0;
};

bool LooksLikePng(const uint8_t *data, size_t size);
bool LooksLikePnm(const uint8_t *data, size_t size);

// Decoders fill `doc` completely or return false with a message (no file
// name in it). They may leave `doc` half filled on failure.
bool DecodePng(const uint8_t *data, size_t size, Document &doc, std::string &error);
bool DecodePnm(const uint8_t *data, size_t size, Document &doc, std::string &error);
// A raw PGM, PPM or PAM whose header is in `head` (the first bytes of the
// open regular file `fd`, of `fileSize` bytes), its raster read from the
// file a band at a time. False when it cannot be read so (another netpbm
// kind, a header past the head, a fault, a file cut short meanwhile): the
// caller then decodes the whole file, which also words any error. With
// `pack`, a grey or RGB raster of maxval 255 is read into Document::packed.
bool DecodePnmRasterFromFile(const uint8_t *head, size_t headSize, int fd, uint64_t fileSize, Document &doc,
                             std::string &error, bool pack = false);

// Encoders expect a document that passed validate(). A sink failure is
// reported as a false return; the caller asks the sink why.
bool EncodePng(const Document &doc, ByteSink &sink, std::string &error);
bool EncodePnm(const Document &doc, ImageFormat format, ByteSink &sink, std::string &error);
// Whether EncodePnm writes this packed document's samples as they are
// (else the caller unpacks it first).
bool PnmTakesPacked(const Document &doc, ImageFormat format);

// The PAM tuple type (without "_ALPHA") that names a mode.
const char *PamTupleTypeForMode(int mode);

// v (0..maxval) to 0..255, rounded to the nearest.
inline uint8_t RescaleSample(uint32_t v, uint32_t maxval)
{
    return uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
}

// How writers that hold one grey channel or three RGB channels see a mode.
enum class ColourKind {
    Bitmap,     // one plane, 0 black / 255 white
    Grey,       // greyscale, duotone, multichannel: the first plane as grey
    Indexed,    // index values into the palette
    Rgb,        // RGB, CMYK and Lab: rendered to RGB
    Unsupported // HSL, HSB: only PAM keeps them
};
ColourKind ColourKindOf(int mode);

// Row y of the document's colour as interleaved sRGB (width * 3 bytes), for
// every mode whose kind is not Unsupported.
void RenderRgbRow(const Document &doc, int32_t y, uint8_t *rgb);

// Single-pixel conversions, exposed for tests.
void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t rgb[3]);
void LabToRgb(uint8_t l, uint8_t a, uint8_t b, uint8_t rgb[3]);
// Their inverses, and the luminance (Rec. 601 weights, rounded) of a colour.
void RgbToCmyk(const uint8_t rgb[3], uint8_t cmyk[4]);
void RgbToLab(const uint8_t rgb[3], uint8_t lab[3]);
uint8_t RgbToGrey(uint8_t r, uint8_t g, uint8_t b);

// Pixels per metre <-> Fixed pixels per inch, as ImageIO.h describes.
Fixed PixelsPerMetreToFixedPpi(uint32_t ppm);
uint32_t FixedPpiToPixelsPerMetre(Fixed ppi);  // 0 when ppi <= 0

}  // namespace lghost::imageio
