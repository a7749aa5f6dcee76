// netpbm reader: PBM, PGM and PPM in plain (P1-P3) and raw (P4-P6) form,
// and PAM (P7). The whole file is in memory; the raw raster is checked for
// length once and de-interleaved into the planes row by row, through a
// per-plane lookup table when the samples need rescaling.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "harness/ImageIOCodecs.h"
#include "utils/Parallel.h"
#include "harness/PlaneShuffle.h"

namespace lghost::imageio {

namespace parallel = ridedu::parallel;

namespace {

constexpr uint32_t kNumberCap = 0xFFFFFFFFu;  // header numbers saturate here
constexpr uint32_t kMaxDepth = 256;
// A raster read from a file comes in bands of about this many bytes, each
// into a buffer that stays in the processor's cache.
constexpr size_t kBandBytes = size_t(512) << 10;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

bool CheckedMul(size_t a, size_t b, size_t &out) { return !__builtin_mul_overflow(a, b, &out); }

// How a plane's samples become plane values.
enum class SampleMap {
    Rescale,    // 0..maxval -> 0..255
    Inverted,   // ink amount -> 255 = no ink (CMYK colour planes)
    Index,      // taken as is (palette indices, maxval <= 255)
    Threshold,  // bitmap: at least half of maxval is white (255), else black (0)
};

struct Layout {
    int16_t mode = kModeGrayScale;
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    bool alpha = false;
    std::vector<SampleMap> maps;  // one per sample of a pixel
};

// What a decoder reads: the whole file in memory, or only its head, with
// the file open for the raster to be read from a band at a time.
struct Input {
    const uint8_t *data = nullptr;
    size_t size = 0;
    int fd = -1;            // >= 0: data is the head of this file
    uint64_t fileSize = 0;  // the file's size then
    bool pack = false;      // grey and RGB samples may stay packed (Document::packed)
    bool headOnly() const { return fd >= 0; }
    // Bytes from `pos` to the end of the file.
    uint64_t availableFrom(size_t pos) const { return (headOnly() ? fileSize : uint64_t(size)) - pos; }
};

enum class Decoded { Ok, Failed, NeedWholeFile };

// A cursor over the header and plain raster, where whitespace and '#'
// comments (to the end of the line) separate tokens.
class Scanner {
public:
    Scanner(const uint8_t *data, size_t size, size_t pos) : p_(data), n_(size), pos_(pos) {}

    size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= n_; }
    size_t remaining() const { return n_ - pos_; }

    void skipSpace()
    {
        while (pos_ < n_) {
            if (IsSpace(p_[pos_]))
                ++pos_;
            else if (p_[pos_] == '#')
                skipComment();
            else
                break;
        }
    }

    enum class Number { Ok, End, NotNumber };

    // Skips separators, then reads an unsigned decimal (saturating at
    // kNumberCap).
    Number number(uint32_t &value)
    {
        skipSpace();
        if (pos_ >= n_) return Number::End;
        if (!IsDigit(p_[pos_])) return Number::NotNumber;
        uint64_t v = 0;
        while (pos_ < n_ && IsDigit(p_[pos_])) {
            v = std::min<uint64_t>(v * 10 + (p_[pos_] - '0'), kNumberCap);
            ++pos_;
        }
        value = uint32_t(v);
        return Number::Ok;
    }

    // The single whitespace character (or a comment, which ends with its
    // newline) that separates the last header number from a raw raster.
    enum class Delimiter { Ok, End, Bad };
    Delimiter rasterDelimiter()
    {
        if (pos_ >= n_) return Delimiter::End;
        if (IsSpace(p_[pos_])) {
            ++pos_;
            return Delimiter::Ok;
        }
        if (p_[pos_] == '#') {
            skipComment();
            return Delimiter::Ok;
        }
        return Delimiter::Bad;
    }

    // Plain PBM: the next '0' or '1', which need no separator.
    int bit()
    {
        skipSpace();
        if (pos_ >= n_) return -1;
        uint8_t c = p_[pos_++];
        return c == '0' ? 0 : c == '1' ? 1 : -2;
    }

private:
    // Through the end of the line, consuming the newline.
    void skipComment()
    {
        while (pos_ < n_ && p_[pos_] != '\n' && p_[pos_] != '\r') ++pos_;
        if (pos_ < n_) ++pos_;
    }

