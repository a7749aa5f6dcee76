// The decoder's state and its procedures. The entries of jpeg/JPEGCodec.h
// (JPEGDOpen, JPEGDFilBuf, JPEGDClose) are built on these.
#pragma once

#include <cstdint>
#include <vector>

#include "jpeg/DCTCommon.h"
#include "jpeg/DCTTransforms.h"
#include "jpeg/FilterBase.h"
#include "jpeg/JPEGCodec.h"

// A Huffman table for decoding. Codes of up to kFastBits bits are found by
// one lookup of the next kFastBits bits; for AC tables the lookup also
// gives the coefficient when code and value bits fit together.
struct DCTHuffDec {
    static constexpr int kFastBits = 11;
    bool defined = false;
    uint16_t fast[1 << kFastBits];   // (code length << 8) | symbol; 0: longer code
    // AC: value << 16 | run << 5 | bits used; run 64 stands for end of
    // block; 0: not resolved by the lookup.
    int32_t fastAC[1 << kFastBits];
    int32_t maxcode[18];             // largest code of each length, -1 when none
    int32_t valoffset[18];
    uint8_t vals[256];
};

struct DCTDecState : FilterBase {
    DCTDecState() : FilterBase(FilterKind::jpegDecoder) {}

    Stm stream{};               // decoded rows are read from this stream
    Stm *src = nullptr;
    int phase = 0;              // 0 before SOI, 1 after it, 2 after EOI
    bool failed = false;
    bool strict = false;        // compare restart numbers (never selected)
    JPEGUserMarkerProc userMarker = nullptr;
    void *refCon = nullptr;

    DCTFrame frame;
    bool haveFrame = false;
    int scanOrder[kDCTMaxComponents] = {};   // frame component of each scan component

    uint16_t qraw[4][64] = {};  // quantisation tables as read, zig-zag order
    bool qDefined[4] = {};
    int qtKnown = 0;
    DCTHuffDec dcTable[4], acTable[4];

    int restartInterval = 0;
    int restartCount = 0;
    int restartNumber = 0;

    bool app14 = false;
    int app14Version = 0, flags0 = 0, flags1 = 0, app14Transform = 0;
    int transform = kTransformAuto;

    // Per frame component: the multipliers that dequantise and scale for
    // the inverse transform, and the largest magnitude kept.
    int32_t mult[kDCTMaxComponents][64] = {};
    int32_t vmax[kDCTMaxComponents][64] = {};

    // Bit reader. `acc` holds `bits` valid bits at its top; the last
    // `padBits` of them are zeros put in after a marker or the end of the
    // source, which a block must never reach.
    uint64_t acc = 0;
    int bits = 0;
    int padBits = 0;
    bool markerHit = false;
    bool eofHit = false;
    int pendingMarker = 0;
    long blockNo = 0;

    // The strip being decoded and the rows handed out from it.
    std::vector<uint8_t> plane[kDCTMaxComponents];
    std::vector<uint8_t> upLine[kDCTMaxComponents];
    std::vector<uint8_t> outBuf;
    // The coefficients of one MCU's blocks, 64 a block, zero between uses.
    std::vector<int32_t> coef;
    size_t outBytes = 0, outPos = 0;
    int strip = 0;
    int32_t rowsOut = 0;
    size_t rowBytes = 0;

    // Colour conversion.
    int32_t crR[256] = {}, cbB[256] = {}, cbG[256] = {}, crG[256] = {};
    uint8_t clip[1024] = {};

    const DCTKernelSet *kernels = nullptr;
};

// Reads the stream up to and including the first scan header.
void DCTDdecode_image(DCTDecState &st);
// Decodes the next strip of MCUs into outBuf.
void DCTDFilBuf(DCTDecState &st);
void DCTDmake_huffdec(const uint8_t counts[16], const uint8_t *symbols, bool dc, DCTHuffDec &table);
