#include "harness/JpegExtDecode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "harness/ImageIOCodecs.h"
#include "harness/JpegTurbo.h"

namespace lghost {

namespace {

// The tag that opens an APP14 colour-transform segment.
constexpr char kApp14Tag[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};


// Every refusal travels as this up to ReadJpegExt.
struct Refusal {
    std::string why;
};
[[noreturn]] void Refuse(std::string why) { throw Refusal{std::move(why)}; }

uint16_t Be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// Natural (row-major) position of the k-th coefficient in zigzag order,
// made by walking the anti-diagonals of the 8x8 block; 16 entries past
// the end absorb a run that overshoots position 63.
struct Zigzag {
    std::array<uint8_t, 80> natural{};
    Zigzag()
    {
        int k = 0;
        for (int d = 0; d < 15; ++d) {
            for (int i = 0; i <= d; ++i) {
                const int row = (d % 2 == 0) ? d - i : i;
                const int col = d - row;
                if (row < 8 && col < 8) natural[size_t(k++)] = uint8_t(row * 8 + col);
            }
        }
        for (size_t j = 64; j < natural.size(); ++j) natural[j] = 63;
    }
};
const Zigzag kZigzag;

// Memory for a large buffer: zero pages from the system, touched only
// where written.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], FreeDeleter> Zeroed(size_t count)
{
    void *p = std::calloc(count ? count : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return std::unique_ptr<T[], FreeDeleter>(static_cast<T *>(p));
}

// ---- Huffman tables ------------------------------------------------------

constexpr int kLookBits = 9;

struct HuffTable {
    bool defined = false;
    // Codes of up to kLookBits bits: (length << 8) | symbol; 0 for longer codes.
    std::array<uint16_t, 1 << kLookBits> look{};
    std::array<int32_t, 18> maxcode{};  // largest code of each length, -1 for none
    std::array<int32_t, 17> offset{};   // symbol index minus first code of each length
    std::array<uint8_t, 256> symbols{};
};

// Builds a table from a DHT's 16 counts and its symbols; false when the
// counts describe more codes than their lengths hold.
bool BuildHuff(HuffTable &t, const uint8_t *counts, const uint8_t *symbols, int total)
{
    t = HuffTable{};
    std::copy(symbols, symbols + total, t.symbols.begin());
    int32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        const int n = counts[len - 1];
        t.offset[size_t(len)] = k - code;
        if (n == 0) {
            t.maxcode[size_t(len)] = -1;
        } else {
            for (int i = 0; i < n; ++i, ++k, ++code) {
                if (code >= (1 << len)) return false;  // more codes than the length holds
                if (len <= kLookBits) {
                    const int shift = kLookBits - len;
                    const uint16_t entry = uint16_t(len << 8 | t.symbols[size_t(k)]);
                    for (int fill = 0; fill < (1 << shift); ++fill) t.look[size_t(code << shift | fill)] = entry;
                }
            }
            t.maxcode[size_t(len)] = code - 1;
        }
        code <<= 1;
    }
    t.maxcode[17] = 0x7FFFFFFF;
    t.defined = true;
    return true;
}

// ---- Entropy-coded data --------------------------------------------------

// The next marker at or after `p`; with `restarts` false, the next that is
// no restart marker (where a scan's data ends).
const uint8_t *NextMarker(const uint8_t *p, const uint8_t *end, bool restarts = false)
{
    for (const uint8_t *q = p; q + 1 < end; ++q)
        if (q[0] == 0xFF && q[1] != 0x00 && q[1] != 0xFF && (restarts || !(q[1] >= 0xD0 && q[1] <= 0xD7))) return q;
    return end;
}

// The restart marker `expected` (0 to 7) at or after `p`, past fill bytes;
// what follows it, or null when the next marker is another.
const uint8_t *AfterRestart(const uint8_t *p, const uint8_t *end, int expected)
{
    while (p < end && *p == 0xFF && p + 1 < end && p[1] == 0xFF) ++p;
    if (p + 1 >= end || p[0] != 0xFF || p[1] != 0xD0 + expected) return nullptr;
    return p + 2;
}

// Reads bits of a scan's entropy-coded data, most significant first,
// taking out stuffed zero bytes. At a marker (or the end of the file) it
// feeds zero bytes and counts them: a decoder that used any of them read
// past the data it was given, which `check` refuses.
struct BitReader {
    const uint8_t *p = nullptr, *end = nullptr;
    uint64_t acc = 0;  // next bits at the top
    int bits = 0;
    int fake = 0;  // zero bytes fed past the data
    bool stopped = false;