    const uint8_t *p_;
    size_t n_;
    size_t pos_;
};

std::string Truncated() { return "file is truncated"; }

// A header number for a message; saturated ones were larger than shown.
std::string Shown(uint32_t v) { return v == kNumberCap ? "more than " + std::to_string(v - 1) : std::to_string(v); }

std::string CheckSize(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return "invalid PNM header: the image is " + Shown(width) + " x " + Shown(height) + " pixels";
    if (width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide))
        return "unsupported PNM image size: " + Shown(width) + " x " + Shown(height) +
               " pixels; the largest side allowed is " + std::to_string(kMaxSide);
    return {};
}

std::string CheckMaxval(uint32_t maxval)
{
    if (maxval == 0) return "invalid PNM header: maxval is 0";
    if (maxval > 65535) return "invalid PNM header: maxval " + Shown(maxval) + " is above 65535";
    return {};
}

// The value table of one sample map, indexed by the sample (0..maxval).
std::vector<uint8_t> MakeTable(SampleMap map, uint32_t maxval)
{
    std::vector<uint8_t> t(size_t(maxval) + 1);
    for (uint32_t v = 0; v <= maxval; ++v) {
        switch (map) {
        case SampleMap::Rescale: t[v] = RescaleSample(v, maxval); break;
        case SampleMap::Inverted: t[v] = uint8_t(255 - RescaleSample(v, maxval)); break;
        case SampleMap::Index: t[v] = uint8_t(v); break;
        case SampleMap::Threshold: t[v] = uint64_t(v) * 2 >= maxval ? 255 : 0; break;
        }
    }
    return t;
}

void StartDocument(const Layout &l, Document &doc, bool packed = false)
{
    doc.mode = l.mode;
    doc.width = int32_t(l.width);
    doc.height = int32_t(l.height);
    doc.hasTransparency = l.alpha;
    doc.hasLayerMask = false;
    if (packed)
        doc.planes.assign(l.depth, Plane());  // the samples go to doc.packed
    else
        doc.setPlanes(l.depth);
    if (l.mode == kModeIndexedColor) {
        // The palette travels separately: until it arrives, a grey ramp.
        doc.paletteSize = 256;
        for (int i = 0; i < 256; ++i) doc.red[size_t(i)] = doc.green[size_t(i)] = doc.blue[size_t(i)] = uint8_t(i);
    }
}

