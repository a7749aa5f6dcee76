// PhotoCD image packs: the plain levels read straight from their sectors,
// the two Huffman-coded levels added over the doubled level below, the
// 96 x 64 image made here from Base/16, and an RGB view through tables.
// The current image is decoded whole when it is chosen; transfers then
// only copy (YCC) or convert (the view).
#include "PhotoCDFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "SgiFile.h"

namespace imagelib {

namespace {

constexpr uint64_t kSector = 2048;
constexpr int kImages = 6;  // 96 x 64 up to 16Base; 64Base lives in other files
constexpr int kWidth[kImages] = {96, 192, 384, 768, 1536, 3072};
constexpr int kHeight[kImages] = {64, 128, 256, 512, 1024, 2048};
constexpr uint64_t kPlainSector[4] = {0, 4, 23, 96};  // images 1 to 3
constexpr uint64_t k4BaseTableSector = 388;           // its data follows from sector 389
constexpr uint64_t k16BaseTableGap = 12;              // sectors from the end of 4Base
constexpr uint64_t k16BaseDataGap = 14;
constexpr size_t kAttributes = 0xE02;  // rotation (bits 0-1), highest level (bits 2-3), then
                                       // the sectors where 4Base and 16Base end (16 bits each)
constexpr size_t kHeadBytes = 0xE07;   // through those
constexpr uint32_t kSync = 0xFFFFFE;   // 23 one bits and a zero, at the top of a 24-bit window

// ---------------------------------------------------------------------------
// YCC to RGB, in fixed point.

// Each term is its coefficient, rounded to 20 fractional bits, times the
// sample (less its offset), so that the vector form below computes the
// same integers; every sum stays within 32 bits.
constexpr int kFraction = 20;
constexpr double kOne = 1 << kFraction;
const int32_t kLuma = int32_t(std::lround(1.3584 * kOne)), kRed = int32_t(std::lround(1.8215 * kOne)),
              kBlue = int32_t(std::lround(2.2179 * kOne)), kGreen1 = int32_t(std::lround(-0.194 * 2.2179 * kOne)),
              kGreen2 = int32_t(std::lround(-0.509 * 1.8215 * kOne));

struct YccTables {
    int32_t luma[256], red[256], blue[256], green1[256], green2[256];
    // Rounded values -384 to 639 (every sum the terms reach) clamped.
    uint8_t clamp[1024];
};

const YccTables &Tables()
{
    static const YccTables tables = [] {
        YccTables t{};
        for (int v = 0; v < 256; ++v) {
            t.luma[v] = kLuma * v;
            t.blue[v] = kBlue * (v - 156);
            t.red[v] = kRed * (v - 137);
            t.green1[v] = kGreen1 * (v - 156);
            t.green2[v] = kGreen2 * (v - 137);
        }
        for (int i = 0; i < 1024; ++i) t.clamp[i] = uint8_t(std::clamp(i - 384, 0, 255));
        return t;
    }();
    return tables;
}

#if defined(__x86_64__)
// Eight pixels at a time from an even column, for as many eights as fit
// before `end`: the same integers as the tables, the clamp by saturating
// packs. Returns the column it stopped at.
__attribute__((target("avx2"))) int RowToRGBAvx2(const uint8_t *y, const uint8_t *c1, const uint8_t *c2, int x, int end,
                                                 uint8_t *&rgb)
{
    const __m256i luma = _mm256_set1_epi32(kLuma), round = _mm256_set1_epi32(1 << (kFraction - 1));
    const __m128i red = _mm_set1_epi32(kRed), blue = _mm_set1_epi32(kBlue), green1 = _mm_set1_epi32(kGreen1),
                  green2 = _mm_set1_epi32(kGreen2), off1 = _mm_set1_epi32(156), off2 = _mm_set1_epi32(137);
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    // Per 128-bit lane, bytes R0-3 G0-3 B0-3 B0-3 to R0 G0 B0 R1 ... B3.
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                           0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    for (; x + 8 <= end; x += 8, rgb += 24) {
        int64_t y8;
        int32_t a4, b4;
        std::memcpy(&y8, y + x, 8);
        std::memcpy(&a4, c1 + x / 2, 4);
        std::memcpy(&b4, c2 + x / 2, 4);
        const __m256i l = _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(y8)), luma);
        const __m128i a = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(a4)), off1);
        const __m128i b = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(b4)), off2);
        const __m128i r4 = _mm_mullo_epi32(b, red), bl4 = _mm_mullo_epi32(a, blue);
        const __m128i g4 = _mm_add_epi32(_mm_mullo_epi32(a, green1), _mm_mullo_epi32(b, green2));
        // Each chroma term for its two pixels.
        const __m256i r8 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(r4), pairs);
        const __m256i g8 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(g4), pairs);
        const __m256i b8 = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(bl4), pairs);
        const __m256i lr = _mm256_add_epi32(l, round);
        const __m256i R = _mm256_srai_epi32(_mm256_add_epi32(lr, r8), kFraction);
        const __m256i G = _mm256_srai_epi32(_mm256_add_epi32(lr, g8), kFraction);
        const __m256i B = _mm256_srai_epi32(_mm256_add_epi32(lr, b8), kFraction);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(R, G), _mm256_packs_epi32(B, B));
        const __m256i out = _mm256_shuffle_epi8(bytes, order);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rgb), _mm256_castsi256_si128(out));  // 4 bytes rewritten below
        const __m128i high = _mm256_extracti128_si256(out, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(rgb + 12), high);
        const int32_t last = _mm_extract_epi32(high, 2);
        std::memcpy(rgb + 20, &last, 4);
    }
    return x;
}

