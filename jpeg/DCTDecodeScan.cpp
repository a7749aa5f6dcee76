// The decoder's scan side: the bit reader over the source stream's buffer,
// Huffman decoding of each block with dequantisation, the inverse
// transform, and the conversion of a decoded strip into interleaved rows.
#include <algorithm>
#include <cstring>

#include "jpeg/DCTDecoder.h"
#include "jpeg/DCTKernels.h"
#include "jpeg/DCTTables.h"

namespace {

constexpr int F = DCTHuffDec::kFastBits;

// Zig-zag position -> index in the transposed block the inverse transform takes.
struct ZigZagTransposed {
    uint8_t at[64 + 16];   // positions past 63 are never written (checked first)
    ZigZagTransposed()
    {
        for (int k = 0; k < 64; ++k) {
            int n = kZigZagNatural[k];
            at[k] = uint8_t((n % 8) * 8 + n / 8);
        }
    }
};
const ZigZagTransposed kZZT;

// ------------------------------------------------------------- bit reader

// The next entropy-coded byte: 0xFF 0x00 stands for 0xFF; any other marker,
// or the end of the source, stops the data and is answered with zeros.
uint32_t NextByte(DCTDecState &st)
{
    if (st.markerHit) {
        st.padBits += 8;
        return 0;
    }
    int16_t c = StmGetc(st.src);
    if (c == 0xFF) {
        do c = StmGetc(st.src);
        while (c == 0xFF);
        if (c == 0) return 0xFF;
        if (c > 0) st.pendingMarker = c;
        else st.eofHit = true;
        st.markerHit = true;
        st.padBits += 8;
        return 0;
    }
    if (c < 0) {
        st.markerHit = st.eofHit = true;
        st.padBits += 8;
        return 0;
    }
    return uint32_t(c);
}

void RefillSlow(DCTDecState &st)
{
    while (st.bits <= 56) {
        st.acc |= uint64_t(NextByte(st)) << (56 - st.bits);
        st.bits += 8;
    }
}

// The accumulator and its count, copied into locals for the length of a
// block so that they live in registers; written back before any call that
// reads or changes them in the decoder's state.
struct Bits {
    uint64_t acc;
    int n;
};

inline void Load(const DCTDecState &st, Bits &b)
{
    b.acc = st.acc;
    b.n = st.bits;
}

inline void Store(DCTDecState &st, const Bits &b)
{
    st.acc = b.acc;
    st.bits = b.n;
}

// Leaves at least 32 bits in the accumulator.
inline void Refill(DCTDecState &st, Bits &b)
{
    Stm *s = st.src;
    if (!st.markerHit && s->count >= 8) {
        uint64_t w;
        std::memcpy(&w, s->next, 8);
        w = __builtin_bswap64(w);
        int nb = (63 - b.n) >> 3;
        // Any 0xFF among the bytes to be taken sends us the careful way.
        uint64_t inv = ~w;
        uint64_t ff = (inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull;
        ff &= ~uint64_t(0) << (64 - 8 * nb);
        if (!ff) {
            b.acc |= (w >> (64 - 8 * nb)) << (64 - 8 * nb - b.n);
            b.n += 8 * nb;
            s->next += nb;
            s->count = int16_t(s->count - nb);
            return;
        }
    }
    Store(st, b);
    RefillSlow(st);
    Load(st, b);
}

inline uint32_t Peek(const Bits &b, int n) { return uint32_t(b.acc >> (64 - n)); }

inline void Consume(Bits &b, int n)
{
    b.acc <<= n;
    b.n -= n;
}

inline int32_t Extend(uint32_t v, int s) { return v < (1u << (s - 1)) ? int32_t(v) - (1 << s) + 1 : int32_t(v); }

inline int32_t GetValue(Bits &b, int s)
{
    uint32_t v = Peek(b, s);
    Consume(b, s);
    return Extend(v, s);
}

[[noreturn]] void BadCode(const DCTDecState &st) { DCTStmErr1("Bad Huffcodes in 8x8 block no. %ld", st.blockNo); }

// A symbol whose code is longer than the lookup, or any symbol of a table
// without one.
int DecodeSlow(const DCTDecState &st, Bits &b, const DCTHuffDec &t)
{
    for (int l = F + 1; l <= 16; ++l) {
        int32_t code = int32_t(Peek(b, l));
        if (code <= t.maxcode[l]) {
            Consume(b, l);
            return t.vals[(code + t.valoffset[l]) & 255];
        }
    }
    BadCode(st);
}

inline int DecodeSymbol(const DCTDecState &st, Bits &b, const DCTHuffDec &t)
{
    uint16_t e = t.fast[Peek(b, F)];
    if (e) {
        Consume(b, e >> 8);
        return e & 255;
    }
    return DecodeSlow(st, b, t);
}

// Fails when the block just decoded took bits past a marker or the end.
void CheckBlockEnd(const DCTDecState &st)
{
    if (st.bits >= st.padBits) return;
    if (st.eofHit) DCTStmErr1("Source EOF in 8x8 block no. %ld", st.blockNo);
    if (st.pendingMarker >= 0xD0 && st.pendingMarker <= 0xD7)
        DCTStmErr1("Unexpected JPEG RST%ld marker in MCU", st.pendingMarker - 0xD0);
    DCTStmErr1("Illegal JPEG marker 0x%2lX in MCU", st.pendingMarker);
}

void ProcessRestart(DCTDecState &st)
{
    // Whatever bits are left belong to the padding before the marker.
    st.acc = 0;
    st.bits = st.padBits = 0;
    int m;
    if (st.markerHit) {
        if (st.eofHit) DCTStmErr1("Source EOF in 8x8 block no. %ld", st.blockNo);
        m = st.pendingMarker;
    } else {
        int c;
        do {
            c = StmGetc(st.src);
            if (c < 0) DCTStmErr1("Source EOF in 8x8 block no. %ld", st.blockNo);
        } while (c != 0xFF);
        do {
            c = StmGetc(st.src);
            if (c < 0) DCTStmErr1("Source EOF in 8x8 block no. %ld", st.blockNo);
        } while (c == 0xFF);
        m = c;
    }
    if (m < 0xD0 || m > 0xD7) DCTStmErr1("Illegal JPEG marker 0x%2lX in MCU", m);
    if (st.strict && m != 0xD0 + st.restartNumber) DCTStmErr1("Unexpected JPEG RST%ld marker in MCU", m - 0xD0);
    st.markerHit = false;
    st.pendingMarker = 0;
    st.restartNumber = (st.restartNumber + 1) & 7;
    DCTreset_dc(st.frame);
}

// ---------------------------------------------------------------- blocks

// Decodes one block into `blk` (transposed order, zeroed beforehand);
// returns true when it holds AC coefficients.
bool DCTdecode_color(DCTDecState &st, DCTComponent &k, int c, int32_t *blk)
{
    const int32_t *mult = st.mult[c], *vmax = st.vmax[c];
    ++st.blockNo;
    Bits b;
    Load(st, b);
    if (b.n < 32) Refill(st, b);
    int s = DecodeSymbol(st, b, st.dcTable[k.dcTbl]);
    if (s) {
        if (s > 11) BadCode(st);
        k.pred += GetValue(b, s);
        // A hostile stream cannot drive the predictor out of range.
        k.pred = std::clamp(k.pred, -65535, 65535);
    }
    int32_t dc = std::clamp(k.pred, -vmax[0], vmax[0]);
    blk[0] = ((dc * mult[0] + 128) >> 8) + dctk::kInverseDCOffset;

    const DCTHuffDec &ac = st.acTable[k.acTbl];
    bool any = false;
    for (int pos = 1; pos < 64;) {
        if (b.n < 32) Refill(st, b);
        int32_t e = ac.fastAC[Peek(b, F)];
        int32_t v;
        if (e) {
            Consume(b, e & 31);
            int run = (e >> 5) & 127;
            if (run == 64) break;
            pos += run;
            v = e >> 16;
        } else {
            int sym = DecodeSymbol(st, b, ac);
            int run = sym >> 4, size = sym & 15;
            if (size == 0) {
                if (run != 15) break;
                pos += 15;
                v = 0;
            } else {
                pos += run;
                v = GetValue(b, size);
            }
        }
        if (pos > 63) DCTStmErr1("Zero-runs beyond block end on block %ld", st.blockNo);
        if (v) {
            v = std::clamp(v, -vmax[pos], vmax[pos]);
            blk[kZZT.at[pos]] = (v * mult[pos] + 128) >> 8;
            any = true;
        }
        ++pos;
    }
    Store(st, b);
    CheckBlockEnd(st);
    return any;
}

// --------------------------------------------------------------- output

void ConvertRow(DCTDecState &st, int y, uint8_t *out)
{
    const DCTFrame &f = st.frame;
    const int nc = f.nComp, W = f.columns;
    const uint8_t *line[kDCTMaxComponents] = {};
    // Converted YCbCr with chroma at half width reads the chroma lines as
    // they are; everything else is replicated to full width first.
    bool pairs = st.transform != kTransformNone && nc >= 3 && f.comp[0].hFactor == 1 && f.comp[1].hFactor == 2 && f.comp[2].hFactor == 2 &&
                 (nc == 3 || f.comp[3].hFactor == 1);
    for (int c = 0; c < nc; ++c) {
        const DCTComponent &k = f.comp[c];
        const uint8_t *src = st.plane[c].data() + size_t(y / k.vFactor) * size_t(k.stride);
        if (k.hFactor == 1 || (pairs && (c == 1 || c == 2))) {
            line[c] = src;
        } else {
            // Replicate each sample over the pixels it covers.
            uint8_t *up = st.upLine[c].data();
            for (int x = 0, i = 0; x < W; ++i)
                for (int r = 0; r < k.hFactor && x < W; ++r) up[x++] = src[i];
            line[c] = up;
        }
    }
    if (st.transform == kTransformNone) {
        if (nc == 1) {
            std::memcpy(out, line[0], size_t(W));
            return;
        }
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < nc; ++c) out[x * nc + c] = line[c][x];
        return;
    }
    const uint8_t *clip = st.clip + 256;
    const int32_t *crR = st.crR, *cbB = st.cbB, *cbG = st.cbG, *crG = st.crG;
    const uint8_t *Y = line[0], *Cb = line[1], *Cr = line[2];
    const bool ycck = st.transform == kTransformYCCK;
    // The vector kernel takes the leading pixels of three-component rows.
    const int done = nc == 3 && !ycck ? st.kernels->rowRGB(Y, Cb, Cr, W, out, pairs) : 0;
    if (pairs) {
        int x = done;
        for (int i = done / 2; x + 1 < W; ++i, x += 2) {
            int cb = Cb[i], cr = Cr[i];
            int dr = crR[cr], dg = (cbG[cb] + crG[cr]) >> 20, db = cbB[cb];
            int y0 = Y[x], y1 = Y[x + 1];
            uint8_t *o = out + x * nc;
            o[0] = clip[y0 + dr];
            o[1] = clip[y0 + dg];
            o[2] = clip[y0 + db];
            o[nc] = clip[y1 + dr];
            o[nc + 1] = clip[y1 + dg];
            o[nc + 2] = clip[y1 + db];
        }
        if (x < W) {
            int cb = Cb[x / 2], cr = Cr[x / 2];
            uint8_t *o = out + x * nc;
            o[0] = clip[Y[x] + crR[cr]];
            o[1] = clip[Y[x] + ((cbG[cb] + crG[cr]) >> 20)];
            o[2] = clip[Y[x] + cbB[cb]];
        }
    } else {
        for (int x = done; x < W; ++x) {
            int y0 = Y[x], cb = Cb[x], cr = Cr[x];
            uint8_t *o = out + x * nc;
            o[0] = clip[y0 + crR[cr]];
            o[1] = clip[y0 + ((cbG[cb] + crG[cr]) >> 20)];
            o[2] = clip[y0 + cbB[cb]];
        }
    }
    if (ycck) {
        const uint8_t *K = line[3];
        for (int x = 0; x < W; ++x) {
            uint8_t *o = out + x * 4;
            o[0] = uint8_t(255 - o[0]);
            o[1] = uint8_t(255 - o[1]);
            o[2] = uint8_t(255 - o[2]);
            o[3] = K[x];
        }
    }
}

}  // namespace

