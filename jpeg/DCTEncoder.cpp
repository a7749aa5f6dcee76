// The baseline sequential DCT encoder: configuration, quantisation and
// Huffman tables, the header, row intake with colour conversion and
// subsampling, and the coding of each strip of MCUs.
#include "jpeg/DCTEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "jpeg/DCTTables.h"

namespace {

// Output is handed to the target once this much has gathered; an MCU row
// never adds more than kOutSlack before the next check.
constexpr size_t kOutFlushAt = 1 << 16;
constexpr size_t kOutSlack = 1 << 16;

// Fill order of the positions after the last real sample of a block.
constexpr int kMirror[8] = {0, 0, 1, 0, 3, 2, 1, 0};

// Zig-zag position <-> index in the transform's (transposed) output.
struct ZigZagTransposed {
    uint8_t at[64];
    uint8_t zigzagOf[64];
    ZigZagTransposed()
    {
        for (int k = 0; k < 64; ++k) {
            int n = kZigZagNatural[k];
            at[k] = uint8_t((n % 8) * 8 + n / 8);
            zigzagOf[at[k]] = uint8_t(k);
        }
    }
};
const ZigZagTransposed kZZT;

// ---------------------------------------------------------------- output

void FlushOut(DCTEncState &st)
{
    if (st.outPos == 0) return;
    size_t n = StmFWrite(st.out.data(), 1, st.outPos, st.target);
    if (n != st.outPos) {
        st.outPos = 0;
        DCTStmErr0(st.target->error ? "Target error prevents output" : "Target EOF prevents output");
    }
    st.outPos = 0;
}

void Reserve(DCTEncState &st, size_t n)
{
    if (st.outPos + n > st.out.size()) FlushOut(st);
}

void DCTEsput8(DCTEncState &st, int v)
{
    Reserve(st, 1);
    st.out[st.outPos++] = uint8_t(v);
}

void DCTEsput16(DCTEncState &st, int v)
{
    DCTEsput8(st, v >> 8);
    DCTEsput8(st, v);
}

void DCTEsputmarker(DCTEncState &st, int code)
{
    DCTEsput8(st, 0xFF);
    DCTEsput8(st, code);
}

void PutBytes(DCTEncState &st, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        Reserve(st, 1);
        size_t k = std::min(n, st.out.size() - st.outPos);
        std::memcpy(&st.out[st.outPos], p, k);
        st.outPos += k;
        p += k;
        n -= k;
    }
}

// The bit accumulator and the output position, taken into locals while a
// block is coded (stores through the byte pointer would otherwise make the
// compiler reload the state's fields after each one).
struct BitSink {
    uint64_t acc;
    int count;
    uint8_t *o;
    explicit BitSink(DCTEncState &st) : acc(st.bitAcc), count(st.bitCount), o(st.out.data() + st.outPos) {}
    void store(DCTEncState &st) const
    {
        st.bitAcc = acc;
        st.bitCount = count;
        st.outPos = size_t(o - st.out.data());
    }

