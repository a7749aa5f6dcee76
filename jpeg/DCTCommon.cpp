/*
 * Checks a frame's components and works out the block and MCU geometry that the strip buffers are
 * laid out by. It also resolves the colour transform against the component count, clears the DC
 * predictors, and turns a Huffman table definition into canonical codes. DCTInitCommon must run
 * before any buffer is sized from stride, mcuH or blocksPerMCU. DCTsize_codes fills the
 * DCTHuffCodes from which DCTDmake_huffdec builds its decoding tables.
 */
#include "jpeg/DCTCommon.h"

#include <cstring>

void DCTInitCommon(DCTFrame &f, bool decoder)
{
    if (f.nComp < 1 || f.nComp > kDCTMaxComponents) DCTStmErr0("Colors not [1..4]");
    int sum = 0;
    f.hmax = f.vmax = 1;
    for (int c = 0; c < f.nComp; ++c) {
        const DCTComponent &k = f.comp[c];
        if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4) DCTStmErr0("Sampling not [1..4]");
        sum += k.h * k.v;
        if (k.h > f.hmax) f.hmax = k.h;
        if (k.v > f.vmax) f.vmax = k.v;
    }
    // The reader skips the limit of 10 blocks per MCU. Four components of at most 4x4 still cap
    // the sum at 64, which is kDCTMaxBlocksPerMCU.
    if (sum > 10 && !decoder) DCTStmErr0("Sum(HSamples * VSamples) > 10 limit");
    if (f.nComp == 1) {
        // A single component is coded one block per MCU whatever its factors.
        DCTComponent &k = f.comp[0];
        k.width = f.columns;
        k.height = f.rows;
        // Rounded up: 100 columns give (100+7)/8 = 13 blocks, and the last of them is partly
        // padding.
        k.blocksW = (f.columns + 7) / 8;
        k.blocksH = (f.rows + 7) / 8;
        k.mcuW = k.mcuH = 1;
        k.hFactor = k.vFactor = 1;
        k.stride = k.blocksW * 8;
        f.hmax = f.vmax = 1;
        f.mcusPerRow = k.blocksW;
        f.mcuRows = k.blocksH;
        f.stripLines = 8;
        f.blocksPerMCU = 1;
        return;
    }
    // For example, 100 columns with hmax 2 give (100+15)/16 = 7 MCUs per row, each 16 pixels wide.
    f.mcusPerRow = (f.columns + 8 * f.hmax - 1) / (8 * f.hmax);
    f.mcuRows = (f.rows + 8 * f.vmax - 1) / (8 * f.vmax);
    f.stripLines = 8 * f.vmax;
    f.blocksPerMCU = 0;
    for (int c = 0; c < f.nComp; ++c) {
        DCTComponent &k = f.comp[c];
        // For example, factors 3 and 2 give hmax 3, and 3 % 2 = 1 is refused because the second
        // component's samples would not cover a whole number of pixels.
        if (f.hmax % k.h || f.vmax % k.v)
            DCTStmErr2("Sampling factors %ldx%ld do not divide the largest factors evenly", long(k.h), long(k.v));
        k.hFactor = f.hmax / k.h;
        k.vFactor = f.vmax / k.v;
        // Rounded up: 100 columns with h 1 and hmax 2 give (100+1)/2 = 50 samples.
        k.width = (f.columns * k.h + f.hmax - 1) / f.hmax;
        k.height = (f.rows * k.v + f.vmax - 1) / f.vmax;
        k.blocksW = (k.width + 7) / 8;
        k.blocksH = (k.height + 7) / 8;
        k.mcuW = k.h;
        k.mcuH = k.v;
        // The stride spans whole MCUs rather than blocksW. In the example, 7 x 8 x 1 = 56 bytes
        // for 50 samples, so the last MCU has room for its full blocks.
        k.stride = f.mcusPerRow * 8 * k.h;
        f.blocksPerMCU += k.h * k.v;
    }
}

int DCTResolveTransform(int transform, int nComp)
{
    if (transform == kTransformYCbCr) {
        if (nComp == 4) transform = kTransformYCCK;
        else if (nComp < 3) transform = kTransformNone;
    }
    // kTransformAuto is above 2, so it is refused here like any other out-of-range code.
    if ((transform == kTransformYCCK && nComp != 4) || transform < 0 || transform > 2)
        DCTStmErr1("Unusable ColorTransform=%ld", long(transform));
    return transform;
}

void DCTreset_dc(DCTFrame &f)
{
    // Called at scan set-up and after each restart marker, so every component's DC differences
    // start again from zero.
    for (int c = 0; c < f.nComp; ++c) f.comp[c].pred = 0;
}

void DCTsize_codes(const uint8_t counts[16], const uint8_t *symbols, bool dc, bool decoder, DCTHuffCodes &out)
{
    // Zeroing leaves every entry past count at 0.
    std::memset(&out, 0, sizeof out);
    long total = 0;
    for (int l = 0; l < 16; ++l) total += counts[l];
    // A DC table has 12 categories (0..11). An AC table has 16 runs times sizes 1..10, plus 0x00
    // and 0xF0, giving 162.
    const long limit = dc ? 12 : 162;
    if (total > limit) DCTStmErr1("Code table over %ld entries", limit);
    for (long i = 0; i < total; ++i) {
        int s = symbols[i];
        if (dc) {
            if (s >= 12)
                DCTStmErr1(decoder ? "DC HuffTable unusable mag. category >= %ld"
                                   : "Unusable DC codeword mag. cat. >= %ld in HuffTables",
                           12);
        } else if ((s & 15) >= 11 || ((s & 15) == 0 && s != 0x00 && s != 0xF0)) {
            DCTStmErr1(decoder ? "AC HuffTable unusable value %ld" : "Unusable AC codeword %ld in HuffTables", s);
        }
    }
    // Canonical assignment: codes of one length are consecutive, and moving to the next length
    // doubles the code. For counts {0,2,1}, the length-2 codes are 00 and 01, and the length-3
    // code is 100.
    uint32_t code = 0;
    long k = 0;
    out.count = int(total);
    for (int l = 1; l <= 16; ++l) {
        for (int n = 0; n < counts[l - 1]; ++n, ++k) {
            // The all-ones code of a length is reserved.
            if (code >= (1u << l) - 1) DCTStmErr0("Over-committed Huffman spec.");
            out.code[k] = uint16_t(code);
            out.length[k] = uint8_t(l);
            ++code;
        }
        code <<= 1;
    }
}