void DCTDFilBuf(DCTDecState &st)
{
    DCTFrame &f = st.frame;
    // The blocks of an MCU are all decoded before any is transformed: the
    // transform's vector loads of a block just written coefficient by
    // coefficient would wait for those stores to drain.
    struct Decoded {
        uint8_t *dst;
        int stride;
        bool ac;
    };
    Decoded done[kDCTMaxBlocksPerMCU];
    int32_t *coef = st.coef.data();
    for (int m = 0; m < f.mcusPerRow; ++m) {
        if (st.restartInterval) {
            if (st.restartCount == 0) {
                ProcessRestart(st);
                st.restartCount = st.restartInterval;
            }
            --st.restartCount;
        }
        int n = 0;
        for (int i = 0; i < f.nComp; ++i) {
            int c = st.scanOrder[i];
            DCTComponent &k = f.comp[c];
            for (int by = 0; by < k.mcuH; ++by)
                for (int bx = 0; bx < k.mcuW; ++bx, ++n) {
                    int gbx = m * k.mcuW + bx;
                    done[n].dst = st.plane[c].data() + size_t(by) * 8 * size_t(k.stride) + size_t(gbx) * 8;
                    done[n].stride = k.stride;
                    done[n].ac = DCTdecode_color(st, k, c, coef + 64 * n);
                }
        }
        for (int b = 0; b < n; ++b) {
            int32_t *blk = coef + 64 * b;
            uint8_t *dst = done[b].dst;
            if (!done[b].ac) {
                // Only a DC term: the transform gives one value.
                int v = std::clamp(blk[0] >> dctk::kInverseOutputShift, 0, 255);
                for (int r = 0; r < 8; ++r) std::memset(dst + r * done[b].stride, v, 8);
                blk[0] = 0;
            } else {
                st.kernels->inverse(blk, dst, done[b].stride);   // leaves blk zeroed
            }
        }
    }
    int lines = std::min<int32_t>(f.stripLines, f.rows - st.rowsOut);
    for (int y = 0; y < lines; ++y) ConvertRow(st, y, st.outBuf.data() + size_t(y) * st.rowBytes);
    st.outBytes = size_t(lines) * st.rowBytes;
    st.outPos = 0;
    st.rowsOut += lines;
    ++st.strip;
}
