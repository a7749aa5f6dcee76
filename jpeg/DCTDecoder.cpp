// The decoder's header side: the marker loop, the frame, table, restart
// and scan headers, and the set-up of a scan (dequantisation, colour
// tables, strip buffers).
#include "jpeg/DCTDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "jpeg/DCTKernels.h"
#include "jpeg/DCTTables.h"

namespace {

// Dequantised coefficients are kept within this magnitude: coefficients of
// 8-bit samples never exceed about 1024 plus half a step, and the inverse
// transform's arithmetic is sized for it.
constexpr int32_t kCoefLimit = 2047;

// Any negative result from StmGetc is taken as end of source and fails with the caller's message,
// so callers only see 0..255.
int DCTDsget8(DCTDecState &st, const char *eofMessage)
{
    int16_t c = StmGetc(st.src);
    if (c < 0) DCTStmErr0(eofMessage);
    return c;
}

// The next marker code: bytes up to an 0xFF are skipped, then fill bytes.
int DCTDsgetmarker(DCTDecState &st)
{
    int c;
    do c = DCTDsget8(st, "Source EOF before marker");
    while (c != 0xFF);
    // Fill bytes are skipped, so FF FF D8 yields 0xD8. FF 00 yields 0, which no caller accepts as
    // a marker.
    do c = DCTDsget8(st, "Source EOF before marker");
    while (c == 0xFF);
    return c;
}

// A marker segment's data, read whole.
struct Segment {
    // The full 16-bit code (0xFF00 | code), used in messages and passed to the user callback.
    int marker = 0;
    std::vector<uint8_t> data;
    // The read position. u8 fails past the end of data, so a segment shorter than its fields
    // becomes a "too short" error.
    size_t at = 0;

