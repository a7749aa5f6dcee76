// Set-up shared by the encoder and the decoder: the frame's components and
// their sampling, the MCU geometry, the colour-transform rules and the
// construction of Huffman codes from a table definition.
#pragma once

#include <cstdint>

#include "jpeg/DCTError.h"

constexpr int kDCTMaxComponents = 4;
// Sampling factors run from 1 to 4, so an MCU holds at most 16 blocks of each
// component.
constexpr int kDCTMaxBlocksPerMCU = kDCTMaxComponents * 16;

// Colour transform codes.
enum : int { kTransformNone = 0, kTransformYCbCr = 1, kTransformYCCK = 2, kTransformAuto = 16383 };

struct DCTComponent {
    int id = 0;
    int h = 1, v = 1;        // sampling factors
    int qt = 0;              // quantisation-table number
    int dcTbl = 0, acTbl = 0;
    int pred = 0;            // DC predictor
    // Geometry, from DCTInitCommon.
    int width = 0, height = 0;    // samples
    int blocksW = 0, blocksH = 0; // blocks holding image samples
    int mcuW = 1, mcuH = 1;       // blocks of this component in one MCU
    int hFactor = 1, vFactor = 1; // hmax / h, vmax / v
    int stride = 0;               // bytes of one line of a strip buffer
};

struct DCTFrame {
    int columns = 0, rows = 0;
    int nComp = 0;
    DCTComponent comp[kDCTMaxComponents];
    int hmax = 1, vmax = 1;
    int mcusPerRow = 0, mcuRows = 0;
    int stripLines = 8;           // image rows per MCU row
    int blocksPerMCU = 0;
};

// Checks sampling factors and computes the MCU geometry. `decoder` admits
// what only a reader accepts (a sum of H x V above 10); both refuse factors
// outside 1..4 and ratios to the largest factor that are not whole numbers.
void DCTInitCommon(DCTFrame &frame, bool decoder);

// Resolves a transform code against the component count: YCbCr with four
// components becomes YCCK, with fewer than three none; anything unusable
// is an error.
int DCTResolveTransform(int transform, int nComp);

void DCTreset_dc(DCTFrame &frame);

// Codes of a Huffman table in the order of its symbols, built by the
// standard assignment.
struct DCTHuffCodes {
    int count;
    uint16_t code[256];
    uint8_t length[256];
};

// Builds the codes of a table definition (16 counts, then the symbols) and
// checks it: an over-committed or all-ones code, too many symbols, symbols
// a DC or AC table cannot hold. `decoder` selects the reader's messages.
void DCTsize_codes(const uint8_t counts[16], const uint8_t *symbols, bool dc, bool decoder, DCTHuffCodes &out);

inline int DCTSizeCategory(uint32_t magnitude) { return magnitude ? 32 - __builtin_clz(magnitude) : 0; }