    void start(const uint8_t *from, const uint8_t *to)
    {
        p = from;
        end = to;
        acc = 0;
        bits = 0;
        fake = 0;
        stopped = false;
    }
    void fill()
    {
        while (bits <= 56) {
            unsigned b = 0;
            if (!stopped) {
                if (p < end && *p != 0xFF) {
                    b = *p++;
                } else if (p + 1 < end && p[1] == 0x00) {
                    b = 0xFF;
                    p += 2;
                } else {
                    stopped = true;
                }
            }
            if (stopped) ++fake;
            acc |= uint64_t(b) << (56 - bits);
            bits += 8;
        }
    }
    void check() const
    {
        if (bits < fake * 8) Refuse("the compressed data ends too soon (cut short, or a marker inside it)");
    }
    unsigned peek(int n) const { return unsigned(acc >> (64 - n)); }
    void skip(int n)
    {
        acc <<= n;
        bits -= n;
    }
    unsigned get(int n)
    {
        if (n == 0) return 0;
        if (bits < n) fill();
        const unsigned v = peek(n);
        skip(n);
        return v;
    }
    int bit() { return int(get(1)); }
    int decode(const HuffTable &t)
    {
        if (bits < 16) fill();
        const uint16_t e = t.look[peek(kLookBits)];
        if (e) {
            skip(e >> 8);
            return e & 0xFF;
        }
        for (int len = kLookBits + 1; len <= 16; ++len) {
            const int32_t code = int32_t(peek(len));
            if (code <= t.maxcode[size_t(len)]) {
                skip(len);
                const int index = t.offset[size_t(len)] + code;
                if (index < 0 || index > 255) Refuse("a bad Huffman code in the compressed data");
                return t.symbols[size_t(index)];
            }
        }
        Refuse("a bad Huffman code in the compressed data");
    }
    // A magnitude category's extra bits as the signed difference.
    int receive(int s)
    {
        if (s == 0) return 0;
        const int v = int(get(s));
        return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
    }
    // At the end of a restart interval or a scan: what is left must be
    // less than a byte of padding, right before a marker. More data there
    // means the decoder went wrong on damaged data.
    void finish() const
    {
        check();
        const bool atMarker = p >= end || (p[0] == 0xFF && (p + 1 >= end || p[1] != 0x00));
        const int left = bits - fake * 8;
        if (left >= 8 || !atMarker) Refuse("damaged compressed data (more of it than the image takes)");
    }
    // Past a restart interval: the next bytes must be the RSTn marker.
    void restart(int expected)
    {
        finish();
        const uint8_t *q = AfterRestart(p, end, expected);
        if (!q) Refuse("a restart marker is missing from the compressed data");
        start(q, end);
    }
    const uint8_t *nextMarker() const { return NextMarker(p, end); }
};

// ---- Arithmetic-coded data -----------------------------------------------

// The probability estimation state machine: for every state its LPS
// probability estimate Qe (0x10000 stands for 1), the state after an LPS and
// after an MPS renormalisation, and whether an LPS swaps the MPS sense.
struct QeState {
    uint16_t qe;
    uint8_t nextLps, nextMps, swap;
};
constexpr QeState kQeStates[113] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080B, 18, 4, 0},
    {0x03D8, 20, 5, 0},    {0x01DA, 23, 6, 0},    {0x00E5, 25, 7, 0},    {0x006F, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001A, 33, 10, 0},   {0x000D, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5A7F, 15, 15, 1},   {0x3F25, 36, 16, 0},
    {0x2CF2, 38, 17, 0},   {0x207C, 39, 18, 0},   {0x17B9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0CEF, 43, 21, 0},   {0x09A1, 45, 22, 0},   {0x072F, 46, 23, 0},   {0x055C, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01B1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00F5, 57, 30, 0},   {0x00B7, 59, 31, 0},   {0x008A, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004E, 63, 34, 0},   {0x003B, 32, 35, 0},   {0x002C, 33, 9, 0},
    {0x5AE1, 37, 37, 1},   {0x484C, 64, 38, 0},   {0x3A0D, 65, 39, 0},   {0x2EF1, 67, 40, 0},
    {0x261F, 68, 41, 0},   {0x1F33, 69, 42, 0},   {0x19A8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0E74, 74, 46, 0},   {0x0BFB, 75, 47, 0},   {0x09F8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05CD, 48, 51, 0},   {0x04DE, 50, 52, 0},
    {0x040F, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02D4, 52, 55, 0},   {0x025C, 53, 56, 0},
    {0x01F8, 54, 57, 0},   {0x01A4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00F6, 58, 61, 0},   {0x00CB, 59, 62, 0},   {0x00AB, 61, 63, 0},   {0x008F, 61, 32, 0},
    {0x5B12, 65, 65, 1},   {0x4D04, 80, 66, 0},   {0x412C, 81, 67, 0},   {0x37D8, 82, 68, 0},
    {0x2FE8, 83, 69, 0},   {0x293C, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1EDF, 87, 72, 0},
    {0x1AA9, 87, 73, 0},   {0x174E, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119C, 74, 76, 0},
    {0x0F6B, 74, 77, 0},   {0x0D51, 75, 78, 0},   {0x0BB6, 77, 79, 0},   {0x0A40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4D1C, 88, 82, 0},   {0x438E, 89, 83, 0},   {0x3BDD, 90, 84, 0},
    {0x34EE, 91, 85, 0},   {0x2EAE, 92, 86, 0},   {0x299A, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4CA9, 95, 90, 0},   {0x44D9, 96, 91, 0},   {0x3E22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32B4, 99, 94, 0},   {0x2E17, 93, 86, 0},   {0x56A8, 95, 96, 1},
    {0x4F46, 101, 97, 0},  {0x47E5, 102, 98, 0},  {0x41CF, 103, 99, 0},  {0x3C3D, 104, 100, 0},
    {0x375E, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4C0F, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415E, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50E7, 108, 107, 0}, {0x4B85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504F, 111, 107, 0}, {0x5A10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59EB, 112, 111, 1},
};

// One statistics bin: the state index in the low 7 bits, the sense of the
// more probable symbol in the top bit. Zero is the initial state.
using Bin = uint8_t;

// Decodes binary decisions of a scan's arithmetic-coded data. The code
// register C holds 16 bits to compare with the interval A above 16 bits of
// look-ahead; CT counts the look-ahead bits left before the next byte. At a
// marker (or the end of the file) zero bytes are fed, as the coder that
// dropped its trailing zero bytes expects, and nothing past the data is
// read.
struct ArithReader {
    const uint8_t *p = nullptr, *end = nullptr;
    uint32_t a = 0, c = 0;
    int ct = 0;

    void start(const uint8_t *from, const uint8_t *to)
    {
        p = from;
        end = to;
        a = 0x10000;
        c = 0;
        byteIn();
        c <<= 8;
        byteIn();
        c <<= 8;
        ct = 0;
    }
    void byteIn()
    {
        if (p < end && *p != 0xFF) {
            c += uint32_t(*p++) << 8;
        } else if (p + 1 < end && p[1] == 0x00) {
            c += 0xFFu << 8;
            p += 2;
        }
    }
    int decode(Bin &bin)
    {
        int index = bin & 0x7F, mps = bin >> 7;
        const QeState &s = kQeStates[index];
        const uint32_t qe = s.qe;
        a -= qe;
        int d;
        bool lps;
        if ((c >> 16) < a) {
            if (a >= 0x8000) return mps;
            lps = a < qe;  // the lower part, now the smaller, is the LPS's
        } else {
            c -= a << 16;
            lps = a >= qe;  // the upper part, unless it is the larger
            a = qe;
        }
        if (lps) {
            d = 1 - mps;
            if (s.swap) mps = 1 - mps;
            index = s.nextLps;
        } else {
            d = mps;
            index = s.nextMps;
        }
        bin = Bin(mps << 7 | index);
        do {
            if (ct == 0) {
                byteIn();
                ct = 8;
            }
            a <<= 1;
            c <<= 1;
            --ct;
        } while (a < 0x8000);
        return d;
    }
    // A decision of fixed, even odds (signs and refinement bits).
    int decodeEven()
    {
        Bin fixed = 0;
        return decode(fixed);
    }
};

// Conditioning of a difference on a neighbouring one by the bounds L and U
// of a DAC segment: 0 zero (|D| <= 2^L / 2), 1 small positive, 2 small
// negative (|D| <= 2^U), 3 large positive, 4 large negative.
int DiffClass(int d, int lower, int upper)
{
    const int m = d < 0 ? -d : d;
    if (m <= (1 << lower) >> 1) return 0;
    if (m <= 1 << upper) return d > 0 ? 1 : 2;
    return d > 0 ? 3 : 4;
}

// ---- The frame -----------------------------------------------------------

