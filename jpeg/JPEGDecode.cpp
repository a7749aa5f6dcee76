// The decoder's entries: each catches the codec's non-local exit and turns
// it into the error flag, the failed stream and the entry's failure value.
#include <algorithm>
#include <cstdio>
#include <new>

#include "jpeg/DCTDecoder.h"
#include "jpeg/DCTEncoder.h"
#include "jpeg/JPEGErrors.h"

namespace {

// Records the failure in the stream, in its message and in the library's flag. Once failed is set,
// later fills return -1 at once, and the zero count makes the next read call the fill again.
void Fail(DCTDecState &st, const char *text)
{
    std::snprintf(st.message, sizeof st.message, "%s", text);
    JPEGErrorMessage(text);
    st.failed = true;
    st.stream.error = 1;
    st.stream.count = 0;
}

// Hands out the next part of the decoded strip; returns its first byte.
int16_t ServeWindow(DCTDecState &st)
{
    // A window holds at most kStmMaxWindow bytes, because the stream's size and count are int16_t.
    size_t len = std::min(st.outBytes - st.outPos, size_t(kStmMaxWindow));
    uint8_t *base = st.outBuf.data() + st.outPos;
    st.outPos += len;
    st.stream.base = base;
    st.stream.size = int16_t(len);
    // The returned byte counts as already read: with 5 bytes left, the caller gets base[0], and
    // next and count cover the other 4.
    st.stream.next = base + 1;
    st.stream.count = int16_t(len - 1);
    return base[0];
}

}  // namespace

Stm *JPEGDOpen(Stm *source, int32_t *columns, int32_t *rows, int16_t *kind, JPEGUserMarkerProc userMarker,
               void *refCon)
{
    if (!source) {
        JPEGErrorMessage("Failed to understand file format: no source");
        return nullptr;
    }
    DCTDecState *st = new (std::nothrow) DCTDecState;
    if (!st) {
        JPEGErrorMessage("Failed to allocate the required memory");
        return nullptr;
    }
    st->src = source;
    st->userMarker = userMarker;
    st->refCon = refCon;
    const char *failure = nullptr;
    char text[kDCTMessageSize + 64];
    try {
        // Reads the source up to the first scan; a DCTError or an allocation failure inside it
        // lands in one of the handlers below.
        DCTDdecode_image(*st);
    } catch (const DCTError &e) {
        std::snprintf(text, sizeof text, "Failed to understand file format: %s", e.text);
        failure = text;
    } catch (const std::bad_alloc &) {
        failure = "Failed to allocate the required memory";
    }
    if (failure) {
        JPEGErrorMessage(failure);
        // No stream was handed out, so the message goes only to the library's flag.
        delete st;
        return nullptr;
    }
    const DCTFrame &f = st->frame;
    if (columns) *columns = f.columns;
    if (rows) *rows = f.rows;
    // Four components give the four-component kind, one gives the one-component kind, and any
    // other count gives the three-component kind.
    if (kind) *kind = f.nComp == 4 ? kJPEGKindFour : f.nComp == 1 ? kJPEGKindOne : kJPEGKindThree;
    // The owner is set only after the open succeeds; this is what lets FilterOf find this state
    // from the stream in the other entries.
    st->stream.owner = st;
    st->stream.fillProc = JPEGDFilBuf;
    st->stream.flushProc = [](int16_t, Stm *s) -> int16_t {
        // A decoder is read, never written.
        s->error = 1;
        return -1;
    };
    return &st->stream;
}

int16_t JPEGDFilBuf(Stm *s)
{
    DCTDecState *st = FilterOf<DCTDecState>(s, FilterKind::jpegDecoder);
    if (!st) return -1;
    // Cleared first, so that every -1 returned below leaves nothing readable in the old window.
    s->count = 0;
    if (st->failed) return -1;
    try {
        // The rest of the current strip is served before the end is checked or a new strip is
        // decoded.
        if (st->outPos < st->outBytes) return ServeWindow(*st);
        if (st->rowsOut >= st->frame.rows) {
            s->eof = 1;
            return -1;
        }
        DCTDFilBuf(*st);
        return ServeWindow(*st);
    } catch (const DCTError &e) {
        Fail(*st, e.text);
    } catch (const std::bad_alloc &) {
        Fail(*st, "Failed to allocate the required memory");
    }
    return -1;
}

const uint8_t *JPEGDTakeRows(Stm *s, size_t *bytes)
{
    *bytes = 0;
    DCTDecState *st = FilterOf<DCTDecState>(s, FilterKind::jpegDecoder);
    if (!st) return nullptr;
    // The window handed out last ends where the unread rest of the strip
    // begins.
    const uint8_t *begin = s->count > 0 ? s->next : st->outBuf.data() + st->outPos;
    // A new strip is decoded only when the last window is used up and the strip has no bytes left;
    // otherwise the unread rest is returned as it stands.
    if (s->count <= 0 && st->outPos >= st->outBytes) {
        s->count = 0;
        if (st->failed) return nullptr;
        if (st->rowsOut >= st->frame.rows) {
            s->eof = 1;
            return nullptr;
        }
        try {
            DCTDFilBuf(*st);
        } catch (const DCTError &e) {
            Fail(*st, e.text);
            return nullptr;
        } catch (const std::bad_alloc &) {
            Fail(*st, "Failed to allocate the required memory");
            return nullptr;
        }
        begin = st->outBuf.data();
    }
    const uint8_t *end = st->outBuf.data() + st->outBytes;
    // Marks the whole strip as taken, so the next fill or take starts on a new strip.
    st->outPos = st->outBytes;
    s->count = 0;
    *bytes = size_t(end - begin);
    return begin;
}

int16_t JPEGDClose(Stm *s)
{
    DCTDecState *st = FilterOf<DCTDecState>(s, FilterKind::jpegDecoder);
    if (!st) return -1;
    // Read before the state is freed.
    int16_t rc = st->failed ? -1 : 0;
    delete st;
    return rc;
}

const char *JPEGStreamMessage(const Stm *s)
{
    // Tries the decoder first, then the encoder; a stream with any other owner gets an empty
    // message.
    if (auto *d = FilterOf<DCTDecState>(s, FilterKind::jpegDecoder)) return d->message;
    if (auto *e = FilterOf<DCTEncState>(s, FilterKind::jpegEncoder)) return e->message;
    return "";
}

int JPEGDTransform(const Stm *s)
{
    auto *d = FilterOf<DCTDecState>(s, FilterKind::jpegDecoder);
    return d ? d->transform : -1;
}