    size_t left() const { return data.size() - at; }
    int u8()
    {
        if (at >= data.size()) DCTStmErr1("%ld marker segment length is too short", marker);
        return data[at++];
    }
    int u16()
    {
        int hi = u8();
        return hi << 8 | u8();
    }
};

// The length counts its own two bytes, so 2 gives empty data. The whole body is read before
// parsing, so the parsers work inside a bounded buffer. The same Segment is reused across markers.
void ReadSegment(DCTDecState &st, int marker, Segment &seg)
{
    int hi = DCTDsget8(st, "Source EOF during marker");
    int length = hi << 8 | DCTDsget8(st, "Source EOF during marker");
    if (length < 2) DCTStmErr1("%ld marker segment length is too short", 0xFF00 | marker);
    seg.marker = 0xFF00 | marker;
    seg.data.resize(size_t(length - 2));
    seg.at = 0;
    if (!seg.data.empty() && StmFRead(seg.data.data(), 1, seg.data.size(), st.src) != seg.data.size())
        DCTStmErr0("Source EOF during marker");
}

void DCTDgetFrameParms(DCTDecState &st, Segment &s)
{
    if (st.haveFrame) DCTStmErr0("Second SOF marker not allowed");
    // Rows precede columns in the segment. Sampling factors are not range-checked here;
    // DCTInitCommon checks them when the scan is set up.
    if (s.u8() != 8) DCTStmErr0("Frame spec precision not 8");
    DCTFrame &f = st.frame;
    f.rows = s.u16();
    f.columns = s.u16();
    f.nComp = s.u8();
    if (f.rows == 0) DCTStmErr0("0 length image (DNL markers not supported)");
    if (f.columns == 0) DCTStmErr0("0 width image");
    if (f.nComp < 1 || f.nComp > 4) DCTStmErr1("Frame no. colors==%ld not [1..4]", f.nComp);
    // Two components pass the 1..4 check above but are refused here.
    if (f.nComp == 2) DCTStmErr1("Frame no. colors==%ld not supported (1, 3 or 4)", f.nComp);
    if (f.columns > kJPEGMaxSide || f.rows > kJPEGMaxSide)
        DCTStmErr2("Image %ldx%ld is larger than 32767 pixels a side", f.columns, f.rows);
    for (int c = 0; c < f.nComp; ++c) {
        DCTComponent &k = f.comp[c];
        k.id = s.u8();
        int hv = s.u8();
        k.h = hv >> 4;
        k.v = hv & 15;
        k.qt = s.u8();
        // Each new ID is compared with every earlier one, so duplicates are caught wherever they
        // appear.
        for (int e = 0; e < c; ++e)
            if (f.comp[e].id == k.id) DCTStmErr1("Frame component ID %ld appears twice", k.id);
    }
    st.haveFrame = true;
}

// After a segment's first table, bytes too few for another whole table are
// surplus and skipped; the first table must be whole.
void DCTDgetDQT(DCTDecState &st, Segment &s)
{
    for (bool first = true; s.left() > 0; first = false) {
        // The next table's size is taken from its precision nibble without consuming it: 65 bytes
        // for 8-bit and 129 for 16-bit. For example, 10 bytes left with Pq 0 gives 10 < 65, so the
        // loop stops.
        if (!first && s.left() < 1 + 64u * ((s.data[s.at] >> 4) ? 2 : 1)) break;
        int pq = s.u8();
        int t = pq & 15;
        pq >>= 4;
        // 16-bit entries are accepted: non-baseline input is allowed.
        if (pq > 1) DCTStmErr1("DQT segment precision Pm=%ld but must be 0.", pq);
        if (t > 3) DCTStmErr0("DQT segment QTable no. >= 4");
        for (int k = 0; k < 64; ++k) {
            // 16-bit entries are big-endian. Entries are kept in the stream's zig-zag order, and
            // DCTDScaleQT maps each one to its natural position.
            int q = pq ? s.u16() : s.u8();
            if (q == 0) DCTStmErr0("DQT seg. ill. quantizer 0");
            st.qraw[t][k] = uint16_t(q);
        }
        st.qDefined[t] = true;
        // One more than the highest table number seen. Defining only table 2 gives 3 while table 0
        // stays undefined, which is why qDefined is checked as well.
        st.qtKnown = std::max(st.qtKnown, t + 1);
    }
}

void DCTDgetDHT(DCTDecState &st, Segment &s)
{
    for (bool first = true; s.left() > 0; first = false) {
        if (!first) {
            // A table needs its class/number byte, 16 counts and the symbols. Counts past the data
            // end are not summed, but with fewer than 17 bytes left, need already exceeds left.
            size_t need = 17;
            for (size_t l = 1; l <= 16 && s.at + l < s.data.size(); ++l) need += s.data[s.at + l];
            if (s.left() < need) break;
        }
        int tc = s.u8();
        // Table numbers 2 and 3 are accepted: non-baseline input is allowed.
        if ((tc & 0xEC) != 0) DCTStmErr0("Bad DHT segment table no.");
        uint8_t counts[16];
        int total = 0;
        for (int l = 0; l < 16; ++l) total += counts[l] = uint8_t(s.u8());
        bool dc = (tc & 0x10) == 0;
        // Checked before the symbols are read, so at most 162 of the 256 entries are filled.
        if (total > (dc ? 12 : 162)) DCTStmErr1("Code table over %ld entries", dc ? 12 : 162);
        uint8_t symbols[256] = {};
        for (int i = 0; i < total; ++i) symbols[i] = uint8_t(s.u8());
        // A table number that is defined again is overwritten.
        DCTDmake_huffdec(counts, symbols, dc, dc ? st.dcTable[tc & 3] : st.acTable[tc & 3]);
    }
}

void DCTDgetDRI(DCTDecState &st, Segment &s)
{
    // Zero turns restarts off, since DCTDFilBuf only counts MCUs when restartInterval is non-zero.
    st.restartInterval = s.u16();
    st.restartCount = st.restartInterval;
    st.restartNumber = 0;
}

void ReadApp14(DCTDecState &st, Segment &s)
{
    st.app14 = true;
    // Skips the 5-byte identifier that the caller compared. The caller's minimum of 12 bytes
    // covers 5+2+2+2+1, so none of these reads fails.
    s.at = 5;
    st.app14Version = s.u16();
    st.flags0 = s.u16();
    st.flags1 = s.u16();
    st.app14Transform = s.u8();
}

// ------------------------------------------------------------ scan set-up

void DCTDScaleQT(DCTDecState &st)
{
    // Coefficient F enters the inverse transform as F * 2^4 / (8 s(u) s(v));
    // the multiplier carries 8 more bits, taken off with rounding.
    const DCTFrame &f = st.frame;
    // mult and vmax are indexed by zig-zag position k, the order in which DCTdecode_color walks a
    // block. kAANScale takes the natural row and column of that position.
    for (int c = 0; c < f.nComp; ++c) {
        const uint16_t *q = st.qraw[f.comp[c].qt];
        for (int k = 0; k < 64; ++k) {
            int n = kZigZagNatural[k];
            // Capping at 2047 keeps vmax at 1 or more. vmax is the largest quantised value whose
            // product stays within the limit: q 16 gives 127, and 127 x 16 = 2032.
            int32_t qe = std::min<int32_t>(q[k], kCoefLimit);
            double ss = kAANScale[n / 8] * kAANScale[n % 8];
            // 4096 is 2^4 times the 2^8 carried by the multiplier.
            st.mult[c][k] = int32_t(std::lround(qe * 4096.0 / (8.0 * ss)));
            st.vmax[c][k] = kCoefLimit / qe;
        }
    }
}

void DCTDInitCT(DCTDecState &st)
{
    // The tables are indexed by the stored chroma sample, centred on 128. crR and cbB are rounded
    // to whole offsets; the 1 << 19 added to crG is the rounding half for the >> 20 that
    // ConvertRow applies to cbG + crG.
    for (int v = 0; v < 256; ++v) {
        int x = v - 128;
        st.crR[v] = (kCrToR * x + 32768) >> 16;
        st.cbB[v] = (kCbToB * x + 32768) >> 16;
        st.cbG[v] = kCbToG * x;
        st.crG[v] = kCrToG * x + (1 << 19);
    }
    // ConvertRow indexes from clip + 256, so sums from -256 to 767 map onto 0..255.
    for (int i = 0; i < 1024; ++i) st.clip[i] = uint8_t(std::clamp(i - 256, 0, 255));
}

void DCTDgetScanParms(DCTDecState &st, Segment &s)
{
    // Only the quantisation tables are checked as a whole here; Huffman tables are checked per
    // component below.
    if (!st.haveFrame || st.qtKnown == 0) DCTStmErr0("JPEG SOFn, DQT, or DHT marker missing before SOS");
    DCTFrame &f = st.frame;
    int ns = s.u8();
    if (ns == 0) DCTStmErr0("No. scan components=0");
    if (ns > f.nComp) DCTStmErr0("No. scan components > no. frame comp.");
    bool seen[kDCTMaxComponents] = {};
    for (int i = 0; i < ns; ++i) {
        int id = s.u8();
        int tables = s.u8();
        int c = 0;
        while (c < f.nComp && f.comp[c].id != id) ++c;
        if (c == f.nComp) DCTStmErr0("No frame comp. ID equal to a scan component ID");
        if (seen[c]) DCTStmErr1("Scan component ID %ld appears twice", id);
        seen[c] = true;
        DCTComponent &k = f.comp[c];
        if (k.qt >= st.qtKnown) DCTStmErr0("SOF specified a QTable >= no. QTables");
        if (k.qt > 3 || !st.qDefined[k.qt]) DCTStmErr1("QTable %ld was never defined", k.qt);
        k.dcTbl = tables >> 4;
        k.acTbl = tables & 15;
        if (k.dcTbl > 3 || !st.dcTable[k.dcTbl].defined) DCTStmErr1("DC HuffTable %ld was never defined", k.dcTbl);
        if (k.acTbl > 3 || !st.acTable[k.acTbl].defined) DCTStmErr1("AC HuffTable %ld was never defined", k.acTbl);
        // DCTDFilBuf decodes an MCU's blocks in this scan order.
        st.scanOrder[i] = c;
    }
    // Ss, Se, Ah/Al: read and ignored.
    s.u8();
    s.u8();
    s.u8();
    // The rows are delivered strip by strip, so the first scan must hold
    // every component.
    if (ns != f.nComp) DCTStmErr2("Scan holds %ld of %ld components (multi-scan files are not supported)", ns, f.nComp);

    // The geometry can only be computed now that the frame is known. Passing true lifts the
    // encoder's limit of 10 blocks per MCU.
    DCTInitCommon(f, true);
    // Without APP14 data, three components are taken as YCbCr and any other count as
    // untransformed. For example, four components with app14Transform 1 resolve to YCCK.
    int t = st.app14 ? st.app14Transform : (f.nComp == 3 ? kTransformYCbCr : kTransformNone);
    st.transform = DCTResolveTransform(t, f.nComp);
    DCTreset_dc(f);
    DCTDScaleQT(st);
    DCTDInitCT(st);

    for (int c = 0; c < f.nComp; ++c) {
        const DCTComponent &k = f.comp[c];
        // Each plane holds one MCU row of stride-wide lines: 8 x mcuH lines, so 16 for a component
        // with v 2.
        st.plane[c].assign(size_t(k.stride) * 8 * size_t(k.mcuH), 0);
        // Only components that ConvertRow replicates to full width get a line buffer, with 16
        // bytes of slack.
        if (k.hFactor > 1) st.upLine[c].assign(size_t(f.columns) + 16, 0);
    }
    st.rowBytes = size_t(f.columns) * size_t(f.nComp);
    st.outBuf.assign(st.rowBytes * size_t(f.stripLines), 0);
    // One 64-coefficient block per block of an MCU. It is zeroed because DCTdecode_color expects
    // zeroed blocks and the transform leaves them zeroed again.
    st.coef.assign(size_t(f.blocksPerMCU) * 64, 0);
    st.restartCount = st.restartInterval;
    st.restartNumber = 0;
    st.acc = 0;
    st.bits = st.padBits = 0;
    st.kernels = &DCTKernels();
}

void UserMarker(DCTDecState &st, const Segment &s)
{
    // The data length fits in 16 bits, since a segment holds at most 65533 bytes.
    if (st.userMarker) st.userMarker(st.refCon, s.data.data(), uint16_t(s.marker), uint16_t(s.data.size()));
}

}  // namespace

