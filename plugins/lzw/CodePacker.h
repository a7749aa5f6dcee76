// GIF's packing of LZW codes: least significant bit first into a running
// bit stream that leaves in data sub-blocks, each a length byte and up to
// 255 bytes. Full blocks of 255 bytes go out as they fill; Flush writes the
// last, partial block ((bits + 7) / 8 bytes). The block terminator is the
// writer's to add.
#pragma once

#include <cstdint>

namespace lzw {

// Receives each finished sub-block, length byte included.
typedef void (*EmitBlockProc)(void *refCon, const uint8_t *bytes, int32_t count);

struct GIFCodePacker {
    uint64_t bits;        // pending bits, the oldest in bit 0
    int32_t bitCount;
    int32_t fill;         // data bytes in block, after its length byte
    uint8_t block[256];   // length byte, then up to 255 data bytes
    EmitBlockProc emit;
    void *refCon;
};

void PackerStart(GIFCodePacker &p, EmitBlockProc emit, void *refCon);
// Appends `width` bits of `code`.
void PackerPut(GIFCodePacker &p, uint16_t code, int width);
// Writes out what is left (a last block of 1 to 255 bytes, or nothing).
void PackerFlush(GIFCodePacker &p);

// A PutCodeProc for the codec whose refCon is a GIFCodePacker.
void PutCodeword(void *packer, uint16_t code, int width);

}  // namespace lzw
