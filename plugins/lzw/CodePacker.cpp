/*
 * Packs GIF codes into sub-blocks: PackerPut ORs each code above the pending bits and moves out
 * whole bytes, lowest first; EmitFull stamps the length byte and hands the block on; PackerFlush
 * writes the partial last byte, zero padded.
 */
#include "CodePacker.h"

namespace lzw {

namespace {

constexpr int32_t kBlockData = 255;

void EmitFull(GIFCodePacker &p)
{
    p.block[0] = uint8_t(p.fill);
    p.emit(p.refCon, p.block, p.fill + 1);
    p.fill = 0;
}

}  // namespace

void PackerStart(GIFCodePacker &p, EmitBlockProc emit, void *refCon)
{
    p.bits = 0;
    p.bitCount = 0;
    p.fill = 0;
    p.emit = emit;
    p.refCon = refCon;
}

void PackerPut(GIFCodePacker &p, uint16_t code, int width)
{
    // Masking keeps stray high bits of code out of later codes; fewer than 8 bits wait before each
    // call, so they fit.
    p.bits |= uint64_t(code & ((1u << width) - 1)) << p.bitCount;
    p.bitCount += width;
    while (p.bitCount >= 8) {
        p.block[1 + p.fill++] = uint8_t(p.bits);
        p.bits >>= 8;
        p.bitCount -= 8;
        if (p.fill == kBlockData) EmitFull(p);
    }
}

void PackerFlush(GIFCodePacker &p)
{
    if (p.bitCount > 0) {
        p.block[1 + p.fill++] = uint8_t(p.bits);
        p.bits = 0;
        p.bitCount = 0;
        if (p.fill == kBlockData) EmitFull(p);
    }
    if (p.fill > 0) EmitFull(p);
}

void PutCodeword(void *packer, uint16_t code, int width) { PackerPut(*static_cast<GIFCodePacker *>(packer), code, width); }

}  // namespace lzw