const bool kHaveAvx2 = [] {
    __builtin_cpu_init();  // this runs before main
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

inline uint8_t Clamp(const YccTables &t, int32_t v) { return t.clamp[((v + (1 << (kFraction - 1))) >> kFraction) + 384]; }

// ---------------------------------------------------------------------------
// Huffman-coded residuals.

// 32 bits at bit `pos` of `d` (8 readable bytes from pos / 8 on).
inline uint32_t Peek(const uint8_t *d, size_t pos)
{
    uint64_t v;
    std::memcpy(&v, d + (pos >> 3), 8);
    v = __builtin_bswap64(v);
    return uint32_t((v << (pos & 7)) >> 32);
}

// A table as lookups: entries of code length << 8 | value, 0 for no code,
// indexed by the next 16 bits, and by the next 12 for the codes of 12 bits
// or fewer (a table that stays in the first-level cache). Earlier entries
// win where codes overlap.
struct Lookup {
    std::vector<uint16_t> full, quick;
};

bool ReadTable(const uint8_t *d, size_t n, size_t &at, Lookup &lut)
{
    if (at >= n) return false;
    const size_t entries = size_t(d[at]) + 1;
    if (n - at - 1 < entries * 4) return false;
    const uint8_t *e = d + at + 1;
    lut.full.assign(65536, 0);
    lut.quick.assign(4096, 0);
    for (size_t k = entries; k-- > 0;) {
        const int len = e[4 * k] + 1;
        if (len > 16) return false;
        const uint32_t code = uint32_t(e[4 * k + 1]) << 8 | e[4 * k + 2];
        const uint32_t first = code & (0xFFFFu << (16 - len)) & 0xFFFF, span = 1u << (16 - len);
        const uint16_t entry = uint16_t(len << 8 | e[4 * k + 3]);
        std::fill(lut.full.begin() + first, lut.full.begin() + first + span, entry);
        if (len <= 12) std::fill(lut.quick.begin() + (first >> 4), lut.quick.begin() + ((first + span) >> 4), entry);
    }
    // A longer code overlapping a short one's range hides it there, as in
    // the full table.
    for (uint32_t i = 0; i < 4096; ++i)
        for (uint32_t k = 0; k < 16 && lut.quick[i]; ++k)
            if (lut.full[i << 4 | k] != lut.quick[i]) lut.quick[i] = 0;
    at += 1 + entries * 4;
    return true;
}

// Bits from a buffer, most significant first, at least 56 of them held
// left-aligned in a register after each refill (reads 8 bytes at a time:
// 16 readable bytes past the data).
struct BitReader {
    const uint8_t *d, *p;
    uint64_t buf = 0;
    unsigned held = 0;
    BitReader(const uint8_t *data, size_t pos) : d(data), p(data + (pos >> 3))
    {
        refill();
        skip(unsigned(pos & 7));
    }
    void refill()
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        buf |= __builtin_bswap64(v) >> held;
        p += (63 - held) >> 3;
        held |= 56;
    }
    void skip(unsigned n)
    {
        buf <<= n;
        held -= n;
    }
    size_t pos() const { return size_t(p - d) * 8 - held; }
};

