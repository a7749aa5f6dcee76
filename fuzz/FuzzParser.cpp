// The drawing-file parser on arbitrary bytes: canRead, getStreamInfo and
// parseStream through its entry, over an in-memory stream, with the
// recorder as the drawing table. Every parse must leave the table as it
// was and no block allocated.
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/ZGMBackends.h"
#include "protocol/ParserRecord.h"
#include "ridedu/memory/Memory.h"

extern "C" void ParserEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

// The stream must start with base, since StreamProc gets a pointer to base and casts it back to
// the whole MemoryStream.
struct MemoryStream {
    ParserStream base;
    const uint8_t *data;
    int32_t size, pos;
};

// Seeks go to an absolute offset from 0 to size, else -40. Any other selector reads up to *value
// bytes from pos and writes back the count copied: with size 10 and pos 8, asking for 5 copies 2
// and sets *value to 2.
OSErr StreamProc(ParserStream *s, int16_t selector, void *buffer, int32_t *value)
{
    auto *m = reinterpret_cast<MemoryStream *>(s);
    if (selector == kParserStreamSeek) {
        if (*value < 0 || *value > m->size) return -40;
        m->pos = *value;
        return 0;
    }
    int32_t n = *value;
    if (n < 0) return -50;
    if (n > m->size - m->pos) n = m->size - m->pos;
    std::memcpy(buffer, m->data + m->pos, size_t(n));
    m->pos += n;
    *value = n;
    return 0;
}

// Blocks allocated minus blocks released; it must be back to zero once the parse ends.
int live = 0;
void *Allocate(int32_t size, void *)
{
    Ptr p = NewPtr(size);
    if (p) ++live;
    return p;
}
void ReleaseBlock(void *p, void *)
{
    DisposePtr(static_cast<Ptr>(p));
    --live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Past 1 MiB the input is skipped, which also keeps the size within int32_t.
    if (size > (1u << 20)) return 0;
    MemoryStream stream{{StreamProc}, data, int32_t(size), 0};
    std::string trace;
    lghost::ZGMRecorder recorder(&trace);
    ZGMProcs host = lghost::SinkProcs();
    // A copy of the host table, compared byte for byte after the parse to see that the parser left
    // it as it was.
    ZGMProcs table = host;
    ParserMemoryProcs memory{Allocate, ReleaseBlock, nullptr};
    ParserRecord rec{};
    rec.sourceStream = &stream.base;
    rec.sourceLength = int32_t(size);
    rec.drawingContext = &recorder;
    rec.zgmProcs = &table;
    rec.memoryProcs = &memory;
    rec.reportProblems = 0;
    intptr_t cell = 0;
    int16_t result = 0;
    ParserEntry(1, &rec, &cell, &result);
    if (result == 0) ParserEntry(4, &rec, &cell, &result);
    if (result == 0) ParserEntry(5, &rec, &cell, &result);
    // Selector 6 runs whatever the earlier results were, so blocks from a failed or partial parse
    // are released before the check.
    ParserEntry(6, &rec, &cell, &result);
    if (live != 0 || std::memcmp(&table, &host, sizeof host) != 0) std::abort();
    return 0;
}
