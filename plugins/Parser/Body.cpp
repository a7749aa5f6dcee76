// The body: the parse state, the line loop with its sections and the
// problem reports.
#include <cstring>

#include "ParserInternal.h"
#include "ridedu/resources/Resources.h"

namespace vfp {

// Accepts the table only at exactly kZGMProcsVersion, with at least kZGMProcCount slots, each of
// the first kZGMProcCount non-null.
bool CheckZGMProcs(const ZGMProcs *procs)
{
    if (!procs || procs->version != kZGMProcsVersion || procs->count < kZGMProcCount) return false;
    void *const *slots = ZGMSlots(procs);
    for (int i = 0; i < kZGMProcCount; ++i)
        if (!slots[i]) return false;
    return true;
}

// Each message number from 1 to 5 is marked before the reporter checks, so it is shown at most
// once per parse, even when no reporter is set. For n = 4 the strings are items 7 and 8 of list
// 16000. A non-zero reply stops the parse after the current line.
void ReportParsingError(ParseState &ps, int n)
{
    if (n < 1 || n > 5 || ps.reported[n]) return;
    ps.reported[n] = true;
    ParserRecord *r = ps.record;
    if (!r->reportProblems || !r->reportProc || ps.stopRequested) return;
    Str255 message = {0}, detail = {0};
    GetIndString(message, 16000, int16_t(2 * n - 1));
    GetIndString(detail, 16000, int16_t(2 * n));
    if (r->reportProc(message, detail, detail[0] == 0, &ps)) ps.stopRequested = true;
}

namespace {

// Before the line buffer moves, operand text still in it goes to the
// string buffer.
void KeepOperandText(void *refcon)
{
    // Installed as the line stream's flush hook. Array objects are skipped, but their elements are
    // copied. When the string buffer is full, the text is dropped rather than left pointing into
    // the moved buffer.
    auto &ps = *static_cast<ParseState *>(refcon);
    auto keep = [&](Object *o) {
        if (o->kind == tokArray) return;
        if (!o->text || !PointsIntoBuffer(*ps.ls, o->text)) return;
        char *copy = ps.sb.allocate(o->len);
        if (!copy) {
            o->text = nullptr;
            o->len = 0;
            return;
        }
        std::memcpy(copy, o->text, size_t(o->len));
        o->text = copy;
    };
    for (Object *o = ps.stack.top; o; o = o->next) {
        keep(o);
        if (o->kind == tokArray)
            for (Object *e = o->list; e; e = e->next) keep(e);
    }
}

// True only for the word followed by nothing but whitespace, so "%%EOF junk" does not end the
// body.
bool LineIs(BigString line, const char *word)
{
    BigString rest;
    return TestPrefix(line, word, &rest) && IsAllWhiteSpace(rest);
}

enum class Skip { none, binary, crops, place };

// Returns NextLine's error, 0 at %%EOF or %%PageTrailer, ParseLine's non-zero result, or 1 once a
// report asks to stop.
OSErr RunBody(ParseState &ps)
{
    LineStream &ls = *ps.ls;
    Skip skip = Skip::none;
    for (;;) {
        OSErr e = NextLine(ls);
        if (e) return e;
        BigString line = ls.line;
        if (LineIs(line, "%%EOF")) return 0;
        // Setup markers are consumed here, before any skipping, so an encoding or gradient section
        // opens and closes even inside a skipped block.
        if (ps.inSetup) {
            if (ps.version >= 3) {
                if (TestPrefix(line, "%VF3_BeginEncoding:")) {
                    ps.inEncoding = true;
                    ps.encodingBracketCount = 1;
                    continue;
                }
                if (TestPrefix(line, "%VF3_EndEncoding")) {
                    ps.inEncoding = false;
                    ps.encodingBracketCount = 0;
                    continue;
                }
                if (TestPrefix(line, "%VF5_BeginGradient:")) {
                    ps.inGradient = true;
                    continue;
                }
            }
            if (TestPrefix(line, "%%EndSetup")) {
                ps.inSetup = ps.inEncoding = ps.inGradient = false;
                ps.encodingBracketCount = 0;
                continue;
            }
        }
        // While skipping, every line up to the matching end marker is dropped, nested begin
        // markers included; %%EOF was already checked, so it still ends the body.
        switch (skip) {
        case Skip::binary:
            if (TestPrefix(line, "%%EndBinary")) skip = Skip::none;
            continue;
        case Skip::crops:
            if (TestPrefix(line, "%VF3_EndCrops")) skip = Skip::none;
            continue;
        case Skip::place:
            if (TestPrefix(line, "%VF5_EndPlace")) skip = Skip::none;
            continue;
        case Skip::none: break;
        }
        if (TestPrefix(line, "%%BeginBinary:")) {
            ReportParsingError(ps, 4);
            skip = Skip::binary;
        } else if (TestPrefix(line, "%VF3_BeginCrops")) {
            skip = Skip::crops;
        } else if (TestPrefix(line, "%VF5_BeginPlace")) {
            skip = Skip::place;
        } else if (LineIs(line, "%%PageTrailer")) {
            return 0;
        } else if (ps.version == 2 || !ps.inSetup || ps.inEncoding || ps.inGradient) {
            int16_t r = ParseLine(ps, line);
            if (r) return r;
        }
        if (ps.stopRequested) return 1;
    }
}

}  // namespace

OSErr DoParsing(ParserRecord *record, LineStream &ls, const HeaderInfo &h)
{
    // ParseState lives in record-allocated memory; it is built by placement new and destroyed by
    // hand below.
    auto *ps = static_cast<ParseState *>(Allocate(record, int32_t(sizeof(ParseState))));
    if (!ps) return resultNoMemory;
    new (ps) ParseState{};
    ps->record = record;
    ps->ctx = record->drawingContext;
    ps->procs = record->zgmProcs;
    ps->ls = &ls;
    ps->version = h.version;
    OSErr result = 0;
    ps->sb.base = static_cast<char *>(Allocate(record, kStringBufferSize));
    ps->stack.pool = static_cast<Object *>(Allocate(record, int32_t(kObjectPoolSize * sizeof(Object))));
    // The cleanup below runs on every path, including a failed allocation and a rejected procedure
    // table (-1).
    if (!ps->sb.base || !ps->stack.pool) {
        result = resultNoMemory;
    } else if (!CheckZGMProcs(ps->procs)) {
        result = -1;
    } else {
        ps->sb.capacity = kStringBufferSize;
        ls.flush = KeepOperandText;
        ls.flushRefcon = ps;
        result = SetUpFonts(*ps);
        if (!result) result = RunBody(*ps);
        // The hook is removed before ps is freed, so a later flush cannot reach a dead state.
        ls.flush = nullptr;
    }
    ReleaseFonts(*ps);
    SetProcsToPrintable(*ps);
    Release(record, ps->stack.pool);
    Release(record, ps->sb.base);
    ps->~ParseState();
    Release(record, ps);
    return result;
}

}  // namespace vfp