    // Writes the whole bytes of the accumulator, each 0xFF followed by 0.
    void emit()
    {
        int nb = count >> 3;
        if (nb == 0) return;
        uint64_t top = acc << (64 - count);   // count >= 8 here
        // No 0xFF among the complete bytes: store them all at once.
        uint64_t inv = ~top;
        uint64_t ffMask = (inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull;
        if (nb < 8) ffMask &= ~uint64_t(0) << (64 - 8 * nb);
        if (!ffMask) {
            uint64_t be = __builtin_bswap64(top);
            std::memcpy(o, &be, 8);
            o += nb;
        } else {
            for (int i = 0; i < nb; ++i) {
                uint8_t b = uint8_t(top >> (56 - 8 * i));
                *o++ = b;
                if (b == 0xFF) *o++ = 0;
            }
        }
        count &= 7;
    }

    // Appends `n` (1 to 32) bits, most significant first.
    void put(uint32_t bits, int n)
    {
        if (count + n > 64) emit();
        acc = (acc << n) | bits;
        count += n;
    }
};

inline void EmitBytes(DCTEncState &st)
{
    BitSink b(st);
    b.emit();
    b.store(st);
}

inline void DCTEmdusputv(DCTEncState &st, uint32_t bits, int n)
{
    BitSink b(st);
    b.put(bits, n);
    b.store(st);
}

// Completes the partial byte with 1-bits and writes everything out.
void PadToByte(DCTEncState &st)
{
    EmitBytes(st);
    if (st.bitCount) {
        int pad = 8 - st.bitCount;
        st.bitAcc = (st.bitAcc << pad) | ((1u << pad) - 1);
        st.bitCount = 8;
        EmitBytes(st);
    }
    st.bitAcc = 0;
}

// --------------------------------------------------------- configuration

double FrequencyBound(int u)
{
    // Largest sum of |cos((2n + 1) u pi / 16)| over a row of eight samples.
    double s = 0;
    for (int n = 0; n < 8; ++n) s += std::fabs(std::cos((2 * n + 1) * u * M_PI / 16));
    return s;
}

// True when every event that the steps Q of table t can produce has a code
// in the AC table of `level`. Coefficients of 8-bit samples are
// bounded by |F(u,v)| <= C(u) C(v) / 4 * 128 * A(u) A(v).
bool LevelCodesEverything(const DCTEncState &st, int t, int level)
{
    const HuffSpec &huff = t == 0 ? atsL[level] : atsC[level];
    bool coded[256] = {};
    for (int i = 0; i < huff.symbolCount; ++i) coded[huff.symbols[i]] = true;
    for (int k = 1; k < 64; ++k) {
        int n = kZigZagNatural[k];
        int u = n / 8, v = n % 8;
        double cu = u ? 1.0 : M_SQRT1_2, cv = v ? 1.0 : M_SQRT1_2;
        double bound = cu * cv / 4 * 128 * FrequencyBound(u) * FrequencyBound(v) * 1.01 + 1;
        int size = DCTSizeCategory(uint32_t(std::min(1023.0, std::floor(bound / st.Q[t][k] + 0.5))));
        int maxRun = std::min(15, k - 1);
        for (int r = 0; r <= maxRun; ++r)
            for (int s = 1; s <= size; ++s)
                if (!coded[r * 16 + s]) return false;
    }
    return true;
}

void DCTEmake_huffenc(const HuffSpec &huff, bool dc, DCTHuffEnc &table)
{
    DCTHuffCodes codes;
    DCTsize_codes(huff.counts, huff.symbols, dc, false, codes);
    std::memset(&table, 0, sizeof table);
    for (int i = 0; i < codes.count; ++i) {
        int s = huff.symbols[i];
        table.code[s] = codes.code[i];
        table.length[s] = uint8_t(codes.length[i] + (dc ? s : (s & 15)));
    }
}

void DCTEScaleQT(DCTEncState &st)
{
    // The transform's output for coefficient F is 2^8 s(u) s(v) F.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k) {
            int n = kZigZagNatural[k];
            double ss = kAANScale[n / 8] * kAANScale[n % 8];
            st.threshold[t][kZZT.at[k]] = int32_t(std::lround(st.T[t][k] * 128.0 * ss));
            uint32_t d = uint32_t(std::lround(st.Q[t][k] * 65536.0 * ss));
            st.divisor[t][k] = d;
            st.halfStep[t][k] = DCTDivider::For(2 * d);
        }
}

void MakeQuantTables(DCTEncState &st)
{
    const bool subsampledChroma = st.frame.hmax + st.frame.vmax >= 3;
    for (int t = 0; t < 2; ++t) {
        const uint8_t *base = t == 0 ? qluma1 : (subsampledChroma ? qkroma2 : qkroma1);
        const uint8_t *tbase = t == 0 ? tluma1 : tkroma1;
        for (int k = 0; k < 64; ++k) {
            int64_t b = base[k];
            int64_t q = (int64_t(st.S) * b + 32768) >> 16;
            if (k == 0 && st.S > 65536) q = b + ((b * (int64_t(st.S) - 65536) + 65536) >> 17);
            q = std::clamp<int64_t>(q, 1, st.maxQuant);
            st.T[t][k] = uint16_t(q);
            st.Q[t][k] = uint16_t(tbase[k] < q ? tbase[k] : q);
        }
    }
}

