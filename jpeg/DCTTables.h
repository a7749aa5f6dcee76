// The codec's built-in tables: quantisation and threshold bases, the
// Huffman table definitions the encoder chooses from, the zig-zag order
// and the AAN scale factors.
#pragma once

#include <cstdint>

// Quantisation bases, in zig-zag order.
extern const uint8_t qluma1[64], qluma2[64];
extern const uint8_t qkroma1[64], qkroma2[64], qkroma3[64], qkroma4[64];
// Threshold bases, in zig-zag order.
extern const uint8_t tluma1[64], tkroma1[64];

// A Huffman table definition: code counts for lengths 1..16 and the
// symbols in order of increasing code length.
struct HuffSpec {
    uint8_t counts[16];
    uint8_t symbols[256];
    int symbolCount;
};

// The eight DC tables (dtsbits).
extern const HuffSpec dtsbits[8];
// The AC tables by level 0..4.
extern const HuffSpec atsL[5];
extern const HuffSpec atsC[5];

// Natural (row-major) index of each zig-zag position.
extern const uint8_t kZigZagNatural[64];

// AAN output scale factors s(0) = 1, s(n) = sqrt(2) cos(n pi / 16).
extern const double kAANScale[8];