struct Component {
    int id = 0, h = 1, v = 1, tq = 0;
    int width = 0, height = 0;      // samples of the component
    int blocksW = 0, blocksH = 0;   // blocks (DCT) or samples (lossless) held, padded to whole MCUs
    bool scanned = false;           // a scan (a DC scan when progressive) covered it
    bool quantLatched = false;
    std::array<uint16_t, 64> quant{};  // natural order, latched at its first scan
    std::unique_ptr<int16_t[], FreeDeleter> coefs;    // DCT: 64 a block
    std::unique_ptr<uint16_t[], FreeDeleter> samples; // lossless
    int dcPred = 0;
    int lastDiff = 0;  // arithmetic DC: the previous difference, which conditions the next
    int pointShift = 0;  // lossless: the scan's point transform
    int dcTable = 0, acTable = 0;
};

struct Decoder {
    const uint8_t *data;
    size_t size;
    int marker = 0;  // SOFn
    int precision = 0, width = 0, height = 0;
    bool progressive = false, lossless = false;
    std::vector<Component> comps;
    int hmax = 1, vmax = 1, mcusX = 0, mcusY = 0;
    std::array<std::array<uint16_t, 64>, 4> quant{};
    std::array<bool, 4> quantDefined{};
    std::array<HuffTable, 4> dcTables, acTables;
    int restartInterval = 0;
    bool arithmetic = false;
    // Arithmetic coding: statistics of every table (DC bins serve the
    // lossless differences too), and the DAC segment's conditioning: the
    // bounds L and U of the DC (lossless) tables, Kx of the AC tables.
    std::array<std::array<Bin, 160>, 4> dcStats{};
    std::array<std::array<Bin, 256>, 4> acStats{};
    std::array<int, 4> dacL{{0, 0, 0, 0}}, dacU{{1, 1, 1, 1}}, dacK{{5, 5, 5, 5}};
    ArithReader ar;
    bool jfif = false, app14 = false;
    int app14Transform = -1;
    int eobrun = 0;
    BitReader br;

    Decoder(const uint8_t *d, size_t n) : data(d), size(n) {}

    void parse();
    void readFrame(const uint8_t *b, size_t n);
    void readScan(const uint8_t *b, size_t n, size_t &at);
    void readHuffman(const uint8_t *b, size_t n);
    void readQuant(const uint8_t *b, size_t n);
    void readConditioning(const uint8_t *b, size_t n);

    // Past a restart interval: the RSTn marker, the entropy decoder and
    // (arithmetic) its statistics anew.
    void nextInterval(int expected)
    {
        if (!arithmetic) {
            br.restart(expected);
            return;
        }
        const uint8_t *q = AfterRestart(NextMarker(ar.p, data + size, true), data + size, expected);
        if (!q) Refuse("a restart marker is missing from the compressed data");
        resetStatistics();
        ar.start(q, data + size);
    }
    void resetStatistics()
    {
        for (auto &t : dcStats) t.fill(0);
        for (auto &t : acStats) t.fill(0);
    }
    void latchQuant(std::vector<Component *> &sc);
    int arithMagnitude(Bin *sp, Bin *x1, Bin *x2);
    int arithDcDiff(Component &c);
    void arithDctScan(std::vector<Component *> &sc, int ss, int se, int ah, int al);

    void dctScan(std::vector<Component *> &sc, int ss, int se, int ah, int al);
    void losslessScan(std::vector<Component *> &sc, int predictor, int pt);
    void toDocument(Document &doc);
};

void Decoder::readQuant(const uint8_t *b, size_t n)
{
    size_t at = 0;
    while (at < n) {
        const int pq = b[at] >> 4, tq = b[at] & 15;
        if (pq > 1 || tq > 3) Refuse("a quantisation table with a bad header");
        const size_t bytes = pq ? 128 : 64;
        if (at + 1 + bytes > n) Refuse("a quantisation table cut short");
        for (size_t k = 0; k < 64; ++k) {
            const uint16_t q = pq ? Be16(b + at + 1 + 2 * k) : b[at + 1 + k];
            quant[size_t(tq)][kZigzag.natural[k]] = q;
        }
        quantDefined[size_t(tq)] = true;
        at += 1 + bytes;
    }
}

void Decoder::readHuffman(const uint8_t *b, size_t n)
{
    size_t at = 0;
    while (at < n) {
        if (at + 17 > n) Refuse("a Huffman table cut short");
        const int tc = b[at] >> 4, th = b[at] & 15;
        if (tc > 1 || th > 3) Refuse("a Huffman table with a bad header");
        int total = 0;
        for (int i = 0; i < 16; ++i) total += b[at + 1 + size_t(i)];
        if (total > 256 || at + 17 + size_t(total) > n) Refuse("a Huffman table cut short or too long");
        HuffTable &t = tc ? acTables[size_t(th)] : dcTables[size_t(th)];
        if (!BuildHuff(t, b + at + 1, b + at + 17, total)) Refuse("a Huffman table with more codes than their lengths hold");
        at += 17 + size_t(total);
    }
}

void Decoder::readFrame(const uint8_t *b, size_t n)
{
    if (!comps.empty()) Refuse("more than one frame header");
    if (n < 6) Refuse("a frame header cut short");
    precision = b[0];
    height = Be16(b + 1);
    width = Be16(b + 3);
    const int nf = b[5];
    if (n < 6 + size_t(nf) * 3) Refuse("a frame header cut short");
    progressive = marker == 0xC2 || marker == 0xCA;
    lossless = marker == 0xC3 || marker == 0xCB;
    arithmetic = marker >= 0xC9;
    if (lossless ? (precision < 2 || precision > 16) : (precision != 8 && precision != 12))
        Refuse(std::to_string(precision) + " bits a sample is not a precision such frames have");
    if (nf < 1 || nf > 4) Refuse(std::to_string(nf) + " components (1 to 4 are read)");
    if (height == 0) Refuse("the height is given by a DNL marker after the data, which is not read");
    if (width == 0) Refuse("the image has no width");
    if (width > imageio::kMaxSide || height > imageio::kMaxSide)
        Refuse("the image is " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels; the largest side allowed is " + std::to_string(imageio::kMaxSide));
    comps.resize(size_t(nf));
    for (int i = 0; i < nf; ++i) {
        Component &c = comps[size_t(i)];
        const uint8_t *e = b + 6 + 3 * i;
        c.id = e[0];
        c.h = e[1] >> 4;
        c.v = e[1] & 15;
        c.tq = e[2];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) Refuse("a component with bad sampling factors");
        if (!lossless && c.tq > 3) Refuse("a component naming a quantisation table beyond 3");
        for (int j = 0; j < i; ++j)
            if (comps[size_t(j)].id == c.id) Refuse("two components with the same id");
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
    }
    const int unit = lossless ? 1 : 8;
    mcusX = (width + hmax * unit - 1) / (hmax * unit);
    mcusY = (height + vmax * unit - 1) / (vmax * unit);
    // The least data the frame needs: a bit for every block (DCT) or
    // sample (lossless) of every component. A file shorter than that is
    // cut short, and is refused before its buffers are made. Arithmetic
    // coding has no such floor: a flat picture codes to a few bytes.
    uint64_t leastBits = 0;
    for (Component &c : comps) {
        c.width = int((int64_t(width) * c.h + hmax - 1) / hmax);
        c.height = int((int64_t(height) * c.v + vmax - 1) / vmax);
        c.blocksW = mcusX * c.h;
        c.blocksH = mcusY * c.v;
        leastBits += uint64_t((c.width + unit - 1) / unit) * uint64_t((c.height + unit - 1) / unit);
    }
    if (!arithmetic && leastBits > uint64_t(size) * 8)
        Refuse("the file is too short for a " + std::to_string(width) + " x " + std::to_string(height) +
               " image (cut short, or a size made up)");
    for (Component &c : comps) {
        const size_t count = size_t(c.blocksW) * size_t(c.blocksH);
        if (lossless) c.samples = Zeroed<uint16_t>(count);
        else c.coefs = Zeroed<int16_t>(count * 64);
    }
}