void ChooseHuffTables(DCTEncState &st)
{
    int level, dcPair;
    if (st.S < 2048) level = 4, dcPair = 6;
    else if (st.S < 8192) level = 3, dcPair = 6;
    else if (st.S < 49152) level = 2, dcPair = 4;
    else if (st.S < 95232) level = 1, dcPair = 2;
    else level = 0, dcPair = 0;
    for (int t = 0; t < 2; ++t) {
        // The smaller tables leave the rarest events without a code;
        // a table whose steps could produce one of them takes the next
        // level up (levels 2 to 4 code every event).
        int l = level;
        while (l < 2 && !LevelCodesEverything(st, t, l)) ++l;
        st.acLevel[t] = l;
        st.dcSpec[t] = dcPair + t;
        DCTEmake_huffenc(dtsbits[st.dcSpec[t]], true, st.dcTable[t]);
        DCTEmake_huffenc(t == 0 ? atsL[l] : atsC[l], false, st.acTable[t]);
    }
}

// Per-value colour tables: Y on a 2^16 scale, chroma on 2^18; the pair
// tables take the sum of two neighbouring pixels with the same integer
// coefficients and one more bit of shift, so that they give the pair's
// average. YCCK converts the complements of the first three components.
void DCTEInitCT(DCTEncState &st)
{
    const int32_t *kY = kYCoef, *kCb = kCbCoef, *kCr = kCrCoef;
    const bool complement = st.transform == kTransformYCCK;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            int x = complement ? 255 - v : v;
            st.yTab[c][v] = kY[c] * x + (c == 0 ? 32768 : 0);
            st.cbTab[c][v] = kCb[c] * x + (c == 0 ? (128 << 18) + (1 << 17) : 0);
            st.crTab[c][v] = kCr[c] * x + (c == 0 ? (128 << 18) + (1 << 17) : 0);
        }
        for (int s = 0; s < 511; ++s) {
            int x = complement ? 510 - s : s;
            st.cbPair[c][s] = kCb[c] * x + (c == 0 ? (128 << 19) + (1 << 18) : 0);
            st.crPair[c][s] = kCr[c] * x + (c == 0 ? (128 << 19) + (1 << 18) : 0);
        }
    }
}

// ---------------------------------------------------------------- header

void DCTEgenMarkers(DCTEncState &st) { PutBytes(st, st.markers.data(), st.markers.size()); }

void DCTEgenPSSeg(DCTEncState &st)
{
    DCTEsputmarker(st, 0xEE);
    DCTEsput16(st, 14);
    PutBytes(st, "Zelto", 5);
    DCTEsput16(st, 100);
    DCTEsput16(st, st.flags0);
    DCTEsput16(st, st.flags1);
    DCTEsput8(st, st.transform);
}

void DCTEgenDQT(DCTEncState &st)
{
    int tables = st.table1Used ? 2 : 1;
    DCTEsputmarker(st, 0xDB);
    DCTEsput16(st, 2 + 65 * tables);
    for (int t = 0; t < tables; ++t) {
        DCTEsput8(st, t);
        for (int k = 0; k < 64; ++k) DCTEsput8(st, st.Q[t][k]);
    }
}

void DCTEgenSOF(DCTEncState &st)
{
    const DCTFrame &f = st.frame;
    DCTEsputmarker(st, 0xC0);
    DCTEsput16(st, 8 + 3 * f.nComp);
    DCTEsput8(st, 8);
    DCTEsput16(st, f.rows);
    DCTEsput16(st, f.columns);
    DCTEsput8(st, f.nComp);
    for (int c = 0; c < f.nComp; ++c) {
        const DCTComponent &k = f.comp[c];
        DCTEsput8(st, k.id);
        // A lone component is coded one block per MCU: its factors say 1 x 1.
        DCTEsput8(st, f.nComp == 1 ? 0x11 : k.h * 16 + k.v);
        DCTEsput8(st, k.qt);
    }
}

void PutSpec(DCTEncState &st, int tc, const HuffSpec &huff)
{
    DCTEsput8(st, tc);
    PutBytes(st, huff.counts, 16);
    PutBytes(st, huff.symbols, size_t(huff.symbolCount));
}

void DCTEgenDHT(DCTEncState &st)
{
    int tables = st.table1Used ? 2 : 1;
    int length = 2;
    for (int t = 0; t < tables; ++t)
        length += 17 + dtsbits[st.dcSpec[t]].symbolCount + 17 +
                  (t == 0 ? atsL : atsC)[st.acLevel[t]].symbolCount;
    DCTEsputmarker(st, 0xC4);
    DCTEsput16(st, length);
    for (int t = 0; t < tables; ++t) PutSpec(st, t, dtsbits[st.dcSpec[t]]);
    for (int t = 0; t < tables; ++t) PutSpec(st, 0x10 | t, (t == 0 ? atsL : atsC)[st.acLevel[t]]);
}