// Raw raster of PGM, PPM and PAM: width * height pixels of `depth` samples,
// one byte each when maxval < 256, else two bytes big-endian. From a file's
// head, the raster is read from the file a band of rows at a time into a
// small buffer of each thread's and converted from there: the file's bytes
// are never all in memory at once.
Decoded ReadRawRaster(const Input &in, size_t pos, const Layout &l, Document &doc, std::string &error)
{
    size_t bps = l.maxval > 255 ? 2 : 1;
    size_t rowSamples = size_t(l.width) * l.depth, rowBytes = 0, total = 0;
    if (!CheckedMul(rowSamples, bps, rowBytes) || !CheckedMul(rowBytes, l.height, total)) {
        error = "the image is too large";
        return Decoded::Failed;
    }
    if (in.availableFrom(pos) < total) {
        error = Truncated();
        return Decoded::Failed;
    }

    // Samples above maxval make the file invalid; maxval 255 and 65535
    // admit every value the sample size holds.
    if (l.maxval != 255 && l.maxval != 65535) {
        if (in.headOnly()) return Decoded::NeedWholeFile;  // checked over the whole raster first
        const uint8_t *src = in.data + pos;
        uint32_t highest = 0;
        if (bps == 1) {
            uint8_t m = 0;
            for (size_t i = 0; i < total; ++i) m = std::max(m, src[i]);
            highest = m;
        } else {
            uint16_t m = 0;
            for (size_t i = 0; i < total; i += 2) m = std::max(m, uint16_t(src[i] << 8 | src[i + 1]));
            highest = m;
        }
        if (highest > l.maxval) {
            error = "invalid PNM data: a sample value (" + std::to_string(highest) + ") is above maxval " +
                    std::to_string(l.maxval);
            return Decoded::Failed;
        }
    }

    // A grey or RGB raster of whole bytes, read from the file, is the packed
    // form itself: read straight into it, no conversion.
    const bool packable = bps == 1 && !l.alpha && std::all_of(l.maps.begin(), l.maps.end(), [](SampleMap m) {
        return m == SampleMap::Rescale;
    }) && ((l.mode == kModeGrayScale && l.depth == 1) || (l.mode == kModeRGBColor && l.depth == 3));
    if (in.headOnly() && in.pack && packable && l.maxval == 255) {
        StartDocument(l, doc, true);
        doc.packed = Plane::Scratch(total);
        std::atomic<bool> failed{false};
        parallel::ForRanges(total, parallel::kPieceBytes, [&](size_t begin, size_t end) {
            for (size_t got = begin; got < end && !failed;) {
                ssize_t n = ::pread(in.fd, doc.packed.data() + got, end - got, off_t(pos + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) failed = true;
                else got += size_t(n);
            }
        });
        return failed ? Decoded::NeedWholeFile : Decoded::Ok;
    }

    StartDocument(l, doc);
    size_t w = l.width, depth = l.depth;

    // Tables for the maps in use, shared between planes with the same map.
    std::array<std::vector<uint8_t>, 4> tables;
    std::vector<const uint8_t *> planeTable(depth, nullptr);
    for (size_t c = 0; c < depth; ++c) {
        SampleMap m = l.maps[c];
        bool identity = bps == 1 && ((m == SampleMap::Rescale && l.maxval == 255) || m == SampleMap::Index);
        if (identity) continue;
        auto &t = tables[size_t(m)];
        if (t.empty()) t = MakeTable(m, l.maxval);
        planeTable[c] = t.data();
    }

    bool allIdentity = std::all_of(planeTable.begin(), planeTable.end(), [](const uint8_t *t) { return !t; });
    auto convert = [&](const uint8_t *rows, size_t firstRow, size_t count) {
        for (size_t y = firstRow; y < firstRow + count; ++y) {
            const uint8_t *row = rows + (y - firstRow) * rowBytes;
            size_t at = y * w;
            // The common RGB case in one pass over the row.
            if (allIdentity && depth == 3) {
                Deinterleave3(row, doc.planes[0].data() + at, doc.planes[1].data() + at, doc.planes[2].data() + at, w);
                continue;
            }
            for (size_t c = 0; c < depth; ++c) {
                uint8_t *dst = doc.planes[c].data() + at;
                const uint8_t *table = planeTable[c];
                if (bps == 2) {
                    const uint8_t *s = row + 2 * c;
                    for (size_t x = 0; x < w; ++x, s += 2 * depth) dst[x] = table[size_t(s[0]) << 8 | s[1]];
                } else if (!table) {
                    if (depth == 1) {
                        std::memcpy(dst, row, w);
                    } else {
                        const uint8_t *s = row + c;
                        for (size_t x = 0; x < w; ++x, s += depth) dst[x] = *s;
                    }
                } else {
                    const uint8_t *s = row + c;
                    for (size_t x = 0; x < w; ++x, s += depth) dst[x] = table[*s];
                }
            }
        }
    };
    // Rows are independent: a large raster is spread over the host's threads.
    const size_t grain = std::max<size_t>(1, parallel::kPieceBytes / std::max<size_t>(1, rowBytes));
    if (!in.headOnly()) {
        parallel::ForRanges(l.height, grain, [&](size_t firstRow, size_t endRow) {
            convert(in.data + pos + firstRow * rowBytes, firstRow, endRow - firstRow);
        });
        return Decoded::Ok;
    }
    // A fault, or a file cut short meanwhile: the whole file is read and
    // decoded instead, which words the error.
    std::atomic<bool> failed{false};
    parallel::ForRanges(l.height, grain, [&](size_t firstRow, size_t endRow) {
        const size_t band = std::max<size_t>(1, kBandBytes / rowBytes);
        std::vector<uint8_t> buffer(std::min(band, endRow - firstRow) * rowBytes);
        for (size_t y = firstRow; y < endRow && !failed; y += band) {
            const size_t rows = std::min(band, endRow - y), want = rows * rowBytes;
            size_t got = 0;
            while (got < want) {
                ssize_t n = ::pread(in.fd, buffer.data() + got, want - got, off_t(pos + y * rowBytes + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    failed = true;
                    return;
                }
                got += size_t(n);
            }
            convert(buffer.data(), y, rows);
        }
    });
    if (failed) return Decoded::NeedWholeFile;
    return Decoded::Ok;
}

bool ReadRawBitmap(const uint8_t *src, size_t available, const Layout &l, Document &doc, std::string &error)
{
    size_t rowBytes = (size_t(l.width) + 7) / 8, total = 0;
    if (!CheckedMul(rowBytes, l.height, total) || available < total) {
        error = Truncated();
        return false;
    }
    StartDocument(l, doc);
    uint8_t *dst = doc.planes[0].data();
    for (size_t y = 0; y < l.height; ++y) {
        const uint8_t *row = src + y * rowBytes;
        for (size_t x = 0; x < l.width; ++x) *dst++ = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;  // 1 is black
    }
    return true;
}

bool ReadPlainRaster(Scanner &s, const Layout &l, bool bits, Document &doc, std::string &error)
{
    size_t pixels = size_t(l.width) * l.height, samples = 0;
    if (!CheckedMul(pixels, l.depth, samples)) {
        error = "the image is too large";
        return false;
    }
    // Each sample takes at least one character (and a separator, unless a
    // bit): refuse before allocating for data that cannot be there.
    if (s.remaining() < (bits ? samples : 2 * samples - 1)) {
        error = Truncated();
        return false;
    }
    StartDocument(l, doc);
    if (bits) {
        uint8_t *dst = doc.planes[0].data();
        for (size_t i = 0; i < pixels; ++i) {
            int b = s.bit();
            if (b < 0) {
                error = b == -1 ? Truncated() : "invalid PNM data: a plain PBM holds only 0 and 1";
                return false;
            }
            dst[i] = b ? 0 : 255;  // 1 is black
        }
        return true;
    }
    std::vector<uint8_t> table = MakeTable(SampleMap::Rescale, l.maxval);
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t c = 0; c < l.depth; ++c) {
            uint32_t v = 0;
            switch (s.number(v)) {
            case Scanner::Number::End: error = Truncated(); return false;
            case Scanner::Number::NotNumber: error = "invalid PNM data: expected a sample value"; return false;
            case Scanner::Number::Ok: break;
            }
            if (v > l.maxval) {
                error = "invalid PNM data: a sample value (" + std::to_string(v) + ") is above maxval " +
                        std::to_string(l.maxval);
                return false;
            }
            doc.planes[c][i] = table[v];
        }
    }
    return true;
}