// One MCU row after another: calls `unit(component, bx, by)` for every
// block (DCT) or sample (lossless) of the scan's MCUs in order, with the
// restart intervals between them; `restartReset` runs at each restart.
template <class Unit, class Reset>
void WalkScan(Decoder &d, std::vector<Component *> &sc, int unitSize, Unit unit, Reset restartReset)
{
    const bool single = sc.size() == 1;
    int unitsX = d.mcusX, unitsY = d.mcusY;
    if (single) {
        unitsX = (sc[0]->width + unitSize - 1) / unitSize;
        unitsY = (sc[0]->height + unitSize - 1) / unitSize;
    }
    int todo = d.restartInterval, next = 0;
    for (int my = 0; my < unitsY; ++my) {
        for (int mx = 0; mx < unitsX; ++mx) {
            if (d.restartInterval) {
                if (todo == 0) {
                    d.nextInterval(next);
                    next = (next + 1) & 7;
                    todo = d.restartInterval;
                    restartReset(mx, my);
                }
                --todo;
            }
            if (single) {
                unit(*sc[0], mx, my);
            } else {
                for (Component *c : sc)
                    for (int y = 0; y < c->v; ++y)
                        for (int x = 0; x < c->h; ++x) unit(*c, mx * c->h + x, my * c->v + y);
            }
            if (!d.arithmetic) d.br.check();
        }
    }
}

void Decoder::latchQuant(std::vector<Component *> &sc)
{
    for (Component *c : sc) {
        c->dcPred = 0;
        c->lastDiff = 0;
        if (!c->quantLatched) {
            if (!quantDefined[size_t(c->tq)]) Refuse("a component's quantisation table is missing");
            c->quant = quant[size_t(c->tq)];
            c->quantLatched = true;
        }
    }
}

void Decoder::dctScan(std::vector<Component *> &sc, int ss, int se, int ah, int al)
{
    latchQuant(sc);
    for (Component *c : sc) {
        if (ss == 0 && ah == 0 && !dcTables[size_t(c->dcTable)].defined) Refuse("a DC Huffman table is missing");
        if (se > 0 && !acTables[size_t(c->acTable)].defined) Refuse("an AC Huffman table is missing");
    }
    eobrun = 0;
    const int dcMax = precision + 3;  // largest DC difference category the precision allows
    auto blockAt = [](Component &c, int bx, int by) { return c.coefs.get() + (size_t(by) * size_t(c.blocksW) + size_t(bx)) * 64; };
    auto reset = [&](int, int) {
        for (Component *c : sc) c->dcPred = 0;
        eobrun = 0;
    };
    auto dcFirst = [&](Component &c, int16_t *blk) {
        const int s = br.decode(dcTables[size_t(c.dcTable)]);
        if (s > dcMax) Refuse("a bad DC difference in the compressed data");
        c.dcPred = int(int16_t(uint32_t(c.dcPred) + uint32_t(br.receive(s))));
        blk[0] = int16_t(uint32_t(c.dcPred) << al);
    };
    if (!progressive) {
        WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) {
            int16_t *blk = blockAt(c, bx, by);
            dcFirst(c, blk);
            const HuffTable &ac = acTables[size_t(c.acTable)];
            for (int k = 1; k < 64;) {
                const int rs = br.decode(ac);
                const int r = rs >> 4, s = rs & 15;
                if (s == 0) {
                    if (r != 15) break;
                    k += 16;
                    continue;
                }
                k += r;
                if (k > 63) Refuse("a coefficient beyond the block in the compressed data");
                blk[kZigzag.natural[size_t(k)]] = int16_t(br.receive(s));
                ++k;
            }
        }, reset);
        return;
    }
    if (ss == 0) {
        WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) {
            int16_t *blk = blockAt(c, bx, by);
            if (ah == 0) dcFirst(c, blk);
            else if (br.bit()) blk[0] = int16_t(uint16_t(blk[0]) | (1u << al));
        }, reset);
        return;
    }
    const int p1 = 1 << al, m1 = -p1;
    if (ah == 0) {
        WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) {
            if (eobrun > 0) {
                --eobrun;
                return;
            }
            int16_t *blk = blockAt(c, bx, by);
            const HuffTable &ac = acTables[size_t(c.acTable)];
            for (int k = ss; k <= se;) {
                const int rs = br.decode(ac);
                const int r = rs >> 4, s = rs & 15;
                if (s == 0) {
                    if (r == 15) {
                        k += 16;
                        continue;
                    }
                    eobrun = (1 << r) - 1 + int(br.get(r));
                    break;
                }
                k += r;
                if (k > se) Refuse("a coefficient beyond the scan's band in the compressed data");
                blk[kZigzag.natural[size_t(k)]] = int16_t(br.receive(s) * p1);
                ++k;
            }
        }, reset);
        return;
    }
    // Refinement of AC coefficients: a correction bit for every coefficient
    // already non-zero, new coefficients of magnitude 1 among the zeros.
    WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) {
        int16_t *blk = blockAt(c, bx, by);
        auto refine = [&](int16_t &coef) {
            if (br.bit() && (coef & p1) == 0) coef = int16_t(coef + (coef >= 0 ? p1 : m1));
        };
        int k = ss;
        if (eobrun == 0) {
            const HuffTable &ac = acTables[size_t(c.acTable)];
            while (k <= se) {
                const int rs = br.decode(ac);
                int r = rs >> 4;
                const int s = rs & 15;
                int value = 0;
                if (s != 0) {
                    if (s != 1) Refuse("a bad refinement value in the compressed data");
                    value = br.bit() ? p1 : m1;
                } else if (r != 15) {
                    eobrun = (1 << r) + int(br.get(r));
                    break;
                }
                // Pass r coefficients still zero, refining the others on the way.
                while (k <= se) {
                    int16_t &coef = blk[kZigzag.natural[size_t(k)]];
                    if (coef != 0) {
                        refine(coef);
                    } else {
                        if (r == 0) break;
                        --r;
                    }
                    ++k;
                }
                if (value != 0 && k <= se) blk[kZigzag.natural[size_t(k)]] = int16_t(value);
                ++k;
            }
        }
        if (eobrun > 0) {
            for (; k <= se; ++k) {
                int16_t &coef = blk[kZigzag.natural[size_t(k)]];
                if (coef != 0) refine(coef);
            }
            --eobrun;
        }
    }, reset);
}