void DCTEgenResync(DCTEncState &st)
{
    DCTEsputmarker(st, 0xDD);
    DCTEsput16(st, 4);
    DCTEsput16(st, st.restartInterval);
}

void DCTEgenSOS(DCTEncState &st)
{
    const DCTFrame &f = st.frame;
    DCTEsputmarker(st, 0xDA);
    DCTEsput16(st, 6 + 2 * f.nComp);
    DCTEsput8(st, f.nComp);
    for (int c = 0; c < f.nComp; ++c) {
        DCTEsput8(st, f.comp[c].id);
        DCTEsput8(st, f.comp[c].dcTbl * 16 + f.comp[c].acTbl);
    }
    DCTEsput8(st, 0);
    DCTEsput8(st, 63);
    DCTEsput8(st, 0);
}

void DCTEgenHeader(DCTEncState &st)
{
    DCTEsputmarker(st, 0xD8);
    DCTEgenMarkers(st);
    DCTEgenPSSeg(st);
    DCTEgenDQT(st);
    DCTEgenSOF(st);
    DCTEgenDHT(st);
    DCTEgenResync(st);
    DCTEgenSOS(st);
}

// ------------------------------------------------------------- row intake

void FixRight(uint8_t *line, int width)
{
    int n = width & 7;
    if (!n) return;
    uint8_t *b = line + (width & ~7);
    for (int k = n; k < 8; ++k) b[k] = b[kMirror[k]];
}

// One row of YCbCr or YCCK samples: Y at full width into `y`; chroma into
// `cb` and `cr` (when not null) at full width, as pair averages, or from
// the first pixel of each group of `hf`.
void ConvertYCC(const DCTEncState &st, const uint8_t *row, int nc, int width, uint8_t *y, uint8_t *cb, uint8_t *cr,
                int hf)
{
    const bool pairs = hf == 2 && st.blend;
    // The vector kernel takes the leading pixels of three-component rows,
    // and their chroma when it is kept at full width or as pair averages
    // (not when every other pixel is taken: it would write a full-width line).
    uint8_t *kernelCb = hf == 1 || pairs ? cb : nullptr;
    int done = nc == 3 ? st.kernels->rowYCC(row, width, y, kernelCb, cr, pairs, st.transform == kTransformYCCK) : 0;
    const int32_t *yr = st.yTab[0], *yg = st.yTab[1], *yb = st.yTab[2];
    for (int x = done; x < width; ++x) {
        const uint8_t *p = row + x * nc;
        y[x] = uint8_t((yr[p[0]] + yg[p[1]] + yb[p[2]]) >> 16);
    }
    if (!cb) return;
    int cw = (width + hf - 1) / hf;
    if (!pairs) {
        for (int x = hf == 1 ? done : 0; x < cw; ++x) {
            const uint8_t *p = row + x * hf * nc;
            cb[x] = uint8_t((st.cbTab[0][p[0]] + st.cbTab[1][p[1]] + st.cbTab[2][p[2]]) >> 18);
            cr[x] = uint8_t((st.crTab[0][p[0]] + st.crTab[1][p[1]] + st.crTab[2][p[2]]) >> 18);
        }
    } else {
        const int32_t *br = st.cbPair[0], *bg = st.cbPair[1], *bb = st.cbPair[2];
        const int32_t *rr = st.crPair[0], *rg = st.crPair[1], *rb = st.crPair[2];
        for (int x = done / 2; x < cw; ++x) {
            const uint8_t *p = row + 2 * x * nc;
            int r = p[0] + p[nc], g = p[1] + p[nc + 1], b = p[2] + p[nc + 2];
            cb[x] = uint8_t((br[r] + bg[g] + bb[b]) >> 19);
            cr[x] = uint8_t((rr[r] + rg[g] + rb[b]) >> 19);
        }
    }
}