// The first sync at or after bit `from`; `nbits` when there is none. A
// sync spans two whole 0xFF bytes whatever its alignment, so bytes are
// scanned for those first.
size_t FindSync(const uint8_t *d, size_t n, size_t from)
{
    for (size_t i = from >> 3; i + 1 < n; ++i) {
        if (d[i] != 0xFF || d[i + 1] != 0xFF) continue;
        const size_t lo = i > 0 ? (i - 1) * 8 + 1 : 0;
        for (size_t pos = std::max(lo, from); pos <= i * 8; ++pos)
            if (pos + 24 <= n * 8 && (Peek(d, pos) >> 8) == kSync) return pos;
    }
    return n * 8;
}

}  // namespace

int PhotoCDWidth(int index) { return index >= 0 && index < kImages ? kWidth[index] : 0; }
int PhotoCDHeight(int index) { return index >= 0 && index < kImages ? kHeight[index] : 0; }

void PhotoCDUpsample(const uint8_t *in, int w, int h, uint8_t *out)
{
    const size_t W = size_t(w) * 2;
    // Even rows: the samples, and the means between them.
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = in + size_t(y) * size_t(w);
        uint8_t *o = out + size_t(2 * y) * W;
        for (int x = 0; x + 1 < w; ++x) {
            o[2 * x] = s[x];
            o[2 * x + 1] = uint8_t((s[x] + s[x + 1] + 1) >> 1);
        }
        o[W - 2] = o[W - 1] = s[w - 1];
    }
    // Odd rows: the means of the source rows above and below (of four
    // samples between columns).
    for (int y = 0; y + 1 < h; ++y) {
        const uint8_t *a = in + size_t(y) * size_t(w), *b = a + w;
        uint8_t *o = out + size_t(2 * y + 1) * W;
        for (int x = 0; x + 1 < w; ++x) {
            o[2 * x] = uint8_t((a[x] + b[x] + 1) >> 1);
            o[2 * x + 1] = uint8_t((a[x] + a[x + 1] + b[x] + b[x + 1] + 2) >> 2);
        }
        o[W - 2] = o[W - 1] = uint8_t((a[w - 1] + b[w - 1] + 1) >> 1);
    }
    std::memcpy(out + size_t(2 * h - 1) * W, out + size_t(2 * h - 2) * W, W);
}