// Reads one header number into `value`; false with a message.
bool HeaderNumber(Scanner &s, const char *what, uint32_t &value, std::string &error)
{
    switch (s.number(value)) {
    case Scanner::Number::Ok: return true;
    case Scanner::Number::End: error = Truncated(); return false;
    case Scanner::Number::NotNumber: error = std::string("invalid PNM header: the ") + what + " is not a number"; return false;
    }
    return false;
}

Decoded DecodeClassic(const Input &in, Document &doc, std::string &error)
{
    const uint8_t *data = in.data;
    const size_t size = in.size;
    int kind = data[1] - '0';  // 1..6
    bool plain = kind <= 3;
    bool bits = kind == 1 || kind == 4;
    Layout l;
    Scanner s(data, size, 2);
    if (!HeaderNumber(s, "width", l.width, error) || !HeaderNumber(s, "height", l.height, error))
        return Decoded::Failed;
    l.maxval = 1;
    if (!bits && !HeaderNumber(s, "maxval", l.maxval, error)) return Decoded::Failed;
    if (std::string bad = CheckSize(l.width, l.height); !bad.empty()) {
        error = bad;
        return Decoded::Failed;
    }
    if (std::string bad = CheckMaxval(l.maxval); !bad.empty()) {
        error = bad;
        return Decoded::Failed;
    }
    if (bits)
        l.mode = kModeBitmap;
    else
        l.mode = (kind == 3 || kind == 6) ? kModeRGBColor : kModeGrayScale;
    l.depth = uint32_t(ColorPlanesForMode(l.mode));
    l.maps.assign(l.depth, SampleMap::Rescale);

    if (plain || bits) {
        if (in.headOnly()) return Decoded::NeedWholeFile;
        if (plain) return ReadPlainRaster(s, l, bits, doc, error) ? Decoded::Ok : Decoded::Failed;
    }
    switch (s.rasterDelimiter()) {
    case Scanner::Delimiter::Ok: break;
    case Scanner::Delimiter::End: error = Truncated(); return Decoded::Failed;
    case Scanner::Delimiter::Bad: error = "invalid PNM header: no whitespace before the image data"; return Decoded::Failed;
    }
    if (bits) return ReadRawBitmap(data + s.pos(), size - s.pos(), l, doc, error) ? Decoded::Ok : Decoded::Failed;
    return ReadRawRaster(in, s.pos(), l, doc, error);
}