// One component taken as it is (no transform, or the K of YCCK).
void ConvertPlain(const DCTEncState &st, const uint8_t *row, int nc, int channel, int width, uint8_t *dst, int hf)
{
    int cw = (width + hf - 1) / hf;
    const uint8_t *p = row + channel;
    if (hf == 1) {
        if (nc == 1) {
            std::memcpy(dst, p, size_t(width));
        } else {
            for (int x = 0; x < cw; ++x) dst[x] = p[x * nc];
        }
    } else if (hf == 2 && st.blend) {
        for (int x = 0; x < cw; ++x) dst[x] = uint8_t((p[2 * x * nc] + p[(2 * x + 1) * nc] + 1) >> 1);
    } else {
        for (int x = 0; x < cw; ++x) dst[x] = p[x * hf * nc];
    }
}

// dst[x] = the rounded-up average of a[x] and b[x] (the lines never overlap;
// written so that the compiler makes it one vector average a step).
void AverageLines(uint8_t *__restrict dst, const uint8_t *__restrict a, const uint8_t *__restrict b, int n)
{
    for (int x = 0; x < n; ++x) dst[x] = uint8_t((a[x] + b[x] + 1) >> 1);
}

// Where component c's line for strip line `ly` goes: the plane line, the
// pair's holding line, the scratch line (to be averaged), or nowhere.
enum class LineUse { plane, hold, average, skip };

LineUse UseOf(DCTEncState &st, int c, int ly, uint8_t *&dst)
{
    const DCTComponent &k = st.frame.comp[c];
    int compLine = ly / k.vFactor, phase = ly % k.vFactor;
    uint8_t *planeLine = st.plane[c].data() + size_t(compLine) * size_t(k.stride);
    if (k.vFactor == 1) {
        dst = planeLine;
        return LineUse::plane;
    }
    if (k.vFactor == 2 && st.blend) {
        dst = phase == 0 ? st.hold[c].data() : st.lineTmp.data();
        return phase == 0 ? LineUse::hold : LineUse::average;
    }
    if (phase == 0) {
        dst = planeLine;
        return LineUse::plane;
    }
    return LineUse::skip;
}

void FinishLine(DCTEncState &st, int c, int ly, LineUse use)
{
    const DCTComponent &k = st.frame.comp[c];
    uint8_t *planeLine = st.plane[c].data() + size_t(ly / k.vFactor) * size_t(k.stride);
    if (use == LineUse::average) {
        AverageLines(planeLine, st.hold[c].data(), st.lineTmp.data(), k.width);
    }
    if (use == LineUse::plane || use == LineUse::average) FixRight(planeLine, k.width);
}

void DCTEGetNCLine(DCTEncState &st, const uint8_t *row)
{
    const DCTFrame &f = st.frame;
    const int nc = f.nComp;
    const int ly = st.rowsIn % f.stripLines;
    uint8_t *dst[kDCTMaxComponents] = {};
    LineUse use[kDCTMaxComponents];
    for (int c = 0; c < nc; ++c) use[c] = UseOf(st, c, ly, dst[c]);
    if (st.transform != kTransformNone) {
        // Components 1 and 2 share their sampling, so they share a use.
        bool chroma = use[1] != LineUse::skip;
        uint8_t *cr = dst[2];
        if (chroma && use[1] == LineUse::average) {
            // Both chroma lines are averaged: keep Cr's second line apart.
            cr = st.lineTmp.data() + st.lineTmp.size() / 2;
        }
        ConvertYCC(st, row, nc, f.columns, dst[0], chroma ? dst[1] : nullptr, cr, f.comp[1].hFactor);
        if (use[0] != LineUse::skip) FinishLine(st, 0, ly, use[0]);
        if (chroma) {
            if (use[1] == LineUse::average) {
                // Average Cb from lineTmp's first half, Cr from its second.
                const DCTComponent &k1 = f.comp[1], &k2 = f.comp[2];
                uint8_t *p1 = st.plane[1].data() + size_t(ly / k1.vFactor) * size_t(k1.stride);
                uint8_t *p2 = st.plane[2].data() + size_t(ly / k2.vFactor) * size_t(k2.stride);
                AverageLines(p1, st.hold[1].data(), st.lineTmp.data(), k1.width);
                AverageLines(p2, st.hold[2].data(), cr, k2.width);
                FixRight(p1, k1.width);
                FixRight(p2, k2.width);
            } else {
                FinishLine(st, 1, ly, use[1]);
                FinishLine(st, 2, ly, use[2]);
            }
        }
        if (nc == 4 && use[3] != LineUse::skip) {
            ConvertPlain(st, row, nc, 3, f.columns, dst[3], f.comp[3].hFactor);
            FinishLine(st, 3, ly, use[3]);
        }
    } else {
        for (int c = 0; c < nc; ++c) {
            if (use[c] == LineUse::skip) continue;
            ConvertPlain(st, row, nc, c, f.columns, dst[c], f.comp[c].hFactor);
            FinishLine(st, c, ly, use[c]);
        }
    }
}

