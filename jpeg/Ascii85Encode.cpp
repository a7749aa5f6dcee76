/*
 * Encodes bytes written to a stream as ASCII base-85 text on a target stream. Writers fill the
 * 2048-byte buffer embedded in A85EState. When it is full, the flushProc Asc85EFlsBuf has
 * Asc85FastFlush encode every whole four-byte group in one target write and keep the 0 to 3
 * leftover bytes. A85EClose, or a flush with -1, writes the leftovers as a shortened group plus
 * "~>" once. lineLength carries across these calls, and the first target failure is latched in
 * failed.
 */
#include <cstdio>
#include <cstring>
#include <new>

#include "jpeg/Ascii85.h"
#include "jpeg/FilterBase.h"
#include "jpeg/JPEGErrors.h"

namespace {

constexpr int kBufferSize = 2048;
// A line feed goes before any group that starts at column 64 or later, so a line can hold up to 68
// characters (63 + 5).
constexpr int kLineLimit = 64;

struct A85EState : FilterBase {
    A85EState() : FilterBase(FilterKind::a85Encoder) {}
    Stm stream{};
    Stm *target = nullptr;
    uint8_t buffer[kBufferSize];
    int16_t lineLength = 0;
    int32_t lineBreaks = 0;
    bool finished = false;
    bool failed = false;
};

// After the first failure later characters are dropped, so the error is reported only once.
void Put(A85EState &st, uint8_t c)
{
    if (!st.failed && StmPutc(c, st.target) < 0) {
        st.failed = true;
        st.stream.error = 1;
        std::snprintf(st.message, sizeof st.message, "ASCII85 target failed");
        JPEGErrorMessage(st.message);
    }
}

void BreakLineIfFull(A85EState &st)
{
    if (st.lineLength >= kLineLimit) {
        Put(st, '\n');
        st.lineLength = 0;
        ++st.lineBreaks;
    }
}

// Writes the first `digits` base-85 digits of `value` (five for a whole group).
void PutGroup(A85EState &st, uint32_t value, int digits)
{
    BreakLineIfFull(st);
    // 'z' is used only for a whole zero group; a trailing partial group of zeros is written as '!'
    // digits.
    if (digits == 5 && value == 0) {
        Put(st, 'z');
        ++st.lineLength;
        return;
    }
    char d[5];
    // All five digits are made, most significant first; a partial group keeps only the leading
    // ones.
    for (int i = 4; i >= 0; --i) {
        d[i] = char('!' + value % 85);
        value /= 85;
    }
    for (int i = 0; i < digits; ++i) Put(st, uint8_t(d[i]));
    st.lineLength = int16_t(st.lineLength + digits);
}

uint32_t BigEndian(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Encodes every whole group in the buffer into text of its own, handed to
// the target in one write; the rest of the buffer moves to its start.
void Asc85FastFlush(A85EState &st)
{
    int n = int(st.stream.next - st.buffer);
    int i = 0;
    // Five characters a group and at most one line feed before each.
    char text[kBufferSize / 4 * 6];
    char *t = text;
    int line = st.lineLength;
    int32_t breaks = 0;
    for (; i + 4 <= n; i += 4) {
        if (line >= kLineLimit) {
            *t++ = '\n';
            line = 0;
            ++breaks;
        }
        uint32_t v = BigEndian(st.buffer + i);
        if (v == 0) {
            *t++ = 'z';
            ++line;
            continue;
        }
        // Two 32-bit halves keep the divisions narrow: v = hi * 85^2 + lo.
        uint32_t hi = v / 7225, lo = v % 7225;
        t[4] = char('!' + lo % 85);
        t[3] = char('!' + lo / 85);
        t[2] = char('!' + hi % 85);
        hi /= 85;
        t[1] = char('!' + hi % 85);
        t[0] = char('!' + hi / 85);
        t += 5;
        line += 5;
    }
    // After a failure the text is still built, so lineLength and lineBreaks keep counting, but
    // nothing is written.
    if (t != text && !st.failed) {
        const size_t len = size_t(t - text);
        if (StmFWrite(text, 1, len, st.target) != len) {
            st.failed = true;
            st.stream.error = 1;
            std::snprintf(st.message, sizeof st.message, "ASCII85 target failed");
            JPEGErrorMessage(st.message);
        }
    }
    st.lineLength = int16_t(line);
    st.lineBreaks += breaks;
    // The 0 to 3 bytes of an unfinished group move to the front, and count becomes the free space
    // after them.
    std::memmove(st.buffer, st.buffer + i, size_t(n - i));
    st.stream.next = st.buffer + (n - i);
    st.stream.count = int16_t(kBufferSize - (n - i));
}

void Asc85EPutEOF(A85EState &st)
{
    // Runs once, whether reached from A85EClose or from a flush with -1.
    if (st.finished) return;
    Asc85FastFlush(st);
    int n = int(st.stream.next - st.buffer);
    if (n > 0) {
        // Zero padding: n bytes become n + 1 digits, so one byte 0x41 becomes the digits 20, 75.
        uint8_t last[4] = {0, 0, 0, 0};
        std::memcpy(last, st.buffer, size_t(n));
        PutGroup(st, BigEndian(last), n + 1);
    }
    Put(st, '~');
    Put(st, '>');
    st.finished = true;
    // With count 0 every later write comes back to Asc85EFlsBuf, which refuses it once finished is
    // set.
    st.stream.next = st.buffer;
    st.stream.count = 0;
    st.stream.eof = 1;
}

int16_t Asc85EFlsBuf(int16_t byte, Stm *s)
{
    auto *st = FilterOf<A85EState>(s, FilterKind::a85Encoder);
    if (!st) return -1;
    // count is cleared first, so after any refusal below the next write returns here again.
    s->count = 0;
    if (st->failed || st->finished) return -1;
    if (byte == -1) {
        Asc85EPutEOF(*st);
        return -1;
    }
    Asc85FastFlush(*st);
    if (st->failed) return -1;
    // The flush left count as the free space; the new byte takes one slot.
    --s->count;
    *s->next++ = uint8_t(byte);
    return int16_t(byte & 255);
}

}  // namespace

Stm *A85EOpen(Stm *target)
{
    if (!target) return nullptr;
    auto *st = new (std::nothrow) A85EState;
    if (!st) {
        JPEGErrorMessage("Insufficient storage");
        return nullptr;
    }
    st->target = target;
    Stm &s = st->stream;
    s.owner = st;
    s.base = s.next = st->buffer;
    // count is the free room, which is the whole buffer at first.
    s.size = s.count = kBufferSize;
    s.flushProc = Asc85EFlsBuf;
    // The encoder only writes: any read sets the error flag and fails.
    s.fillProc = [](Stm *x) -> int16_t {
        x->error = 1;
        return -1;
    };
    return &s;
}

int32_t A85EClose(Stm *s)
{
    auto *st = FilterOf<A85EState>(s, FilterKind::a85Encoder);
    if (!st) return -1;
    if (!st->failed) Asc85EPutEOF(*st);
    // -1 if any target write failed, whether before or during close.
    int32_t result = st->failed ? -1 : st->lineBreaks;
    delete st;
    return result;
}