struct TupleTypeName {
    const char *name;
    int16_t mode;
};

constexpr TupleTypeName kTupleTypes[] = {
    {"BLACKANDWHITE", kModeBitmap}, {"GRAYSCALE", kModeGrayScale},   {"RGB", kModeRGBColor},
    {"CMYK", kModeCMYKColor},       {"LAB", kModeLabColor},          {"INDEXED", kModeIndexedColor},
    {"HSL", kModeHSLColor},         {"HSB", kModeHSBColor},          {"DUOTONE", kModeDuotone},
    {"MULTICHANNEL", kModeMultichannel},
};

bool IsLineSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A header word fit to quote in a message.
std::string Printable(std::string_view s)
{
    std::string out;
    for (char c : s.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
    if (s.size() > 40) out += "...";
    return out;
}

bool ParseUnsigned(std::string_view s, uint32_t &value)
{
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(uint8_t(c))) return false;
        v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), kNumberCap);
    }
    value = uint32_t(v);
    return true;
}

// The mode, alpha and sample maps a PAM tuple type and depth stand for.
bool ResolveTupleType(const std::string &tupleType, Layout &l, std::string &error)
{
    std::string_view base = tupleType;
    constexpr std::string_view kAlpha = "_ALPHA";
    l.alpha = false;
    if (base.size() > kAlpha.size() && base.substr(base.size() - kAlpha.size()) == kAlpha) {
        l.alpha = true;
        base.remove_suffix(kAlpha.size());
    }
    if (tupleType.empty()) {
        // No tuple type: guess from the depth as netpbm's converters do.
        if (l.depth > 4) {
            error = "unsupported PAM: no TUPLTYPE for DEPTH " + std::to_string(l.depth);
            return false;
        }
        l.mode = l.depth >= 3 ? kModeRGBColor : kModeGrayScale;
        l.alpha = l.depth == 2 || l.depth == 4;
    } else {
        const TupleTypeName *found = nullptr;
        for (const auto &t : kTupleTypes)
            if (base == t.name) found = &t;
        if (!found) {
            error = "unsupported PAM tuple type '" + Printable(tupleType) + "'";
            return false;
        }
        l.mode = found->mode;
    }
    uint32_t colourPlanes = uint32_t(ColorPlanesForMode(l.mode));
    if (l.depth < colourPlanes + (l.alpha ? 1 : 0)) {
        error = "invalid PAM header: DEPTH " + std::to_string(l.depth) + " is too small for tuple type " +
                Printable(tupleType);
        return false;
    }
    if (l.mode == kModeIndexedColor && l.maxval > 255) {
        error = "unsupported PAM: INDEXED with MAXVAL above 255";
        return false;
    }
    SampleMap colour = SampleMap::Rescale;
    if (l.mode == kModeBitmap) colour = SampleMap::Threshold;
    if (l.mode == kModeCMYKColor) colour = SampleMap::Inverted;
    if (l.mode == kModeIndexedColor) colour = SampleMap::Index;
    l.maps.assign(l.depth, SampleMap::Rescale);
    std::fill(l.maps.begin(), l.maps.begin() + colourPlanes, colour);
    return true;
}