// Completes the last strip: the last row again until its vertical group is
// whole, then each component's last partial block of lines from the
// mirror rule.
void DCTEget_ovflines(DCTEncState &st, const uint8_t *last)
{
    const DCTFrame &f = st.frame;
    int32_t extra = st.rowsIn;
    while (extra % f.vmax) {
        int32_t saved = st.rowsIn;
        st.rowsIn = extra;
        DCTEGetNCLine(st, last);
        st.rowsIn = saved;
        ++extra;
    }
    for (int c = 0; c < f.nComp; ++c) {
        const DCTComponent &k = f.comp[c];
        int n = k.height & 7;
        if (!n) continue;
        // The partial block's first line, within this strip.
        int first = (k.height & ~7) - st.strip * 8 * k.mcuH;
        uint8_t *p = st.plane[c].data();
        for (int l = n; l < 8; ++l)
            std::memcpy(p + size_t(first + l) * size_t(k.stride), p + size_t(first + kMirror[l]) * size_t(k.stride),
                        size_t(k.stride));
    }
}

// ----------------------------------------------------------------- coding

// Rounds magnitude / (divisor / 512) to nearest, halves up: magnitudes stay
// far below 2^22 (the transform's output is below 2^20), so x is below 2^31.
inline uint32_t Quantise(uint32_t magnitude, uint32_t divisor, const DCTDivider &halfStep)
{
    return halfStep(magnitude * 512 + divisor);
}

void DCTEcodeResync(DCTEncState &st)
{
    PadToByte(st);
    Reserve(st, 2);
    st.out[st.outPos++] = 0xFF;
    st.out[st.outPos++] = uint8_t(0xD0 + st.restartNumber);
    st.restartNumber = (st.restartNumber + 1) & 7;
    DCTreset_dc(st.frame);
}

inline void PutDC(BitSink &out, const DCTHuffEnc &tb, int diff)
{
    uint32_t mag = uint32_t(diff < 0 ? -diff : diff);
    int cat = DCTSizeCategory(mag);
    uint32_t bits = uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << cat) - 1);
    out.put((uint32_t(tb.code[cat]) << cat) | bits, tb.length[cat]);
}

[[noreturn]] void NoCode() { DCTStmErr0("Event with no Huffcode in the spec"); }