// The magnitude of a non-zero value less one, arithmetic-coded: `sp` tells
// whether it is more than 0; then the chain X1, X2, X3 ... tells, one
// decision a doubling, the power of two below it, and the bins 14 past
// the chain's last one its lower bits. (X1 leads to X2 apart: the AC
// tables share X1 with `sp` and place X2 by Kx.)
int Decoder::arithMagnitude(Bin *sp, Bin *x1, Bin *x2)
{
    if (!ar.decode(*sp)) return 0;
    int m = 1;
    Bin *x = x1;
    if (ar.decode(*x)) {
        m = 2;
        x = x2;
        for (int n = 1; ar.decode(*x); ++n) {
            if (n == 14) Refuse("damaged compressed data (a magnitude beyond 15 bits)");
            m <<= 1;
            ++x;
        }
    }
    int v = m;
    for (int bit = m >> 1; bit; bit >>= 1)
        if (ar.decode(x[14])) v |= bit;
    return v;
}

// A DC difference, conditioned on the component's previous one.
int Decoder::arithDcDiff(Component &c)
{
    const size_t t = size_t(c.dcTable);
    Bin *st = dcStats[t].data();
    Bin *s0 = st + 4 * DiffClass(c.lastDiff, dacL[t], dacU[t]);
    int diff = 0;
    if (ar.decode(s0[0])) {
        const int sign = ar.decode(s0[1]);
        const int v = arithMagnitude(s0 + 2 + sign, st + 20, st + 21) + 1;
        diff = sign ? -v : v;
    }
    c.lastDiff = diff;
    return diff;
}

void Decoder::arithDctScan(std::vector<Component *> &sc, int ss, int se, int ah, int al)
{
    latchQuant(sc);
    resetStatistics();
    auto blockAt = [](Component &c, int bx, int by) { return c.coefs.get() + (size_t(by) * size_t(c.blocksW) + size_t(bx)) * 64; };
    auto reset = [&](int, int) {
        for (Component *c : sc) c->dcPred = c->lastDiff = 0;
    };
    const int p1 = 1 << al, m1 = -p1;
    // Coefficients ss to se (from 1 in a sequential scan) newly decoded: per position an
    // end-of-block decision, then decisions of zero or not until a non-zero
    // one, with its sign and magnitude.
    auto acFirst = [&](Component &c, int16_t *blk) {
        const size_t t = size_t(c.acTable);
        Bin *ac = acStats[t].data();
        for (int k = std::max(ss, 1); k <= se; ++k) {
            Bin *st = ac + 3 * (k - 1);
            if (ar.decode(st[0])) break;
            while (!ar.decode(st[1])) {
                st += 3;
                if (++k > se) Refuse("a coefficient beyond the scan's band in the compressed data");
            }
            const int sign = ar.decodeEven();
            const int v = arithMagnitude(st + 2, st + 2, ac + (k <= dacK[t] ? 189 : 217)) + 1;
            blk[kZigzag.natural[size_t(k)]] = int16_t(uint32_t(sign ? -v : v) << al);
        }
    };
    if (ss == 0) {
        WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) {
            int16_t *blk = blockAt(c, bx, by);
            if (ah != 0) {
                if (ar.decodeEven()) blk[0] = int16_t(uint16_t(blk[0]) | (1u << al));
                return;
            }
            c.dcPred = int(int16_t(uint32_t(c.dcPred) + uint32_t(arithDcDiff(c))));
            blk[0] = int16_t(uint32_t(c.dcPred) << al);
            if (!progressive) acFirst(c, blk);
        }, reset);
    } else if (ah == 0) {
        WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) { acFirst(c, blockAt(c, bx, by)); }, reset);
    } else {
        // Refinement: past the last coefficient non-zero before this scan
        // an end-of-block decision at each position; a correction bit for
        // every coefficient already non-zero; new ones of magnitude 1.
        WalkScan(*this, sc, 8, [&](Component &c, int bx, int by) {
            int16_t *blk = blockAt(c, bx, by);
            Bin *ac = acStats[size_t(c.acTable)].data();
            int last = se;
            while (last > 0 && blk[kZigzag.natural[size_t(last)]] == 0) --last;
            for (int k = ss; k <= se; ++k) {
                Bin *st = ac + 3 * (k - 1);
                if (k > last && ar.decode(st[0])) break;
                for (;;) {
                    int16_t &coef = blk[kZigzag.natural[size_t(k)]];
                    if (coef != 0) {
                        if (ar.decode(st[2])) coef = int16_t(coef + (coef < 0 ? m1 : p1));
                        break;
                    }
                    if (ar.decode(st[1])) {
                        coef = int16_t(ar.decodeEven() ? m1 : p1);
                        break;
                    }
                    st += 3;
                    if (++k > se) Refuse("a coefficient beyond the scan's band in the compressed data");
                }
            }
        }, reset);
    }
}

void Decoder::readConditioning(const uint8_t *b, size_t n)
{
    if (n % 2 != 0) Refuse("an arithmetic conditioning segment of a bad length");
    for (size_t at = 0; at < n; at += 2) {
        const int tc = b[at] >> 4, tb = b[at] & 15, cs = b[at + 1];
        if (tc > 1 || tb > 3) Refuse("an arithmetic conditioning segment with a bad header");
        if (tc == 0) {
            const int lower = cs & 15, upper = cs >> 4;
            if (lower > upper) Refuse("an arithmetic conditioning segment with L above U");
            dacL[size_t(tb)] = lower;
            dacU[size_t(tb)] = upper;
        } else {
            if (cs < 1 || cs > 63) Refuse("an arithmetic conditioning segment with Kx outside 1 to 63");
            dacK[size_t(tb)] = cs;
        }
    }
}