Decoded DecodePam(const Input &in, Document &doc, std::string &error)
{
    const uint8_t *data = in.data;
    const size_t size = in.size;
    enum { kWidth, kHeight, kDepth, kMaxval, kFields };
    static const char *const kFieldNames[kFields] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    uint32_t values[kFields] = {};
    bool seen[kFields] = {};
    std::string tupleType;

    const char *text = reinterpret_cast<const char *>(data);
    size_t pos = 2;
    bool firstLine = true, ended = false;
    while (!ended) {
        const void *nl = pos < size ? std::memchr(data + pos, '\n', size - pos) : nullptr;
        if (!nl) {
            error = Truncated();
            return Decoded::Failed;
        }
        size_t eol = size_t(static_cast<const uint8_t *>(nl) - data);
        std::string_view line(text + pos, eol - pos);
        pos = eol + 1;
        while (!line.empty() && IsLineSpace(uint8_t(line.front()))) line.remove_prefix(1);
        while (!line.empty() && IsLineSpace(uint8_t(line.back()))) line.remove_suffix(1);
        if (firstLine) {
            // The rest of the "P7" line.
            firstLine = false;
            if (!line.empty()) {
                error = "invalid PAM header: unexpected '" + Printable(line) + "' after P7";
                return Decoded::Failed;
            }
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        size_t split = 0;
        while (split < line.size() && !IsLineSpace(uint8_t(line[split]))) ++split;
        std::string_view key = line.substr(0, split), value = line.substr(split);
        while (!value.empty() && IsLineSpace(uint8_t(value.front()))) value.remove_prefix(1);

        if (key == "ENDHDR") {
            ended = true;
        } else if (key == "TUPLTYPE") {
            if (!tupleType.empty() && !value.empty()) tupleType += ' ';
            tupleType += value;
        } else {
            int field = -1;
            for (int f = 0; f < kFields; ++f)
                if (key == kFieldNames[f]) field = f;
            if (field < 0) {
                error = "invalid PAM header: unknown keyword '" + Printable(key) + "'";
                return Decoded::Failed;
            }
            if (seen[field]) {
                error = std::string("invalid PAM header: ") + kFieldNames[field] + " given twice";
                return Decoded::Failed;
            }
            if (!ParseUnsigned(value, values[field])) {
                error = std::string("invalid PAM header: ") + kFieldNames[field] + " is not a number";
                return Decoded::Failed;
            }
            seen[field] = true;
        }
    }
    for (int f = 0; f < kFields; ++f)
        if (!seen[f]) {
            error = std::string("invalid PAM header: ") + kFieldNames[f] + " is missing";
            return Decoded::Failed;
        }

    Layout l;
    l.width = values[kWidth];
    l.height = values[kHeight];
    l.depth = values[kDepth];
    l.maxval = values[kMaxval];
    if (std::string bad = CheckSize(l.width, l.height); !bad.empty()) {
        error = bad;
        return Decoded::Failed;
    }
    if (std::string bad = CheckMaxval(l.maxval); !bad.empty()) {
        error = bad;
        return Decoded::Failed;
    }
    if (l.depth == 0) {
        error = "invalid PAM header: DEPTH is 0";
        return Decoded::Failed;
    }
    if (l.depth > kMaxDepth) {
        error = "unsupported PAM: DEPTH " + Shown(l.depth) + " (allowed: 1 to " + std::to_string(kMaxDepth) + ")";
        return Decoded::Failed;
    }
    if (!ResolveTupleType(tupleType, l, error)) return Decoded::Failed;
    return ReadRawRaster(in, pos, l, doc, error);
}

}  // namespace

const char *PamTupleTypeForMode(int mode)
{
    for (const auto &t : kTupleTypes)
        if (t.mode == mode) return t.name;
    return nullptr;
}

bool LooksLikePnm(const uint8_t *data, size_t size)
{
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7';
}

bool DecodePnm(const uint8_t *data, size_t size, Document &doc, std::string &error)
{
    Input in;
    in.data = data;
    in.size = size;
    return (data[1] == '7' ? DecodePam(in, doc, error) : DecodeClassic(in, doc, error)) == Decoded::Ok;
}

bool DecodePnmRasterFromFile(const uint8_t *head, size_t headSize, int fd, uint64_t fileSize, Document &doc,
                             std::string &error, bool pack)
{
    Input in;
    in.pack = pack;
    in.data = head;
    in.size = headSize;
    in.fd = fd;
    in.fileSize = fileSize;
    return (head[1] == '7' ? DecodePam(in, doc, error) : DecodeClassic(in, doc, error)) == Decoded::Ok;
}

}  // namespace lghost::imageio