void DCTEcode_block(DCTEncState &st, DCTComponent &k, const uint8_t *src, ptrdiff_t stride)
{
    const int t = k.qt;
    alignas(32) int32_t F[64];
    // Significant coefficients, found in the transform's order, then
    // numbered in zig-zag order.
    uint64_t found = st.kernels->forward(src, stride, F, st.threshold[t]) & ~uint64_t(1);
    uint64_t mask = 0;
    while (found) {
        mask |= uint64_t(1) << kZZT.zigzagOf[__builtin_ctzll(found)];
        found &= found - 1;
    }
    const uint32_t *div = st.divisor[t];
    const DCTDivider *rec = st.halfStep[t];

    // DC: always coded, rounded to nearest with halves away from zero.
    int32_t f0 = F[0];
    int32_t m0 = int32_t(Quantise(uint32_t(f0 < 0 ? -f0 : f0), div[0], rec[0]));
    m0 = std::min(m0, 1023);
    if (f0 < 0) m0 = -m0;
    BitSink out(st);
    PutDC(out, st.dcTable[k.dcTbl], m0 - k.pred);
    k.pred = m0;

    const DCTHuffEnc &ac = st.acTable[k.acTbl];
    int prev = 0;
    while (mask) {
        int pos = __builtin_ctzll(mask);
        mask &= mask - 1;
        int run = pos - prev - 1;
        while (run >= 16) {
            if (!ac.length[0xF0]) NoCode();
            out.put(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        int32_t f = F[kZZT.at[pos]];
        uint32_t mag = Quantise(uint32_t(f < 0 ? -f : f), div[pos], rec[pos]);
        mag = std::clamp<uint32_t>(mag, 1, 1023);
        int size = DCTSizeCategory(mag);
        int sym = run * 16 + size;
        int len = ac.length[sym];
        if (!len) NoCode();
        uint32_t bits = (f < 0 ? ~mag : mag) & ((1u << size) - 1);
        out.put((uint32_t(ac.code[sym]) << size) | bits, len);
        prev = pos;
    }
    if (prev != 63) {
        if (!ac.length[0x00]) NoCode();
        out.put(ac.code[0x00], ac.length[0x00]);
    }
    out.store(st);
}

// A block wholly outside the image: DC difference 0 and no AC.
inline void CodeNullBlock(DCTEncState &st, const DCTComponent &k)
{
    const DCTHuffEnc &dc = st.dcTable[k.dcTbl], &ac = st.acTable[k.acTbl];
    DCTEmdusputv(st, dc.code[0], dc.length[0]);
    DCTEmdusputv(st, ac.code[0x00], ac.length[0x00]);
}

void DCTEcodeStrip(DCTEncState &st)
{
    DCTFrame &f = st.frame;
    for (int m = 0; m < f.mcusPerRow; ++m) {
        if (st.restartInterval) {
            if (st.restartCount == 0) {
                DCTEcodeResync(st);
                st.restartCount = st.restartInterval;
            }
            --st.restartCount;
        }
        if (st.outPos > st.out.size() - kOutSlack) FlushOut(st);
        for (int c = 0; c < f.nComp; ++c) {
            DCTComponent &k = f.comp[c];
            for (int by = 0; by < k.mcuH; ++by) {
                int gby = st.strip * k.mcuH + by;
                for (int bx = 0; bx < k.mcuW; ++bx) {
                    int gbx = m * k.mcuW + bx;
                    if (gbx >= k.blocksW || gby >= k.blocksH) {
                        CodeNullBlock(st, k);
                        continue;
                    }
                    const uint8_t *src = st.plane[c].data() + size_t(by) * 8 * size_t(k.stride) + size_t(gbx) * 8;
                    DCTEcode_block(st, k, src, k.stride);
                }
            }
        }
    }
    if (st.outPos >= kOutFlushAt) FlushOut(st);
    ++st.strip;
}

void DCTEclose_sput(DCTEncState &st)
{
    PadToByte(st);
    DCTEsputmarker(st, 0xD9);
    FlushOut(st);
}

void DCTfree(DCTEncState &st)
{
    for (auto &p : st.plane) std::vector<uint8_t>().swap(p);
    for (auto &h : st.hold) std::vector<uint8_t>().swap(h);
    std::vector<uint8_t>().swap(st.lineTmp);
    std::vector<uint8_t>().swap(st.markers);
}

}  // namespace

// ------------------------------------------------------------ procedures

void JPEGEncConfigure(DCTEncState &st, const JPEGEncParams &p)
{
    double scale = p.qualityScale;
    if (!(scale >= 0)) scale = 0;  // negative, or not a number
    bool subsample = p.subsample != 0;
    st.blend = p.blend != 0;
    if (p.colourMode == 1) {
        st.transform = kTransformYCbCr;
        st.jfif = false;
    } else if (p.colourMode == 2) {
        subsample = false;
        st.transform = kTransformNone;
        st.jfif = true;
    } else {
        st.transform = kTransformYCbCr;
        st.jfif = true;
    }
    if (p.colours < 1 || p.colours > 4) DCTStmErr0("Wrong number of colors!");
    DCTFrame &f = st.frame;
    f.nComp = p.colours;
    f.columns = p.columns;
    f.rows = p.rows;
    const int fs = subsample ? 2 : 1;
    for (int c = 0; c < f.nComp; ++c) {
        DCTComponent &k = f.comp[c];
        k.id = c + 1;
        k.h = k.v = (c == 1 || c == 2) ? 1 : fs;
    }
    // The quality scale as 16.16, kept where the table arithmetic cannot
    // overflow (every step is capped long before).
    st.S = int32_t(std::min(scale, 256.0) * 65536);
    st.maxQuant = scale <= 1.01 ? 85 : scale <= 1.31 ? 90 : 93;
    st.units = p.units;
    st.xDensity = p.xDensity;
    st.yDensity = p.yDensity;
    if (st.jfif) {
        const uint8_t app0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, uint8_t(p.units),
                                  uint8_t(uint16_t(p.xDensity) >> 8), uint8_t(p.xDensity),
                                  uint8_t(uint16_t(p.yDensity) >> 8), uint8_t(p.yDensity), 0, 0};
        st.markers.assign(app0, app0 + 18);
    }
    if (p.markerData && p.markerLength > 0) st.markers.insert(st.markers.end(), p.markerData, p.markerData + p.markerLength);
}