void Decoder::losslessScan(std::vector<Component *> &sc, int predictor, int pt)
{
    for (Component *c : sc) {
        if (!arithmetic && !dcTables[size_t(c->dcTable)].defined) Refuse("a Huffman table is missing");
        c->pointShift = pt;
    }
    resetStatistics();
    const bool single = sc.size() == 1;
    const unsigned initial = 1u << (precision - pt - 1), top = (1u << (precision - pt)) - 1;
    // The line where the current restart interval began, per component:
    // it is predicted from the left only, as the first line is, and its
    // first sample from the default value. Restart intervals are meant to
    // hold whole lines; one that starts within a line only restarts the
    // entropy decoder, and prediction goes on (as other decoders do).
    std::array<int, 4> firstLine{};
    std::array<bool, 4> fresh{};
    // Arithmetic coding conditions each difference on those of the samples
    // to the left and above (0 where there is none): the lines of the
    // current MCU row and the one before it are kept. A restart forgets
    // them all, even within a line: each is stamped with the restart
    // interval it was decoded in (above 32 bits), and one from an earlier
    // interval counts as 0.
    std::array<std::vector<uint64_t>, 4> diffs;
    uint64_t interval = 0;
    std::array<size_t, 4> diffLines{};
    if (arithmetic) {
        for (size_t i = 0; i < sc.size(); ++i) {
            diffLines[i] = size_t(single ? 1 : sc[i]->v) + 1;
            diffs[i].assign(size_t(sc[i]->blocksW) * diffLines[i], 0);
        }
    }
    auto reset = [&](int mx, int my) {
        ++interval;
        if (mx != 0) return;
        for (size_t i = 0; i < sc.size(); ++i) {
            firstLine[i] = single ? my : my * sc[i]->v;
            fresh[i] = true;
        }
    };
    reset(0, 0);
    auto indexOf = [&](Component *c) { return size_t(std::find(sc.begin(), sc.end(), c) - sc.begin()); };
    std::array<size_t, 256> slot{};
    for (Component *c : sc) slot[size_t(c->id)] = indexOf(c);
    auto arithDiff = [&](Component &c, size_t i, int x, int y, bool firstOfInterval) {
        const size_t stride = size_t(c.blocksW);
        uint64_t *line = diffs[i].data() + (size_t(y) % diffLines[i]) * stride;
        const uint64_t *above = diffs[i].data() + ((size_t(y) + diffLines[i] - 1) % diffLines[i]) * stride;
        auto stamped = [&](uint64_t d) { return d >> 32 == interval ? int(int32_t(uint32_t(d))) : 0; };
        const size_t t = size_t(c.dcTable);
        const int da = x > 0 ? stamped(line[x - 1]) : 0, db = firstOfInterval ? 0 : stamped(above[x]);
        const int cb = DiffClass(db, dacL[t], dacU[t]);
        Bin *st = dcStats[t].data();
        Bin *s0 = st + 4 * (5 * DiffClass(da, dacL[t], dacU[t]) + cb);
        int diff = 0;
        if (ar.decode(s0[0])) {
            const int sign = ar.decode(s0[1]);
            Bin *x1 = st + (cb > 2 ? 129 : 100);
            const int v = arithMagnitude(s0 + 2 + sign, x1, x1 + 1) + 1;
            diff = sign ? -v : v;
        }
        line[x] = interval << 32 | uint32_t(diff);
        return diff;
    };
    WalkScan(*this, sc, 1, [&](Component &c, int x, int y) {
        const size_t i = slot[size_t(c.id)];
        const size_t stride = size_t(c.blocksW);
        uint16_t *row = c.samples.get() + size_t(y) * stride;
        unsigned px;
        const bool firstOfInterval = y == firstLine[i] || y == 0;
        if (fresh[i]) {
            px = initial;
            fresh[i] = false;
        } else if (firstOfInterval) {
            px = x > 0 ? row[x - 1] : y > 0 ? (row - stride)[x] : initial;  // x 0: a restart mid-line
        } else if (x == 0) {
            px = (row - stride)[0];
        } else {
            const int ra = row[x - 1], rb = (row - stride)[x], rc = (row - stride)[x - 1];
            switch (predictor) {
            case 1: px = unsigned(ra); break;
            case 2: px = unsigned(rb); break;
            case 3: px = unsigned(rc); break;
            case 4: px = unsigned(ra + rb - rc); break;
            case 5: px = unsigned(ra + ((rb - rc) >> 1)); break;
            case 6: px = unsigned(rb + ((ra - rc) >> 1)); break;
            default: px = unsigned((ra + rb) >> 1); break;
            }
        }
        int diff;
        if (arithmetic) {
            diff = arithDiff(c, i, x, y, firstOfInterval);
        } else {
            const int s = br.decode(dcTables[size_t(c.dcTable)]);
            if (s > 16) Refuse("a bad difference in the compressed data");
            diff = s == 16 ? 32768 : br.receive(s);
        }
        const unsigned value = (px + unsigned(diff)) & 0xFFFF;
        // Good data never decodes to a sample beyond the precision; damaged
        // data often does.
        if (value > top) Refuse("damaged compressed data (a sample beyond the precision)");
        row[x] = uint16_t(value);
    }, reset);
}

void Decoder::readScan(const uint8_t *b, size_t n, size_t &at)
{
    if (comps.empty()) Refuse("a scan before the frame header");
    if (n < 1) Refuse("a scan header cut short");
    const int ns = b[0];
    if (ns < 1 || ns > 4 || n < 4 + size_t(ns) * 2) Refuse("a scan header cut short or with a bad component count");
    std::vector<Component *> sc;
    int blocksInMcu = 0;
    for (int i = 0; i < ns; ++i) {
        const int id = b[1 + 2 * i], tables = b[2 + 2 * i];
        Component *c = nullptr;
        for (Component &k : comps)
            if (k.id == id) c = &k;
        if (!c) Refuse("a scan names a component the frame does not have");
        if (std::find(sc.begin(), sc.end(), c) != sc.end()) Refuse("a scan names a component twice");
        c->dcTable = tables >> 4;
        c->acTable = tables & 15;
        if (c->dcTable > 3 || c->acTable > 3) Refuse("a scan names a Huffman table beyond 3");
        blocksInMcu += c->h * c->v;
        sc.push_back(c);
    }
    if (ns > 1 && blocksInMcu > 10) Refuse("a scan's MCU holds more than 10 blocks");
    const uint8_t *t = b + 1 + 2 * ns;
    const int ss = t[0], se = t[1], ah = t[2] >> 4, al = t[2] & 15;
    if (arithmetic) ar.start(data + at, data + size);
    else br.start(data + at, data + size);
    if (lossless) {
        if (ss < 1 || ss > 7) Refuse("a lossless scan with predictor " + std::to_string(ss) + " (1 to 7 are defined)");
        if (al >= precision) Refuse("a point transform as large as the precision");
        losslessScan(sc, ss, al);
    } else if (progressive) {
        const bool dc = ss == 0;
        if ((dc && se != 0) || (!dc && (se < ss || se > 63 || ns != 1)) || al > 13 || (ah != 0 && ah != al + 1))
            Refuse("a progressive scan with a bad band or approximation");
        if (!dc)
            for (Component *c : sc)
                if (!c->scanned) Refuse("an AC scan before the component's DC scan");
        if (arithmetic) arithDctScan(sc, ss, se, ah, al);
        else dctScan(sc, ss, se, ah, al);
    } else {
        if (ss != 0 || se != 63 || ah != 0 || al != 0) Refuse("a sequential scan with a band other than 0 to 63");
        if (arithmetic) arithDctScan(sc, 0, 63, 0, 0);
        else dctScan(sc, 0, 63, 0, 0);
    }
    // The arithmetic decoder cannot tell where its data ends: the coder
    // drops trailing zero bytes, which it feeds back in.
    if (!arithmetic) br.finish();
    for (Component *c : sc)
        if (lossless || !progressive || ss == 0) c->scanned = true;
    at = size_t((arithmetic ? NextMarker(ar.p, data + size) : br.nextMarker()) - data);
}

