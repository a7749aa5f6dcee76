// Reading and writing PNG and netpbm (PBM, PGM, PPM, PAM) files into and
// out of the host's document model.
//
// Reading detects the format from the content (the PNG signature, or the
// netpbm magic P1..P7), never from the name. On failure the document passed
// in is left untouched and `error` says what went wrong in words a user
// understands: "cannot open 'x': No such file or directory", "'x': not a
// PNG or PNM file", "'x': file is truncated", "'x': unsupported PNG: ...".
// The in-memory variants give the same messages without the file name.
//
// Sample conventions of the document and how they meet the files:
// - Bitmap planes hold 0 for black and 255 for white. PBM stores 1 for
//   black; PAM's BLACKANDWHITE tuple type stores 1 for white; PNG 1-bit
//   grey stores 1 for white. Writers treat plane values of 128 and above
//   as white.
// - CMYK planes hold 255 for no ink and 0 for full ink, as the editor's
//   CMYK planes do. Converted to RGB naively: R = C*K/255, G = M*K/255,
//   B = Y*K/255, rounded. A CMYK PAM carries ink amounts (0 = no ink), the
//   convention other tools use for that tuple type, so its samples are the
//   plane values inverted.
// - Lab planes: L 0..255 stands for L* 0..100; a and b hold a*+128 and
//   b*+128. Lab is taken relative to D50 (as in ICC profiles) and goes to
//   sRGB through XYZ with the Bradford adaptation from D50 to D65.
// - Samples of more than 8 bits, or with a maxval other than 255, are
//   rescaled to 0..255 with rounding: v*255/maxval to the nearest integer.
// - Resolution: a PNG pHYs chunk in pixels per metre becomes pixels per
//   inch (Fixed, rounded to the nearest 1/65536; a value within the
//   precision of the metre unit of a whole number of pixels per inch is
//   taken as that whole number, so 300 ppi survives a round trip). netpbm
//   files carry no resolution: 72 ppi.
//
// What each format keeps:
// - PNG: bitmap (1-bit grey), greyscale (8-bit grey), indexed (8-bit
//   palette), RGB; CMYK and Lab converted to RGB; duotone and multichannel
//   as grey from their first plane; the transparency plane as alpha. Layer
//   masks and extra channels are not written. A bitmap or indexed document
//   with transparency is written as grey+alpha or RGBA so that nothing of
//   the transparency is lost. An indexed document's transparent index is
//   written as tRNS (that entry clear, the others opaque); reading, a
//   palette PNG whose tRNS is just that gives an indexed document with the
//   index, and any other tRNS (partial or several clear entries) gives RGB
//   with alpha. 16-bit samples are read as 8 (see above).
// - .pbm: bitmap documents only. .pgm: the first colour plane as grey
//   (index values for indexed documents; 0/255 for bitmap). .ppm: colour as
//   RGB (grey and bitmap repeated in three channels; indexed through its
//   palette; CMYK and Lab converted). .pnm: P4 for bitmap, P5 for greyscale,
//   duotone and multichannel, P6 otherwise. These carry no transparency.
// - .pam: every plane, losslessly. The tuple type names the mode:
//   BLACKANDWHITE, GRAYSCALE, RGB, and this host's own CMYK, LAB, INDEXED,
//   HSL, HSB, DUOTONE and MULTICHANNEL, with "_ALPHA" appended when the
//   document has transparency. Planes after the colour planes and alpha (a
//   layer mask, extra channels) are counted in DEPTH and read back as extra
//   channels. An indexed PAM holds the index values and reads back with a
//   grey ramp palette. A bitmap PAM has MAXVAL 1, unless one of its other
//   planes holds values other than 0 and 255: then MAXVAL is 255 (this
//   reader takes a BLACKANDWHITE sample of at least half of MAXVAL as white).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/Document.h"

namespace lghost {

enum class ImageFormat {
    FromName,  // from the file name's extension
    Png,       // .png
    Pbm,       // .pbm (P4)
    Pgm,       // .pgm (P5)
    Ppm,       // .ppm (P6)
    Pnm,       // .pnm: P4, P5 or P6 by the document's mode
    Pam,       // .pam (P7)
};

// The format named by the file's extension (case-insensitive); FromName
// when the extension is none of those above.
ImageFormat FormatFromName(const std::string &path);

// With `keepPacked`, a large raw grey or RGB netpbm file (maxval 255) may
// come back packed (Document::packed), for a caller that takes that form.
bool ReadImage(const std::string &path, Document &doc, std::string &error, bool keepPacked = false);
bool ReadImageFromMemory(const uint8_t *data, size_t size, Document &doc, std::string &error);

// Writes straight to `path` (creating or truncating it). On failure the file
// may hold part of the image; callers that need to keep an old file intact
// write to a temporary name and rename.
bool WriteImage(const Document &doc, const std::string &path, std::string &error,
                ImageFormat format = ImageFormat::FromName);
// `format` must not be FromName. `out` is replaced with the file's bytes.
bool WriteImageToMemory(const Document &doc, ImageFormat format, std::vector<uint8_t> &out, std::string &error);

}  // namespace lghost
