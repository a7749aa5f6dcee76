// The line stream: the host's byte stream read in chunks into a fixed
// 500-byte buffer and handed out one line at a time.
#include <cstring>

#include "ParserInternal.h"

namespace vfp {

namespace {

OSErr StreamSeek(ParserStream *stream, int32_t position)
{
    int32_t v = position;
    return stream->proc(stream, kParserStreamSeek, nullptr, &v);
}

OSErr StreamRead(ParserStream *stream, void *buffer, int32_t &count)
{
    int32_t asked = count;
    OSErr e = stream->proc(stream, kParserStreamRead, buffer, &count);
    if (count < 0 || count > asked) count = 0;  // never trust a count beyond the request
    return e;
}

uint32_t LittleEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const char kEOFLine[] = "%%EOF\n";

}  // namespace

OSErr SetUpLineStream(LineStream &ls, ParserStream *stream, int32_t sourceLength, ProgressProc progress)
{
    ls = LineStream{};
    ls.stream = stream;
    ls.progress = progress;
    if (!stream || !stream->proc) return resultParserUnsupported;
    if (sourceLength < 0) sourceLength = 0;
    OSErr e = StreamSeek(stream, 0);
    if (e) return e;
    uint8_t head[12] = {};
    int32_t got = sourceLength < 12 ? sourceLength : 12;
    if (got > 0 && (e = StreamRead(stream, head, got))) return e;
    int64_t start = 0, length = sourceLength;
    if (got >= 12 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 && head[3] == 0xC6) {
        // Binary-headed file: offset and length of the text, unsigned, little-endian.
        start = LittleEndian32(head + 4);
        length = LittleEndian32(head + 8);
        if (start >= sourceLength) {
            start = sourceLength;
            length = 0;
        } else if (length > sourceLength - start) {
            length = sourceLength - start;
        }
    }
    if ((e = StreamSeek(stream, int32_t(start)))) return e;
    ls.limit = int32_t(length);
    ls.line = BigString{ls.buf, 0};
    ls.lineStart = ls.buf;
    return 0;
}

static bool TakeLine(LineStream &ls)
{
    for (int32_t i = ls.restStart; i < ls.restEnd; ++i) {
        if (ls.buf[i] == '\r' || ls.buf[i] == '\n') {
            ls.line = BigString{ls.buf + ls.restStart, i + 1 - ls.restStart};
            ls.lineStart = ls.line.p;
            ls.restStart = i + 1;
            return true;
        }
    }
    return false;
}

OSErr NextLine(LineStream &ls)
{
    if (TakeLine(ls)) return 0;
    // RefillLineStreamText: no complete line is left in the buffer.
    if (ls.progress) ls.progress(ls.bytesRead, ls.limit);
    if (ls.flush) ls.flush(ls.flushRefcon);
    int32_t rest = ls.restEnd - ls.restStart;
    std::memmove(ls.buf, ls.buf + ls.restStart, size_t(rest));
    ls.restStart = 0;
    ls.restEnd = rest;
    int32_t want = kLineBufferSize - 1 - rest;
    if (want > ls.limit - ls.bytesRead) want = ls.limit - ls.bytesRead;
    if (want > 0) {
        int32_t count = want;
        OSErr e = StreamRead(ls.stream, ls.buf + rest, count);
        if (e) return ls.streamError = e;
        if (count == 0) ls.limit = ls.bytesRead;  // the stream ended early
        ls.bytesRead += count;
        ls.restEnd += count;
    }
    if (TakeLine(ls)) return 0;
    if (ls.restEnd > 0) {
        // A line too long for the buffer, or the last one without a line end.
        ls.buf[ls.restEnd] = '\r';
        ls.line = BigString{ls.buf, ls.restEnd + 1};
        ls.restStart = ls.restEnd = 0;
    } else {
        ls.line = BigString{kEOFLine, int32_t(sizeof kEOFLine - 1)};
    }
    ls.lineStart = ls.line.p;
    return 0;
}

}  // namespace vfp
