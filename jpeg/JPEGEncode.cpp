// The encoder's entries: each catches the codec's non-local exit and turns
// it into the error flag, the failed stream and the entry's failure value.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "jpeg/DCTEncoder.h"
#include "jpeg/JPEGErrors.h"

namespace {

void Fail(DCTEncState &st, const char *text)
{
    std::snprintf(st.message, sizeof st.message, "%s", text);
    JPEGErrorMessage(text);
    st.failed = true;
    st.stream.error = 1;
    st.stream.count = 0;
}

long BufferEstimate(const DCTEncState &st)
{
    long n = long(st.frame.columns) * st.frame.nComp;
    for (int c = 0; c < st.frame.nComp; ++c) n += long(st.frame.comp[c].stride) * 8 * st.frame.comp[c].mcuH;
    return n;
}

// Points the stream's buffer at the part of the row starting at windowStart.
void SetWindow(DCTEncState &st)
{
    size_t len = std::min(st.rowBytes - st.windowStart, size_t(kStmMaxWindow));
    st.stream.base = st.rowBuf.data() + st.windowStart;
    st.stream.next = st.stream.base;
    st.stream.size = int16_t(len);
    st.stream.count = int16_t(len);
}

// StmFWrite's way round the buffer: while the stream sits at the start of a
// row, whole rows are coded where the caller holds them.
size_t WriteRowsInPlace(const uint8_t *data, size_t n, Stm *s)
{
    DCTEncState *st = FilterOf<DCTEncState>(s, FilterKind::jpegEncoder);
    if (!st || st->failed || st->phase == 2 || !DCTERowsInPlace(*st)) return 0;
    size_t taken = 0;
    try {
        while (n - taken >= st->rowBytes && st->phase != 2 && st->windowStart == 0 && s->next == st->rowBuf.data()) {
            DCTEFlushRow(*st, data + taken);
            taken += st->rowBytes;
        }
    } catch (const DCTError &e) {
        Fail(*st, e.text);
    } catch (const std::bad_alloc &) {
        Fail(*st, "Insufficient storage");
    }
    // Every row taken: the next byte finds no room and is refused.
    if (st->phase == 2) s->count = 0;
    return taken;
}

// True when the caller has filled the whole row.
bool RowComplete(const DCTEncState &st) { return st.stream.next == st.rowBuf.data() + st.rowBytes; }

}  // namespace

bool JPEGSetQuality(JPEGEncParams &params, int quality)
{
    static const double kScale[7] = {1.3, 1.0, 0.76, 0.65, 0.4, 0.25, 0.15};
    if (quality < 0 || quality > 6) return false;
    params.qualityScale = kScale[quality];
    params.subsample = params.blend = quality < 3 ? 1 : 0;
    return true;
}

std::vector<uint8_t> JPEGResourceSegments(const uint8_t *data, size_t length)
{
    static const char kSignature[14] = "Lumograph 3.0";  // with its zero byte
    constexpr size_t kChunk = 32000;
    std::vector<uint8_t> out;
    out.reserve(length + 18 * ((length + kChunk - 1) / kChunk));
    for (size_t at = 0; at < length; at += kChunk) {
        size_t n = std::min(kChunk, length - at);
        out.push_back(0xFF);
        out.push_back(0xED);
        out.push_back(uint8_t((n + 16) >> 8));
        out.push_back(uint8_t(n + 16));
        out.insert(out.end(), kSignature, kSignature + 14);
        out.insert(out.end(), data + at, data + at + n);
    }
    return out;
}

Stm *JPEGOpen(Stm *target, const JPEGEncParams *params)
{
    if (!target || !params) {
        JPEGErrorMessage("JPEGOpen: no target or no parameters");
        return nullptr;
    }
    DCTEncState *st = new (std::nothrow) DCTEncState;
    if (!st) {
        JPEGErrorMessage("Insufficient storage");
        return nullptr;
    }
    try {
        st->target = target;
        JPEGEncConfigure(*st, *params);
        DCTEncodeOpen(*st);
    } catch (const DCTError &e) {
        JPEGErrorMessage(e.text);
        delete st;
        return nullptr;
    } catch (const std::bad_alloc &) {
        char text[kDCTMessageSize];
        std::snprintf(text, sizeof text, "Cannot allocate %ld bytes", BufferEstimate(*st));
        JPEGErrorMessage(text);
        delete st;
        return nullptr;
    }
    st->stream.owner = st;
    st->stream.flushProc = JPEGEFlsBuf;
    st->stream.writeProc = WriteRowsInPlace;
    st->stream.fillProc = [](Stm *s) -> int16_t {
        // An encoder is written, never read.
        s->error = 1;
        return -1;
    };
    SetWindow(*st);
    return &st->stream;
}

int16_t JPEGEFlsBuf(int16_t byte, Stm *s)
{
    DCTEncState *st = FilterOf<DCTEncState>(s, FilterKind::jpegEncoder);
    if (!st) return -1;
    if (st->failed) {
        s->count = 0;
        return -1;
    }
    try {
        if (st->phase != 2 && RowComplete(*st)) {
            DCTEFlush(*st);
            st->windowStart = 0;
            if (st->phase != 2) SetWindow(*st);
        } else if (st->phase != 2 && s->next == s->base + s->size) {
            st->windowStart += size_t(s->size);
            SetWindow(*st);
        }
        if (byte == -1 || st->phase == 2) {
            // The end was asked for, or every row has been taken: refuse more.
            s->eof = 1;
            s->count = 0;
            return -1;
        }
        --s->count;
        *s->next++ = uint8_t(byte);
        return int16_t(byte & 255);
    } catch (const DCTError &e) {
        Fail(*st, e.text);
    } catch (const std::bad_alloc &) {
        Fail(*st, "Insufficient storage");
    }
    return -1;
}

int16_t JPEGClose(Stm *s)
{
    DCTEncState *st = FilterOf<DCTEncState>(s, FilterKind::jpegEncoder);
    if (!st) return -1;
    if (!st->failed) {
        try {
            if (st->phase != 2 && RowComplete(*st)) DCTEFlush(*st);
            if (st->phase != 2) DCTStmErr0("Premature close before EOI");
        } catch (const DCTError &e) {
            Fail(*st, e.text);
        } catch (const std::bad_alloc &) {
            Fail(*st, "Insufficient storage");
        }
    }
    int16_t rc = st->failed ? -1 : 0;
    delete st;
    return rc;
}
