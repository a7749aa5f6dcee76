// The host's own decoder for the JPEG files neither the suite's codec nor
// Debian's libjpeg-turbo reads: 12-bit DCT frames (sequential and
// progressive) and lossless frames (predictive, 2 to 16 bits), Huffman- or
// arithmetic-coded. Written from the JPEG standard (ITU T.81): markers,
// Huffman entropy decoding with a lookahead table, the adaptive binary
// arithmetic decoder with its conditioning, the progressive scans' spectral
// selection and successive approximation, a separable float IDCT, and the
// seven lossless predictors with their point transform.
//
// Samples are reduced to the 8 bits a plane holds as round(v * 255 / max),
// max = 2^precision - 1 (a 12-bit sample 4095 gives 255, 2048 gives 128);
// DCT samples are first rounded and clamped to the frame's precision, after
// the colour transform. Colour follows the rules for 8-bit files: three DCT
// components are YCbCr unless an APP14 transform segment says RGB (transform 0)
// or, with neither a JFIF nor an APP14 segment, the component ids are 'R' 'G'
// 'B'; four are CMYK as stored, or YCCK when the APP14 transform is 2.
// Lossless components are stored as they are: one grey, three RGB, four
// CMYK. Two components give grey with an extra channel. Subsampled
// components are widened by repeating samples.
//
// Anything damaged is refused: data cut short, a marker inside a scan's
// data, a bad Huffman code, a missing table or restart marker, a component
// no scan covered. Before anything large is allocated, a Huffman-coded file
// must be big enough to hold the least data the declared size needs (one
// bit a block or sample), so a huge size declared over a few bytes fails at
// once. Arithmetic-coded data has neither such a floor nor invalid codes:
// damage shows only where it decodes to something impossible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/Document.h"

namespace lghost {

// Whether this decoder (rather than libjpeg-turbo) is the one to read a
// frame: SOFn marker and precision from JpegFrameOf. True for 12-bit
// DCT frames and for every lossless frame, Huffman- or arithmetic-coded.
bool JpegExtTakes(int sofMarker, int precision);

struct JpegExtInfo {
    int precision = 0;      // bits a sample in the file
    int components = 0;
    bool lossless = false;
    bool progressive = false;
};

// Decodes the whole stream into `doc` (grey, RGB, CMYK; 8 bits a sample).
// False with a message on anything it cannot read in full.
bool ReadJpegExt(const uint8_t *data, size_t size, Document &doc, std::string &error, JpegExtInfo *info = nullptr);

}  // namespace lghost
