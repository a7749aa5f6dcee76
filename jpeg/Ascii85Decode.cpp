/*
 * Decodes ASCII base-85 text pulled from a source stream. A85DOpen allocates one state that embeds
 * the returned Stm, its 2048-byte buffer and the lookup tables. Each time a reader empties the
 * buffer, the fillProc Asc85DFilBuf has Asc85FastFill decode more source text into it. Malformed
 * sets done and the error flags together, so decoding stops for good and A85DClose, which frees
 * the state, reports -1; writing to the stream fails.
 */
#include <cstdio>
#include <new>

#include "jpeg/Ascii85.h"
#include "jpeg/FilterBase.h"
#include "jpeg/JPEGErrors.h"

namespace {

constexpr int kBufferSize = 2048;

// Class codes sit just above the digit values 0..84, so a single c < 85 test picks out digits.
enum : uint8_t { kWhite = 85, kZero = 86, kTilde = 87, kIllegal = 88 };

struct A85DState : FilterBase {
    A85DState() : FilterBase(FilterKind::a85Decoder) {}
    Stm stream{};
    Stm *source = nullptr;
    uint8_t buffer[kBufferSize];
    bool done = false;
    bool error = false;
    // Character classes: digit values 0..84, or one of the classes above.
    uint8_t cls[256];
    // Each digit's value at each of the first four places of a group.
    uint32_t place[4][85];
};

void BuildDecodeTable(A85DState &st)
{
    // Every byte starts illegal; '!'..'u' then become digits, and bytes 8..13 and space become
    // whitespace.
    for (int c = 0; c < 256; ++c) st.cls[c] = kIllegal;
    for (int c = '!'; c <= 'u'; ++c) st.cls[c] = uint8_t(c - '!');
    for (int c = 8; c <= 13; ++c) st.cls[c] = kWhite;
    st.cls[' '] = kWhite;
    st.cls['z'] = kZero;
    st.cls['~'] = kTilde;
    // place[p][d] = d·85^(4 - p): place[1][2] is 2·614125 = 1228250; the fifth digit is added as
    // it is.
    static const uint32_t kPow[4] = {85u * 85 * 85 * 85, 85u * 85 * 85, 85u * 85, 85u};
    for (int p = 0; p < 4; ++p)
        for (uint32_t d = 0; d < 85; ++d) st.place[p][d] = d * kPow[p];
}

void Malformed(A85DState &st, const char *why)
{
    // done ends the fill loops, and stream.error lets a reader see the failure before closing.
    st.done = true;
    st.error = true;
    st.stream.error = 1;
    std::snprintf(st.message, sizeof st.message, "ASCII85 data: %s", why);
    JPEGErrorMessage(st.message);
}

// Decodes text into the buffer until it is nearly full or the data ends;
// returns the number of bytes produced.
int Asc85FastFill(A85DState &st)
{
    uint8_t *out = st.buffer;
    // Four bytes short of the end, so a group begun at or before stop still has room for its four
    // bytes.
    uint8_t *const stop = st.buffer + kBufferSize - 4;
    uint8_t digits[5];
    int k = 0;
    // A group never spans two fills: stop only at group boundaries.
    while (!st.done && (out <= stop || k > 0)) {
        int16_t ch = StmGetc(st.source);
        if (ch < 0) {
            Malformed(st, st.source->error ? "the source failed" : "the text ends before \"~>\"");
            break;
        }
        uint8_t c = st.cls[ch];
        if (c < 85) {
            digits[k++] = c;
            if (k == 5) {
                uint64_t v = uint64_t(st.place[0][digits[0]]) + st.place[1][digits[1]] + st.place[2][digits[2]] +
                             st.place[3][digits[3]] + digits[4];
                if (v > 0xFFFFFFFFull) {
                    Malformed(st, "a group is worth more than 2^32 - 1");
                    break;
                }
                // The four bytes go out most significant first.
                out[0] = uint8_t(v >> 24);
                out[1] = uint8_t(v >> 16);
                out[2] = uint8_t(v >> 8);
                out[3] = uint8_t(v);
                out += 4;
                k = 0;
            }
        } else if (c == kWhite) {
        } else if (c == kZero) {
            if (k) {
                Malformed(st, "'z' inside a group");
                break;
            }
            // 'z' stands for a whole group of four zero bytes.
            out[0] = out[1] = out[2] = out[3] = 0;
            out += 4;
        } else if (c == kTilde) {
            // The character after '~' is read at once; anything but '>' is an error.
            if (StmGetc(st.source) != '>') {
                Malformed(st, "'~' not followed by '>'");
                break;
            }
            st.done = true;
            // One digit cannot carry a byte; k digits carry k - 1 bytes.
            if (k == 1) {
                Malformed(st, "a final group of one digit");
            } else if (k > 1) {
                // (the digits as a number + 1) * 85^(5 - k): the bytes kept
                // are those of the group the encoder truncated.
                uint64_t v = 0;
                // One byte 0x41 is encoded as the digits 20, 75: v = (20·85 + 75 + 1)·85³ =
                // 1776·614125 = 1,090,686,000, whose top byte is 0x41.
                for (int i = 0; i < k; ++i) v = v * 85 + digits[i];
                v += 1;
                for (int i = k; i < 5; ++i) v *= 85;
                if (v > 0xFFFFFFFFull) {
                    Malformed(st, "a group is worth more than 2^32 - 1");
                    break;
                }
                for (int i = 0; i < k - 1; ++i) *out++ = uint8_t(v >> (24 - 8 * i));
            }
        } else {
            Malformed(st, "a character outside the alphabet");
            break;
        }
    }
    return int(out - st.buffer);
}

// Returns the first new byte and leaves the rest at next, with count set to how many remain. It
// repeats until a fill yields bytes or decoding is done, then reports end of data, with the error
// flag when a failure caused it.
int16_t Asc85DFilBuf(Stm *s)
{
    auto *st = FilterOf<A85DState>(s, FilterKind::a85Decoder);
    if (!st) return -1;
    s->count = 0;
    while (!st->done) {
        int n = Asc85FastFill(*st);
        if (n > 0) {
            s->base = st->buffer;
            s->next = st->buffer + 1;
            s->count = int16_t(n - 1);
            return st->buffer[0];
        }
    }
    s->eof = 1;
    if (st->error) s->error = 1;
    return -1;
}

}  // namespace

Stm *A85DOpen(Stm *source)
{
    if (!source) return nullptr;
    auto *st = new (std::nothrow) A85DState;
    if (!st) {
        JPEGErrorMessage("Insufficient storage");
        return nullptr;
    }
    st->source = source;
    BuildDecodeTable(*st);
    Stm &s = st->stream;
    s.owner = st;
    s.base = s.next = st->buffer;
    s.size = kBufferSize;
    s.count = 0;
    s.fillProc = Asc85DFilBuf;
    // The decoder only reads: any write sets the error flag and fails.
    s.flushProc = [](int16_t, Stm *x) -> int16_t {
        x->error = 1;
        return -1;
    };
    return &s;
}

int16_t A85DClose(Stm *s)
{
    auto *st = FilterOf<A85DState>(s, FilterKind::a85Decoder);
    if (!st) return -1;
    // -1 when Malformed ran at any point during decoding.
    int16_t rc = st->error ? -1 : 0;
    delete st;
    return rc;
}
