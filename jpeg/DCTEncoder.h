// The encoder's state and its procedures. The entries of jpeg/JPEGCodec.h
// (JPEGOpen, JPEGEFlsBuf, JPEGClose) are built on these.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "jpeg/DCTCommon.h"
#include "jpeg/DCTTransforms.h"
#include "jpeg/FilterBase.h"
#include "jpeg/JPEGCodec.h"

// A Huffman table for coding: per symbol its code and the length of code
// and value bits together (0: the symbol has no code).
struct DCTHuffEnc {
    uint16_t code[256];
    uint8_t length[256];
};

// floor(x / D) for every x below 2^31 and D from 2 to 2^31, as one 64-bit
// multiplication and a shift (invariant division): with L = ceil(log2 D)
// and m = floor(2^(31 + L) / D) + 1, 2^(31 + L) < m D <= 2^(31 + L) + 2^L,
// which makes (x m) >> (31 + L) the quotient; x m stays below 2^63.
struct DCTDivider {
    uint64_t m = 1;
    int shift = 0;
    static DCTDivider For(uint32_t d)
    {
        int l = 32 - __builtin_clz(d - 1);
        return {((uint64_t(1) << (31 + l)) / d) + 1, 31 + l};
    }
    uint32_t operator()(uint32_t x) const { return uint32_t((uint64_t(x) * m) >> shift); }
};

struct DCTEncState : FilterBase {
    DCTEncState() : FilterBase(FilterKind::jpegEncoder) {}

    Stm stream{};             // rows are written into this stream
    Stm *target = nullptr;
    int phase = 0;            // 0 before the header, 1 encoding, 2 done
    bool failed = false;

    // Configuration.
    int transform = kTransformYCbCr;
    bool blend = false;
    bool jfif = true;
    int units = 1, xDensity = 72, yDensity = 72;
    int32_t S = 65536;        // quality scale, 16.16
    int maxQuant = 85;
    uint16_t flags0 = 0, flags1 = 0;
    DCTFrame frame;
    std::vector<uint8_t> markers;

    // Quantisation: steps and thresholds as written (zig-zag order), and
    // their scaled forms for the transform's output.
    bool table1Used = false;
    uint16_t Q[2][64] = {}, T[2][64] = {};
    int32_t threshold[2][64] = {};     // in the transform's output order
    uint32_t divisor[2][64] = {};
    DCTDivider halfStep[2][64] = {};   // division by 2 divisor

    // Huffman tables: the tables chosen and the codes built from them.
    int acLevel[2] = {0, 0};
    int dcSpec[2] = {0, 1};
    DCTHuffEnc dcTable[2] = {}, acTable[2] = {};

    // Row intake: the stream's buffer is a window on rowBuf.
    std::vector<uint8_t> rowBuf;
    size_t rowBytes = 0;
    size_t windowStart = 0;
    int32_t rowsIn = 0;

    // The strip being built: per component 8 x v lines, and the first line
    // of a vertical pair while it waits for the second.
    std::vector<uint8_t> plane[kDCTMaxComponents];
    std::vector<uint8_t> hold[kDCTMaxComponents];
    std::vector<uint8_t> lineTmp;
    int strip = 0;

    // Restart markers.
    int restartInterval = 0;
    int restartCount = 0;
    int restartNumber = 0;

    // Entropy-coded output, gathered here and handed to the target in blocks.
    uint64_t bitAcc = 0;
    int bitCount = 0;
    std::vector<uint8_t> out;
    size_t outPos = 0;

    // Colour conversion tables (see DCTEInitCT).
    int32_t yTab[3][256] = {};
    int32_t cbTab[3][256] = {}, crTab[3][256] = {};
    int32_t cbPair[3][511] = {}, crPair[3][511] = {};

    const DCTKernelSet *kernels = nullptr;
};

void JPEGEncConfigure(DCTEncState &st, const JPEGEncParams &p);
void DCTEncodeOpen(DCTEncState &st);
// Consumes the row in rowBuf; returns -1 once the image is complete.
int DCTEFlush(DCTEncState &st);
// Consumes a row held elsewhere (no byte past it is read), when
// DCTERowsInPlace allows; returns -1 once the image is complete.
int DCTEFlushRow(DCTEncState &st, const uint8_t *row);
// True when rows can be consumed where the caller holds them: every
// horizontal group of pixels is whole, so nothing past a row is read.
bool DCTERowsInPlace(const DCTEncState &st);