// Builds the decoding tables. For each length, valoffset maps a code to its index in vals, and
// maxcode holds that length's largest code, or -1 when it has none. fast maps the next F bits to
// length << 8 | symbol, where 0 sends DecodeSymbol to the slow search.
void DCTDmake_huffdec(const uint8_t counts[16], const uint8_t *symbols, bool dc, DCTHuffDec &t)
{
    DCTHuffCodes codes;
    DCTsize_codes(counts, symbols, dc, true, codes);
    constexpr int F = DCTHuffDec::kFastBits;
    std::memset(t.fast, 0, sizeof t.fast);
    std::memset(t.fastAC, 0, sizeof t.fastAC);
    std::memcpy(t.vals, symbols, size_t(codes.count));
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        int n = counts[l - 1];
        if (n) {
            // For example, length-3 codes starting at code 4 with k = 2 give valoffset -2, so code
            // 5 maps to vals[3].
            t.valoffset[l] = k - codes.code[k];
            k += n;
            t.maxcode[l] = codes.code[k - 1];
        } else {
            t.valoffset[l] = 0;
            t.maxcode[l] = -1;
        }
    }
    // A sentinel above every real code for the length after 16.
    t.maxcode[17] = INT32_MAX;
    for (int i = 0; i < codes.count; ++i) {
        int l = codes.length[i];
        if (l > F) continue;
        // A code shorter than F fills all 1 << (F - l) entries that share its prefix.
        int first = codes.code[i] << (F - l);
        for (int fill = 0; fill < (1 << (F - l)); ++fill)
            t.fast[first | fill] = uint16_t(l << 8 | symbols[i]);
    }
    // The AC entries pack the bits consumed in the low 5 bits, the run in bits 5..11 and the value
    // in the top 16 bits. Run 64 marks end of block, and 0xF0 is a run of 15 with value 0. Entries
    // whose code and value bits exceed F stay zero for the slow path.
    if (!dc) {
        for (int p = 0; p < (1 << F); ++p) {
            if (!t.fast[p]) continue;
            int l = t.fast[p] >> 8, sym = t.fast[p] & 255;
            int run = sym >> 4, size = sym & 15;
            if (size == 0) {
                if (sym == 0x00) t.fastAC[p] = 64 << 5 | l;
                else if (sym == 0xF0) t.fastAC[p] = 15 << 5 | l;
            } else if (l + size <= F) {
                int raw = (p >> (F - l - size)) & ((1 << size) - 1);
                // The JPEG sign extension: size 3 with raw value 2 gives 2 - 8 + 1 = -5.
                int v = raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
                t.fastAC[p] = int32_t(uint32_t(v) << 16 | uint32_t(run << 5 | (l + size)));
            }
        }
    }
    t.defined = true;
}