bool PhotoCDResiduals(const uint8_t *d, size_t n, int tables, uint8_t *luma, uint8_t *c1, uint8_t *c2, int w, int h)
{
    if (tables != 1 && tables != 3) return false;
    Lookup lut[3];
    size_t at = 0;
    for (int t = 0; t < tables; ++t)
        if (!ReadTable(d, n, at, lut[t])) return false;
    const size_t nbits = n * 8;
    size_t pos = FindSync(d, n, at * 8);
    while (pos + 40 <= nbits) {
        if ((Peek(d, pos) >> 8) != kSync) return false;
        const uint32_t head = Peek(d, pos + 24) >> 16;
        pos += 40;
        const int plane = int(head >> 14), row = int((head >> 1) & 0x1FFF);
        if (plane == 0 && row == h) return true;  // the level's end
        if (row >= h) return false;
        uint8_t *q;
        int count;
        const Lookup *table;
        if (plane == 0) {
            q = luma + size_t(row) * size_t(w);
            count = w;
            table = &lut[0];
        } else if (plane >= 2 && tables == 3) {
            q = (plane == 2 ? c1 : c2) + size_t(row >> 1) * size_t(w / 2);
            count = w / 2;
            table = &lut[plane - 1];
        } else {
            return false;
        }
        const uint16_t *quick = table->quick.data(), *full = table->full.data();
        BitReader bits(d, pos);
        for (int i = 0;; ++i) {
            bits.refill();
            if (bits.pos() >= nbits) return true;  // the data ends
            if ((bits.buf >> 40) == kSync) break;  // a row may end early
            uint16_t e = quick[bits.buf >> 52];
            if (e == 0) e = full[bits.buf >> 48];
            if (e == 0 || i == count) return false;
            bits.skip(e >> 8);
            if (bits.pos() > nbits) return true;  // the data ends inside the code
            const int v = q[i] + int8_t(e & 0xFF);
            q[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        pos = bits.pos();
    }
    return true;
}

namespace {
bool gVectors = true;
bool UseVectors() { return gVectors; }
}  // namespace

void PhotoCDUseVectors(bool on) { gVectors = on; }

void PhotoCDRowToRGB(const uint8_t *y, const uint8_t *c1, const uint8_t *c2, int x0, int n, uint8_t *rgb)
{
    const YccTables &t = Tables();
    int x = x0;
    const int end = x0 + n;
    auto pixel = [&](int at, int32_t r, int32_t g, int32_t b) {
        const int32_t l = t.luma[y[at]];
        rgb[0] = Clamp(t, l + r);
        rgb[1] = Clamp(t, l + g);
        rgb[2] = Clamp(t, l + b);
        rgb += 3;
    };
    if (x < end && (x & 1)) {  // an odd first column: the second of its pair
        const uint8_t a = c1[x >> 1], b = c2[x >> 1];
        pixel(x++, t.red[b], t.green1[a] + t.green2[b], t.blue[a]);
    }
#if defined(__x86_64__)
    if (kHaveAvx2 && UseVectors()) x = RowToRGBAvx2(y, c1, c2, x, end, rgb);
#endif
    // Two pixels a chroma sample.
    for (; x + 1 < end; x += 2) {
        const uint8_t a = c1[x >> 1], b = c2[x >> 1];
        const int32_t r = t.red[b], g = t.green1[a] + t.green2[b], bl = t.blue[a];
        pixel(x, r, g, bl);
        pixel(x + 1, r, g, bl);
    }
    if (x < end) {
        const uint8_t a = c1[x >> 1], b = c2[x >> 1];
        pixel(x, t.red[b], t.green1[a] + t.green2[b], t.blue[a]);
    }
}

namespace {

class PhotoCDFile;

// The RGB view of a pack's current image: the same planes, converted.
class PhotoCDView final : public ilImage {
public:
    explicit PhotoCDView(PhotoCDFile &file);

protected:
    ilStatus transfer(bool write, int x, int y, int nx, int ny, bool upright, uint8_t *buf,
                      ptrdiff_t rowBytes) override;

private:
    PhotoCDFile &file_;
};

class PhotoCDFile final : public ilFileImg {
public:
    ~PhotoCDFile() override
    {
        view_.reset();
        ::close(fd_);
    }

    static ilFileImg *Open(int fd, const char *)
    {
        std::unique_ptr<PhotoCDFile> f;
        try {
            f.reset(new PhotoCDFile(fd));
        } catch (const std::bad_alloc &) {
            ::close(fd);
            return nullptr;
        }
        if (!f->survey() || f->setCurrentImg(0) != ilStatusOK) return nullptr;
        return f.release();
    }

    const char *getFileFormatName() const override { return "PhotoCD"; }
    int getNumImgs() const override { return count_; }

    ilStatus setCurrentImg(int index) override
    {
        if (index < 0 || index >= count_) return ilStatusBadArgument;
        view_.reset();
        decoded_ = false;
        const int w = kWidth[index], h = kHeight[index];
        size_ = ilSize(w, h, 1, 3);
        page_ = ilSize(w, SgiPageRows(w, h, 3), 1, 3);
        ilStatus s;
        try {
            s = decode(index);
        } catch (const std::bad_alloc &) {
            s = ilStatusNoMemory;
        }
        if (s != ilStatusOK) {
            luma_.clear();
            c1_.clear();
            c2_.clear();
            return s;
        }
        if (rotation_ == 2) {  // upside down: turned here
            std::reverse(luma_.begin(), luma_.end());
            std::reverse(c1_.begin(), c1_.end());
            std::reverse(c2_.begin(), c2_.end());
        }
        decoded_ = true;
        return ilStatusOK;
    }

    ilImage *colorView() override
    {
        if (!decoded_) return nullptr;
        if (!view_) {
            try {
                view_.reset(new PhotoCDView(*this));
            } catch (const std::bad_alloc &) {
                return nullptr;
            }
        }
        return view_.get();
    }

    // Rows ny of the current image from (x, y) as YCC (or RGB) into buf.
    ilStatus copyRows(bool rgb, int x, int y, int nx, int ny, uint8_t *buf, ptrdiff_t rowBytes) const
    {
        if (!decoded_) return ilStatusDamaged;
        const size_t w = size_t(size_.x), cw = w / 2;
        for (int r = 0; r < ny; ++r) {
            const size_t row = size_t(y + r);
            const uint8_t *l = luma_.data() + row * w, *a = c1_.data() + (row / 2) * cw,
                          *b = c2_.data() + (row / 2) * cw;
            uint8_t *o = buf + r * rowBytes;
            if (rgb) {
                PhotoCDRowToRGB(l, a, b, x, nx, o);
                continue;
            }
            for (int i = 0; i < nx; ++i, o += 3) {
                const int c = x + i;
                o[0] = l[c];
                o[1] = a[c >> 1];
                o[2] = b[c >> 1];
            }
        }
        return ilStatusOK;
    }

protected:
    ilStatus transfer(bool write, int x, int y, int nx, int ny, bool, uint8_t *buf, ptrdiff_t rowBytes) override
    {
        if (write) return ilStatusUnsupported;
        return copyRows(false, x, y, nx, ny, buf, rowBytes);
    }

private:
    explicit PhotoCDFile(int fd) : fd_(fd)
    {
        nativeChannels_ = 3;
        nativeModel_ = model_ = ilYCC;
    }

    // The images the pack holds: the plain levels whose bytes lie inside
    // the file, then the coded levels that the attributes declare, whose
    // end sectors are in order and inside the file. False when it holds
    // none.
    bool survey()
    {
        struct stat st{};
        if (::fstat(fd_, &st) != 0 || st.st_size < off_t(kHeadBytes)) return false;
        const uint64_t size = uint64_t(st.st_size);
        uint8_t head[kHeadBytes];
        if (!ReadAt(fd_, head, sizeof head, 0)) return false;
        const uint8_t attributes = head[kAttributes];
        rotation_ = attributes & 3;
        orientation_ = rotation_ == 1 ? 8 : rotation_ == 3 ? 6 : 1;
        const int highest = (attributes >> 2) & 3;
        end4Base_ = uint64_t(head[kAttributes + 1]) << 8 | head[kAttributes + 2];
        end16Base_ = uint64_t(head[kAttributes + 3]) << 8 | head[kAttributes + 4];
        count_ = 0;
        for (int i = 1; i <= 3; ++i) {
            const uint64_t end = kPlainSector[i] * kSector + uint64_t(kWidth[i]) * kHeight[i] * 3 / 2;
            if (end > size) break;
            count_ = i + 1;
        }
        if (count_ == 4 && highest >= 1 && end4Base_ > k4BaseTableSector + 1 && end4Base_ * kSector <= size) {
            count_ = 5;
            if (highest >= 2 && end16Base_ > end4Base_ + k16BaseDataGap && end16Base_ * kSector <= size)
                count_ = 6;
        }
        return count_ > 0;
    }

    // A plain level (1 to 3): luma and half-size chroma.
    ilStatus readPlain(int level)
    {
        const int w = kWidth[level], h = kHeight[level];
        std::vector<uint8_t> raw(size_t(w) * size_t(h) * 3 / 2);
        if (!ReadAt(fd_, raw.data(), raw.size(), kPlainSector[level] * kSector)) return ilStatusIOError;
        luma_.resize(size_t(w) * size_t(h));
        c1_.resize(size_t(w / 2) * size_t(h / 2));
        c2_.resize(c1_.size());
        const uint8_t *p = raw.data();
        for (int g = 0; g < h / 2; ++g) {
            std::memcpy(luma_.data() + size_t(2 * g) * size_t(w), p, size_t(2 * w));
            p += 2 * w;
            std::memcpy(c1_.data() + size_t(g) * size_t(w / 2), p, size_t(w / 2));
            p += w / 2;
            std::memcpy(c2_.data() + size_t(g) * size_t(w / 2), p, size_t(w / 2));
            p += w / 2;
        }
        return ilStatusOK;
    }

    // Doubles luma (w x h) and chroma (w/2 x h/2), then adds the residuals
    // stored from sector `from` up to sector `end`.
    ilStatus addLevel(int w, int h, uint64_t from, uint64_t end, int tables)
    {
        std::vector<uint8_t> luma(size_t(w) * size_t(h) * 4), c1(size_t(w) * size_t(h)), c2(c1.size());
        PhotoCDUpsample(luma_.data(), w, h, luma.data());
        PhotoCDUpsample(c1_.data(), w / 2, h / 2, c1.data());
        PhotoCDUpsample(c2_.data(), w / 2, h / 2, c2.data());
        luma_.swap(luma);
        c1_.swap(c1);
        c2_.swap(c2);
        const size_t n = size_t((end - from) * kSector);
        std::vector<uint8_t> data(n + 16, 0);
        if (!ReadAt(fd_, data.data(), n, from * kSector)) return ilStatusIOError;
        if (!PhotoCDResiduals(data.data(), n, tables, luma_.data(), c1_.data(), c2_.data(), 2 * w, 2 * h))
            return ilStatusDamaged;
        return ilStatusOK;
    }

    ilStatus decode(int index)
    {
        if (index == 0) {
            if (ilStatus s = readPlain(1)) return s;
            Halve(luma_, 192, 128);
            Halve(c1_, 96, 64);
            Halve(c2_, 96, 64);
            return ilStatusOK;
        }
        if (index <= 3) return readPlain(index);
        if (ilStatus s = readPlain(3)) return s;
        if (ilStatus s = addLevel(768, 512, k4BaseTableSector, end4Base_, 1)) return s;
        if (index == 4) return ilStatusOK;
        return addLevel(1536, 1024, end4Base_ + k16BaseTableGap, end16Base_, 3);
    }

    // The rounded mean of each 2 x 2 block, in place.
    static void Halve(std::vector<uint8_t> &p, int w, int h)
    {
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                const uint8_t *a = p.data() + size_t(2 * y) * size_t(w) + size_t(2 * x), *b = a + w;
                p[size_t(y) * size_t(w / 2) + size_t(x)] = uint8_t((a[0] + a[1] + b[0] + b[1] + 2) >> 2);
            }
        p.resize(size_t(w / 2) * size_t(h / 2));
    }

    int fd_;
    int count_ = 0, rotation_ = 0;
    uint64_t end4Base_ = 0, end16Base_ = 0;  // the sectors after each level
    bool decoded_ = false;
    std::vector<uint8_t> luma_, c1_, c2_;
    std::unique_ptr<PhotoCDView> view_;

    friend class PhotoCDView;
};

PhotoCDView::PhotoCDView(PhotoCDFile &file) : file_(file)
{
    size_ = file.getSize();
    nativeChannels_ = 3;
    nativeModel_ = model_ = ilRGB;
    page_ = file.getPageSize();
    orientation_ = file.getOrientation();
}

ilStatus PhotoCDView::transfer(bool write, int x, int y, int nx, int ny, bool, uint8_t *buf, ptrdiff_t rowBytes)
{
    if (write) return ilStatusUnsupported;
    return file_.copyRows(true, x, y, nx, ny, buf, rowBytes);
}

bool Recognise(const uint8_t *head, size_t n)
{
    // Overview packs (several images' thumbnails) are not image packs.
    if (n >= 7 && std::memcmp(head, "PCD_OPA", 7) == 0) return false;
    return n >= kSector + 7 && std::memcmp(head + kSector, "PCD_IPI", 7) == 0;
}

// Packs join the library's table when it is loaded.
[[maybe_unused]] const bool kRegistered = [] {
    ilRegisterFormat(PhotoCDFormat());
    return true;
}();

}  // namespace

ilFormatEntry PhotoCDFormat() { return ilFormatEntry{"PhotoCD", Recognise, PhotoCDFile::Open, nullptr}; }

}  // namespace imagelib
