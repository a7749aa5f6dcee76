// pathexport's text: numbers, the buffered output and the path operators.
#include "PathText.h"

#include <cstring>

namespace pathx {

// Writes the sign, the integer digits and up to `decimals` fraction digits straight into out, then
// moves the end back over trailing zeros.
int ConvertFixed(Fixed v, int decimals, char *out)
{
    // Sixteen places hold any 16-bit fraction exactly, so the clamp loses nothing.
    if (decimals < 0) decimals = 0;
    if (decimals > 16) decimals = 16;
    char *p = out;
    // The magnitude of 0x80000000 fits an unsigned 32-bit value.
    uint32_t magnitude = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    if (v < 0) *p++ = '-';
    // whole is at most 32768, which is five digits, so digits[6] is enough; the digits come out
    // lowest first and are copied back reversed.
    uint32_t whole = magnitude >> 16, fraction = magnitude & 0xFFFF;
    char digits[6];
    int n = 0;
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (n) *p++ = digits[--n];
    // Each place: ten times the fraction; its whole part is the digit. Exact,
    // so the places are truncated, never rounded.
    char *point = p;
    *p++ = '.';
    char *lastNonZero = point;
    // Ten times a fraction under 65536 fits in 32 bits. For example, 0x8000 gives 0x50000, so the
    // digit is 5, the remainder is 0 and the loop stops.
    for (int d = 0; d < decimals && fraction; ++d) {
        fraction *= 10;
        *p = char('0' + (fraction >> 16));
        if (*p != '0') lastNonZero = p;
        ++p;
        fraction &= 0xFFFF;
    }
    // With no non-zero place the '.' is dropped too, so 72.5 at 0 places gives "72".
    p = lastNonZero == point ? point : lastNonZero + 1;
    return int(p - out);
}

// used_ is reset even when the sink is skipped, so after the first error later text is dropped.
void TextOut::Drain()
{
    if (used_ && error_ == noErr && sink_) error_ = sink_(buffer_, int32_t(used_), refCon_);
    used_ = 0;
}

void TextOut::Put(const char *text, size_t length)
{
    while (length) {
        if (used_ == sizeof buffer_) Drain();
        const size_t n = length < sizeof buffer_ - used_ ? length : sizeof buffer_ - used_;
        std::memcpy(buffer_ + used_, text, n);
        used_ += n;
        text += n;
        length -= n;
    }
}

// ConvertFixed writes into the buffer without a size check, so its 24 bytes must be free first.
void TextOut::PutNumber(Fixed v, int decimals)
{
    if (sizeof buffer_ - used_ < 24) Drain();
    used_ += size_t(ConvertFixed(v, decimals, buffer_ + used_));
}

OSErr TextOut::Flush()
{
    Drain();
    return error_;
}

namespace {

int16_t Word(const uint8_t *b) { return int16_t(uint16_t(b[0] << 8 | b[1])); }
int32_t Long(const uint8_t *b) { return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]); }

struct Point16 {
    Fixed x, y;
    bool operator==(const Point16 &o) const { return x == o.x && y == o.y; }
};

struct Knot {
    Point16 before, anchor, after;
    bool linked;
};

// One coordinate: an 8.24 fraction times a 16.16 size, to the nearest
// 16.16 value, formed in 64 bits. False when it lies 32768 points or more
// from 0.
bool Scale(int64_t fraction, Fixed size, Fixed &out)
{
    // The product stays under 2^62, and adding 2^23 before the shift rounds halves up. For
    // example, 0.5 (1 << 23) of 100 points gives 50 << 16.
    const int64_t product = fraction * int64_t(size);  // 40 fraction bits; |product| < 2^63
    const int64_t fixed = (product + (int64_t(1) << 23)) >> 24;
    if (fixed >= (int64_t(32768) << 16) || fixed <= -(int64_t(32768) << 16)) return false;
    out = Fixed(fixed);
    return true;
}

bool MapPoint(const uint8_t *b, Fixed width, Fixed height, Point16 &out)
{
    // Each point holds v before h; v = 0, the top of the image, maps to y = H.
    const int64_t v = Long(b), h = Long(b + 4);
    return Scale(h, width, out.x) && Scale((int64_t(1) << 24) - v, height, out.y);
}

void PutPoint(TextOut &out, const Point16 &p)
{
    out.PutNumber(p.x, 4);
    out.Put(' ');
    out.PutNumber(p.y, 4);
}

// A segment from `current` to `to`, leaving `from`.
void PutSegment(TextOut &out, const Point16 &current, const Knot &from, const Knot &to)
{
    // A control point equal to the current point or to the anchor is left out; the remaining pair
    // picks C, Y, V or L, lower-cased for a linked knot.
    const bool first = !(from.after == current);
    const bool second = !(to.before == to.anchor);
    if (first) {
        PutPoint(out, from.after);
        out.Put(' ');
    }
    if (second) {
        PutPoint(out, to.before);
        out.Put(' ');
    }
    PutPoint(out, to.anchor);
    out.Put(' ');
    const char op = first ? (second ? 'C' : 'Y') : (second ? 'V' : 'L');
    out.Put(to.linked ? char(op - 'A' + 'a') : op);
    out.Put('\n');
}

}  // namespace

PathResult WritePath(const uint8_t *records, size_t size, Fixed width, Fixed height, TextOut &out)
{
    // This is checked before anything is written.
    if (size % kRecordBytes != 0) return PathResult::malformed;
    const size_t count = size / kRecordBytes;
    // Other selectors are skipped wherever they stand, even between a subpath's knots.
    auto known = [](int16_t s) { return s >= kClosedLength && s <= kOpenUnlinked; };
    size_t at = 0;
    for (;;) {
        while (at < count && !known(Word(records + at * kRecordBytes))) ++at;
        if (at == count) return PathResult::ok;
        const uint8_t *head = records + at++ * kRecordBytes;
        const int16_t selector = Word(head), knots = Word(head + 2);
        if ((selector != kClosedLength && selector != kOpenLength) || knots < 1) return PathResult::malformed;
        const bool closed = selector == kClosedLength;
        const int16_t linkedKind = closed ? kClosedLinked : kOpenLinked;
        Knot first{}, previous{};
        for (int16_t k = 0; k < knots; ++k) {
            while (at < count && !known(Word(records + at * kRecordBytes))) ++at;
            // Running out of records inside a subpath is malformed, but the subpath's earlier
            // lines stay written.
            if (at == count) return PathResult::malformed;
            const uint8_t *r = records + at++ * kRecordBytes;
            const int16_t s = Word(r);
            // Closed subpaths take 1 or 2 and open ones take 4 or 5; the lower of each pair is
            // linked.
            if (s != linkedKind && s != linkedKind + 1) return PathResult::malformed;
            Knot knot;
            knot.linked = s == linkedKind;
            // Three 8-byte points at offsets 2, 10 and 18 fill the 26 bytes.
            if (!MapPoint(r + 2, width, height, knot.before) || !MapPoint(r + 10, width, height, knot.anchor) ||
                !MapPoint(r + 18, width, height, knot.after))
                return PathResult::outOfRange;
            if (k == 0) {
                PutPoint(out, knot.anchor);
                out.Put(" m\n", 3);
                first = knot;
            } else {
                PutSegment(out, previous.anchor, previous, knot);
            }
            previous = knot;
        }
        // A closed subpath gets a segment back to its first knot before n.
        if (closed) {
            PutSegment(out, previous.anchor, previous, first);
            out.Put("n\n", 2);
        } else {
            out.Put("N\n", 2);
        }
    }
}

}  // namespace pathx