// Reads markers up to SOS and returns once the scan is set up, leaving the source at the
// entropy-coded data. phase is 0 before SOI and 1 after it.
void DCTDdecode_image(DCTDecState &st)
{
    Segment seg;
    for (;;) {
        int m = DCTDsgetmarker(st);
        if (m == 0xD8) {
            st.phase = 1;
            // Each SOI, including a repeated one, clears any restart interval.
            st.restartInterval = 0;
            continue;
        }
        bool knownSegment = m == 0xC0 || m == 0xC1 || m == 0xC4 || m == 0xDB || m == 0xDD || m == 0xDA ||
                            (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
        // EOI before any SOS always fails, whether or not SOI was seen.
        if (m == 0xD9) {
            if (st.phase == 0) DCTStmErr0("SOS, DHT, DQT, or EOI marker before SOI marker");
            st.phase = 2;
            DCTStmErr0("EOI marker before the first scan");
        }
        // Other frame types, for example progressive SOF2 (0xC2), and the 0 left by FF 00 are
        // refused here.
        if (!knownSegment) DCTStmErr1("Non-baseline or invalid marker code = %ld", m);
        if (st.phase == 0) DCTStmErr0("SOS, DHT, DQT, or EOI marker before SOI marker");
        ReadSegment(st, m, seg);
        switch (m) {
        case 0xC0:
        case 0xC1:
            DCTDgetFrameParms(st, seg);
            break;
        case 0xC4:
            DCTDgetDHT(st, seg);
            break;
        case 0xDB:
            DCTDgetDQT(st, seg);
            break;
        case 0xDD:
            DCTDgetDRI(st, seg);
            break;
        case 0xDA:
            DCTDgetScanParms(st, seg);
            return;
        case 0xEE:
            // Only an APP14 segment that is at least 12 bytes long and carries this 5-byte
            // identifier is parsed. Every other APP14 goes to the user callback.
            if (seg.data.size() >= 12 && std::memcmp(seg.data.data(), "Zelto", 5) == 0) ReadApp14(st, seg);
            else UserMarker(st, seg);
            break;
        default:
            UserMarker(st, seg);
            break;
        }
    }
}