void Decoder::parse()
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) Refuse("no JPEG start marker");
    size_t at = 2;
    bool ended = false;
    while (!ended) {
        while (at < size && data[at] != 0xFF) ++at;  // garbage between segments
        while (at < size && data[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) Refuse("the file ends before its end marker (cut short)");
        const int m = data[at++];
        if (m == 0xD9) {
            ended = true;
            break;
        }
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
        if (at + 2 > size) Refuse("a marker segment cut short");
        const size_t length = Be16(data + at);
        if (length < 2 || at + length > size) Refuse("a marker segment cut short");
        const uint8_t *body = data + at + 2;
        const size_t n = length - 2;
        at += length;
        switch (m) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC9:
        case 0xCA:
        case 0xCB:
            marker = m;
            readFrame(body, n);
            break;
        case 0xC5: case 0xC6: case 0xC7: case 0xCD: case 0xCE: case 0xCF:
            Refuse("hierarchical JPEG frames are not read");
        case 0xCC: readConditioning(body, n); break;
        case 0xC4: readHuffman(body, n); break;
        case 0xDB: readQuant(body, n); break;
        case 0xDD:
            if (n < 2) Refuse("a restart interval segment cut short");
            restartInterval = Be16(body);
            break;
        case 0xDA: readScan(body, n, at); break;
        case 0xDC: Refuse("a DNL marker (a height given after the data) is not read");
        case 0xE0:
            if (n >= 5 && std::memcmp(body, "JFIF\0", 5) == 0) jfif = true;
            break;
        case 0xEE:
            // The APP14 colour-transform segment: a five-byte maker tag,
            // version, two flag words, then the transform (0 none, 1 YCbCr,
            // 2 YCCK).
            if (n >= 12 && std::memcmp(body, kApp14Tag, 5) == 0) {
                app14 = true;
                app14Transform = body[11];
            }
            break;
        default: break;  // other application segments, comments
        }
    }
    if (comps.empty()) Refuse("no frame header");
    for (const Component &c : comps)
        if (!c.scanned) Refuse("no scan holds component " + std::to_string(c.id) + " (the file is cut short)");
}

// ---- Samples out ---------------------------------------------------------

// Separable 8x8 inverse DCT in floats: each 1-D pass splits the output into
// the sums of the even and the odd coefficients (x[n] = E + O,
// x[7-n] = E - O). The 1/4 of the 2-D transform is folded into the
// dequantisation factors.
struct Idct {
    float c2, c4, c6;
    float odd[4][4];  // cos((2n+1)(2j+1)pi/16)
    Idct()
    {
        const double pi = std::acos(-1.0);
        c2 = float(std::cos(2 * pi / 16));
        c4 = float(std::cos(4 * pi / 16));
        c6 = float(std::cos(6 * pi / 16));
        for (int n = 0; n < 4; ++n)
            for (int j = 0; j < 4; ++j) odd[n][j] = float(std::cos((2 * n + 1) * (2 * j + 1) * pi / 16));
    }
    // in[0], in[stride] ... in[7 * stride] to out likewise.
    void pass(const float *in, int si, float *out, int so) const
    {
        const float x0 = in[0], x1 = in[si], x2 = in[2 * si], x3 = in[3 * si], x4 = in[4 * si], x5 = in[5 * si],
                    x6 = in[6 * si], x7 = in[7 * si];
        if (x1 == 0 && x2 == 0 && x3 == 0 && x4 == 0 && x5 == 0 && x6 == 0 && x7 == 0) {
            const float dc = x0 * c4;
            for (int n = 0; n < 8; ++n) out[n * so] = dc;
            return;
        }
        const float a0 = x0 * c4, a4 = x4 * c4;
        const float p = a0 + a4, q = a0 - a4;
        const float r = x2 * c2 + x6 * c6, s = x2 * c6 - x6 * c2;
        const float e[4] = {p + r, q + s, q - s, p - r};
        for (int n = 0; n < 4; ++n) {
            const float o = x1 * odd[n][0] + x3 * odd[n][1] + x5 * odd[n][2] + x7 * odd[n][3];
            out[n * so] = e[n] + o;
            out[(7 - n) * so] = e[n] - o;
        }
    }
    // One block: coefficients (natural order) times factors, to samples
    // rounded, shifted by `centre` and clamped to 0..maxval.
    void block(const int16_t *coef, const float *factor, int centre, int maxval, uint16_t *out, size_t stride) const
    {
        float in[64], mid[64], res[64];
        for (int i = 0; i < 64; ++i) in[i] = float(coef[i]) * factor[i];
        for (int row = 0; row < 8; ++row) pass(in + row * 8, 1, mid + row * 8, 1);
        for (int col = 0; col < 8; ++col) pass(mid + col, 8, res + col, 8);
        const float top = float(maxval);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                float v = res[y * 8 + x] + float(centre) + 0.5f;
                v = v < 0 ? 0 : v > top ? top : v;
                out[size_t(y) * stride + size_t(x)] = uint16_t(v);
            }
        }
    }
};

// The samples of one component widened to the image's size, a line at a
// time. A component at half the width or height (or both) is widened by
// the triangle filter (each new sample 3/4 of the nearer source sample and
// 1/4 of the next one, the edge samples repeated); other ratios repeat
// samples.
struct Widen {
    const uint16_t *samples;
    size_t stride;
    int width, height;      // the component's samples
    int h, v, hmax, vmax;
    std::vector<int> columns;  // repeated: source column of every image column
    std::vector<float> blend;  // one line, blended vertically

    Widen(const uint16_t *s, size_t st, int w, int hgt, int h_, int v_, int hm, int vm, size_t imageWidth)
        : samples(s), stride(st), width(w), height(hgt), h(h_), v(v_), hmax(hm), vmax(vm)
    {
        columns.resize(imageWidth);
        for (size_t x = 0; x < imageWidth; ++x) columns[x] = int(x * size_t(h) / size_t(hmax));
        blend.resize(size_t(width));
    }
    bool halfWide() const { return hmax == 2 * h; }
    bool halfHigh() const { return vmax == 2 * v; }
    bool triangle() const { return (halfWide() && (halfHigh() || v == vmax)) || (halfHigh() && h == hmax); }

