// TIFF files for the host's documents, read and written through libtiff.
//
// Reading takes one page (the first, or the one asked for) of grey,
// bilevel, RGB, palette or CMYK images of 1 to 16 bits a sample, in strips
// or tiles, contiguous or planar, with any compression libtiff decodes;
// other photometric kinds (YCbCr without JPEG, CIE L*a*b*, LogLuv ...) go
// through libtiff's RGBA rendering. An extra sample marked as alpha becomes
// the document's transparency (associated alpha is divided out: the
// document holds unassociated alpha); further extra samples become extra
// channels. 16-bit samples are reduced to 8 (v*255/65535, rounded), as the
// document holds 8 bits a sample. Resolution in inches or centimetres is
// kept. The orientation tag is reported and applied only when asked.
//
// Writing: bitmap as 1-bit MinIsBlack, grey (duotone and multichannel from
// their first plane) as 8-bit grey, indexed as an 8-bit palette image
// (as RGB when it has transparency), RGB, CMYK as ink amounts (0 = no ink),
// Lab rendered to RGB; transparency as one unassociated alpha sample.
// HSL and HSB are refused. LZW with the horizontal predictor by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/Document.h"

namespace lghost {

// TIFF compression 8, the registered code for Deflate (zlib) data; 32946
// is the older private code for the same data.
constexpr int kTiffDeflate = 8;


// True for names ending in .tif or .tiff (any case).
bool IsTiffName(const std::string &path);
// True when the bytes begin with a TIFF or BigTIFF header.
bool LooksLikeTiff(const uint8_t *data, size_t size);

struct TiffReadOptions {
    int page = 1;             // 1 for the first
    bool keepPacked = false;  // an 8-bit grey or RGB page may come back packed
};

struct TiffReadInfo {
    int pages = 0;            // the number of pages in the file
    int bitsPerSample = 0;    // as stored
    int orientation = 1;      // the orientation tag (1 when absent)
    std::string kind;         // "RGB, LZW, strips", for -v
};

bool ReadTiffFile(const std::string &path, Document &doc, std::string &error, const TiffReadOptions &options,
                  TiffReadInfo *info = nullptr);

// Compression codes of the writer: "none", "lzw", "deflate", "packbits",
// "jpeg". False for another word.
bool ParseTiffCompression(const std::string &word, int &code);
constexpr int kTiffDefaultCompression = 5;  // LZW

// Writes straight to `path`; `compression` a libtiff code from
// ParseTiffCompression. JPEG compression takes 8-bit grey and colour only.
bool WriteTiffFile(const Document &doc, const std::string &path, int compression, std::string &error);

}  // namespace lghost
