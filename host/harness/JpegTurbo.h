// JPEG files the suite's codec leaves out, read through Debian's
// libjpeg-turbo (TurboJPEG): progressive and arithmetic-coded files. The
// suite's codec stays the host's JPEG reader for baseline and extended
// sequential Huffman files; these readers take only what it refuses for
// being outside that subset. Also the EXIF orientation of a JPEG file and
// the turn or flip that shows a document upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/Document.h"

namespace lghost {

// What the frame header (the first SOFn marker) of a JPEG stream says.
struct JpegFrame {
    int marker = 0;     // 0xC0 ... 0xCF, or 0 when none was found
    int precision = 0;  // bits a sample
    // "progressive", "arithmetic-coded", "progressive arithmetic-coded",
    // "lossless", "hierarchical" or "baseline"/"extended" for the codec's own.
    std::string kind;
    // Outside the subset of the suite's codec.
    bool outsideSubset() const { return marker != 0xC0 && marker != 0xC1; }
};
JpegFrame JpegFrameOf(const uint8_t *data, size_t size);

// The density of a JFIF APP0 segment as Fixed pixels per inch, or 0.
Fixed JpegJfifResolution(const uint8_t *data, size_t size);

// Reads the stream whole through libjpeg-turbo: one component gives grey,
// three RGB, four CMYK (as the file stores them: 255 for no ink in the
// usual inverted files, as the document holds CMYK). A damaged stream, or
// one libjpeg-turbo warns about (cut short, corrupt data), is refused with
// its message. The JFIF density gives the resolution. With `keepPacked` an
// RGB image may come back packed (Document::packed).
bool ReadJpegWithTurbo(const uint8_t *data, size_t size, Document &doc, std::string &error, bool keepPacked = false);

// The orientation (1 to 8) in the EXIF block of a JPEG stream's APP1
// segment; 1 when there is none.
int JpegExifOrientation(const uint8_t *data, size_t size);
// "rotated 90 degrees clockwise" ...: what orientation `o` asks of a viewer.
const char *OrientationWords(int o);
// Turns or flips every plane (and the selection) so that an image stored
// with orientation `o` (EXIF and TIFF numbering) stands upright.
void ApplyOrientation(Document &doc, int o);

}  // namespace lghost