    void line(size_t y, int *out, size_t w)
    {
        if (!triangle()) {
            const uint16_t *src = samples + (y * size_t(v) / size_t(vmax)) * stride;
            for (size_t x = 0; x < w; ++x) out[x] = src[columns[x]];
            return;
        }
        const uint16_t *near, *far;
        if (halfHigh()) {
            const int j = int(y / 2);
            const int k = std::clamp((y & 1) ? j + 1 : j - 1, 0, height - 1);
            near = samples + size_t(std::min(j, height - 1)) * stride;
            far = samples + size_t(k) * stride;
        } else {
            near = far = samples + y * stride;
        }
        for (int x = 0; x < width; ++x) blend[size_t(x)] = 0.75f * float(near[x]) + 0.25f * float(far[x]);
        if (!halfWide()) {
            for (size_t x = 0; x < w; ++x) out[x] = int(blend[x] + 0.5f);
            return;
        }
        for (size_t x = 0; x < w; ++x) {
            const int j = int(x / 2);
            const int k = std::clamp((x & 1) ? j + 1 : j - 1, 0, width - 1);
            const float jv = blend[size_t(std::min(j, width - 1))];
            out[x] = int(0.75f * jv + 0.25f * blend[size_t(k)] + 0.5f);
        }
    }
};

void Decoder::toDocument(Document &doc)
{
    const int maxval = (1 << precision) - 1;
    // round(v * 255 / maxval) for every sample value.
    std::vector<uint8_t> reduce(size_t(maxval) + 1);
    for (int v = 0; v <= maxval; ++v) reduce[size_t(v)] = uint8_t((v * 255 + maxval / 2) / maxval);
    const size_t nc = comps.size();
    enum { kAsStored, kYcc, kYcck } colour = kAsStored;
    if (!lossless && nc == 3) {
        bool rgb = app14 ? app14Transform == 0 : (!jfif && comps[0].id == 'R' && comps[1].id == 'G' && comps[2].id == 'B');
        colour = rgb ? kAsStored : kYcc;
    }
    if (!lossless && nc == 4 && app14 && app14Transform == 2) colour = kYcck;

    Document d;
    d.mode = nc == 3 ? kModeRGBColor : nc == 4 ? kModeCMYKColor : kModeGrayScale;
    d.width = width;
    d.height = height;
    d.setPlanes(nc);
    const size_t w = size_t(width);

    if (lossless) {
        // Point transform: the stored value is the sample shifted down.
        for (Component &c : comps) {
            if (c.pointShift == 0) continue;
            uint16_t *s = c.samples.get();
            const size_t n = size_t(c.blocksW) * size_t(c.blocksH);
            for (size_t k = 0; k < n; ++k) s[k] = uint16_t(std::min(unsigned(s[k]) << c.pointShift, unsigned(maxval)));
        }
    } else {
        // Every component's blocks to samples, its coefficients released.
        static const Idct idct;
        const int centre = 1 << (precision - 1);
        for (Component &c : comps) {
            std::array<float, 64> factors;
            for (size_t k = 0; k < 64; ++k) factors[k] = float(c.quant[k]) * 0.25f;
            const size_t stride = size_t(c.blocksW) * 8;
            c.samples = Zeroed<uint16_t>(stride * size_t(c.blocksH) * 8);
            for (size_t by = 0; by < size_t(c.blocksH); ++by)
                for (size_t bx = 0; bx < size_t(c.blocksW); ++bx)
                    idct.block(c.coefs.get() + (by * size_t(c.blocksW) + bx) * 64, factors.data(), centre, maxval,
                               c.samples.get() + by * 8 * stride + bx * 8, stride);
            c.coefs.reset();
        }
    }

    std::vector<Widen> widen;
    for (const Component &c : comps)
        widen.emplace_back(c.samples.get(), size_t(c.blocksW) * (lossless ? 1 : 8), c.width, c.height, c.h, c.v, hmax, vmax, w);
    const int centre = 1 << (precision - 1);
    const float cr = 1.402f, cbG = 0.344136f, crG = 0.714136f, cb = 1.772f;
    auto clampRound = [&](float v) {
        v += 0.5f;
        return v < 0 ? 0 : v > float(maxval) ? maxval : int(v);
    };
    std::vector<int> line(nc * w);  // one image line of every component
    for (size_t y = 0; y < size_t(height); ++y) {
        std::array<uint8_t *, 4> out{};
        for (size_t i = 0; i < nc; ++i) {
            widen[i].line(y, line.data() + i * w, w);
            out[i] = d.planes[i].data() + y * w;
        }
        if (colour == kAsStored) {
            for (size_t i = 0; i < nc; ++i)
                for (size_t x = 0; x < w; ++x) out[i][x] = reduce[size_t(std::min(line[i * w + x], maxval))];
            continue;
        }
        const int *yy = line.data(), *cbv = yy + w, *crv = cbv + w;
        for (size_t x = 0; x < w; ++x) {
            const float Y = float(yy[x]), B = float(cbv[x] - centre), R = float(crv[x] - centre);
            const int r = clampRound(Y + cr * R), g = clampRound(Y - cbG * B - crG * R), b = clampRound(Y + cb * B);
            if (colour == kYcc) {
                out[0][x] = reduce[size_t(r)];
                out[1][x] = reduce[size_t(g)];
                out[2][x] = reduce[size_t(b)];
            } else {
                out[0][x] = reduce[size_t(maxval - r)];
                out[1][x] = reduce[size_t(maxval - g)];
                out[2][x] = reduce[size_t(maxval - b)];
                out[3][x] = reduce[size_t(std::min(line[3 * w + x], maxval))];
            }
        }
    }
    doc = std::move(d);
}

}  // namespace

bool JpegExtTakes(int sofMarker, int precision)
{
    switch (sofMarker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC9:
    case 0xCA: return precision == 12;
    case 0xC3:
    case 0xCB: return true;
    default: return false;
    }
}

bool ReadJpegExt(const uint8_t *data, size_t size, Document &doc, std::string &error, JpegExtInfo *info)
{
    try {
        Decoder d(data, size);
        d.parse();
        Document out;
        d.toDocument(out);
        if (Fixed res = JpegJfifResolution(data, size); res > 0) out.horizontalRes = out.verticalRes = res;
        doc = std::move(out);
        if (info) {
            info->precision = d.precision;
            info->components = int(d.comps.size());
            info->lossless = d.lossless;
            info->progressive = d.progressive;
        }
        return true;
    } catch (const Refusal &r) {
        error = r.why;
    } catch (const std::bad_alloc &) {
        error = "not enough memory for the image";
    }
    return false;
}

}  // namespace lghost