void DCTEncodeOpen(DCTEncState &st)
{
    DCTFrame &f = st.frame;
    if (f.columns <= 0) DCTStmErr0("Columns==0");
    if (f.rows <= 0) DCTStmErr0("Rows==0");
    if (f.columns > kJPEGMaxSide) DCTStmErr1("Columns > %ld", kJPEGMaxSide);
    if (f.rows > kJPEGMaxSide) DCTStmErr1("Rows > %ld", kJPEGMaxSide);
    if (f.nComp < 1 || f.nComp > 4) DCTStmErr0("Colors not [1..4]");
    // Two-component files are not read back by the decoder (nor by JFIF
    // readers), so none is written.
    if (f.nComp == 2) DCTStmErr0("Colors==2 not supported (1, 3 or 4)");
    DCTInitCommon(f, false);
    st.transform = DCTResolveTransform(st.transform, f.nComp);
    for (int c = 0; c < f.nComp; ++c) {
        DCTComponent &k = f.comp[c];
        bool chroma = st.transform != kTransformNone ? (c == 1 || c == 2) : (k.h < f.hmax || k.v < f.vmax);
        k.qt = k.dcTbl = k.acTbl = chroma ? 1 : 0;
        if (chroma) st.table1Used = true;
    }
    st.flags0 = st.blend ? 0x8000 : 0;
    st.flags1 = 0;
    st.restartInterval = f.mcusPerRow;
    st.restartCount = st.restartInterval;

    MakeQuantTables(st);
    ChooseHuffTables(st);
    DCTEScaleQT(st);
    DCTEInitCT(st);

    size_t rowBytes = size_t(f.columns) * size_t(f.nComp);
    st.rowBytes = rowBytes;
    // Three copies of the last pixel follow each row (odd right edges).
    st.rowBuf.assign(rowBytes + 3 * size_t(f.nComp) + 16, 0);
    for (int c = 0; c < f.nComp; ++c) {
        const DCTComponent &k = f.comp[c];
        st.plane[c].assign(size_t(k.stride) * 8 * size_t(k.mcuH), 0);
        if (k.vFactor == 2 && st.blend) st.hold[c].assign(size_t(k.stride), 0);
    }
    st.lineTmp.assign(2 * size_t(f.mcusPerRow) * 8 * size_t(f.hmax) + 64, 0);
    st.out.assign(kOutFlushAt + kOutSlack + 64, 0);
    st.kernels = &DCTKernels();
}

int DCTEFlush(DCTEncState &st)
{
    if (st.phase == 2) return -1;
    uint8_t *row = st.rowBuf.data();
    const size_t nc = size_t(st.frame.nComp);
    for (int i = 0; i < 3; ++i) std::memcpy(row + st.rowBytes + size_t(i) * nc, row + st.rowBytes - nc, nc);
    return DCTEFlushRow(st, row);
}

bool DCTERowsInPlace(const DCTEncState &st) { return st.frame.columns % st.frame.hmax == 0; }

int DCTEFlushRow(DCTEncState &st, const uint8_t *row)
{
    if (st.phase == 2) return -1;
    if (st.phase == 0) {
        DCTEgenHeader(st);
        st.phase = 1;
    }
    const DCTFrame &f = st.frame;
    DCTEGetNCLine(st, row);
    ++st.rowsIn;
    if (st.rowsIn == f.rows) {
        DCTEget_ovflines(st, row);
        DCTEcodeStrip(st);
        DCTEclose_sput(st);
        st.phase = 2;
        DCTfree(st);
        return -1;
    }
    if (st.rowsIn % f.stripLines == 0) DCTEcodeStrip(st);
    return 0;
}
