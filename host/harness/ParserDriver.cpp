/*
 * Runs a parser module over a file through the selector sequence canRead, open, getStreamInfo,
 * optionally parseStream, then close. FileStream gives the module read and seek over the file
 * through StreamProc. Session carries the options and report to the callbacks: the memory
 * procedures receive it as refcon, while the report and progress procedures find it through a
 * thread-local pointer. After the run, RunParserFile checks for results that were never written, a
 * changed procedure table and blocks left allocated.
 */
#include "harness/ParserDriver.h"

#include <cstdio>
#include <cstring>

#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"

namespace lghost {

namespace {

struct FileStream {
    // Must stay the first member: the module hands back only this ParserStream pointer, and
    // StreamProc casts it to FileStream.
    ParserStream base;  // first: the module sees only this
    std::FILE *file = nullptr;
};

OSErr StreamProc(ParserStream *stream, int16_t selector, void *buffer, int32_t *value)
{
    auto *fs = reinterpret_cast<FileStream *>(stream);
    // value carries the byte count or position in, and the number of bytes read out.
    if (!value) return -50;  // paramErr
    switch (selector) {
    case kParserStreamRead: {
        if (*value < 0 || !buffer) {
            *value = 0;
            return -50;
        }
        // A short read at end of file is not an error: value reports fewer bytes and the result is
        // 0. Only ferror yields -36.
        size_t n = std::fread(buffer, 1, size_t(*value), fs->file);
        *value = int32_t(n);
        return std::ferror(fs->file) ? OSErr(-36) : OSErr(0);  // ioErr
    }
    case kParserStreamSeek:
        if (*value < 0) return -40;  // posErr
        // Positions are absolute, counted from the start of the file.
        return std::fseek(fs->file, long(*value), SEEK_SET) == 0 ? OSErr(0) : OSErr(-40);
    default: return -50;
    }
}

struct Session {
    // Used by callbacks that receive no refcon. RunParserFile saves the previous value and
    // restores it afterwards, so nested runs on one thread each see their own session.
    static thread_local Session *active;
    const ParserRunOptions *options = nullptr;
    ParserRunReport *report = nullptr;
    // The number of blocks currently held through memoryProcs; peakBlocks records its maximum.
    int32_t live = 0;
};
thread_local Session *Session::active = nullptr;

void *Allocate(int32_t size, void *refcon)
{
    auto *s = static_cast<Session *>(refcon);
    // Negative sizes yield null and are not counted.
    if (size < 0) return nullptr;
    Ptr p = NewPtr(size);
    if (p) {
        ++s->live;
        if (s->live > s->report->peakBlocks) s->report->peakBlocks = s->live;
    }
    return p;
}

void ReleaseBlock(void *block, void *refcon)
{
    auto *s = static_cast<Session *>(refcon);
    // Releasing null does nothing and is not counted, so live drops only for real blocks.
    if (!block) return;
    DisposePtr(static_cast<Ptr>(block));
    --s->live;
}

Boolean ReportProc(const unsigned char *message, const unsigned char *detail, Boolean detailIsEmpty, void *)
{
    Session *s = Session::active;
    // Outside a run there is no session, so nothing is recorded and the parse is not asked to
    // stop.
    if (!s) return false;
    std::string m = message ? PStrToString(message) : std::string();
    std::string d = (!detailIsEmpty && detail) ? PStrToString(detail) : std::string();
    ++s->report->problemsReported;
    if (s->options->report) s->options->report(m, d);
    else std::fprintf(stderr, "%s%s%s\n", m.c_str(), d.empty() ? "" : " ", d.c_str());
    // The module is told to stop when stopOnProblem is set.
    return s->options->stopOnProblem;
}

void ProgressProcCb(int32_t done, int32_t total)
{
    Session *s = Session::active;
    if (s && s->options->progress) s->options->progress(done, total);
}

const char *SelectorName(int16_t s)
{
    switch (s) {
    case 1: return "canRead";
    case 2: return "open";
    case 4: return "getStreamInfo";
    case 5: return "parseStream";
    case 6: return "close";
    default: return "a call";
    }
}

}  // namespace

std::string ParserRunReport::message() const
{
    // Precedence: a host error first, then a stop asked for by the report procedure, then the
    // module's result code.
    if (!hostError.empty()) return hostError;
    if (stopped) return "the parse was stopped after a reported problem";
    if (result == 0) return std::string();
    const char *msg = ResultCodeMessage(result);
    return std::string(msg ? msg : "the parser failed") + " (result " + std::to_string(result) + " from " +
           SelectorName(failedSelector) + ")";
}

ParserRunReport RunParserFile(const ParserEntry &entry, const std::string &path, const ZGMProcs &procs,
                              void *drawingContext, const ParserRunOptions &options)
{
    ParserRunReport report;
    FileStream fs;
    fs.base.proc = StreamProc;
    fs.file = std::fopen(path.c_str(), "rb");
    if (!fs.file) {
        report.hostError = "cannot open '" + path + "': " + std::strerror(errno);
        return report;
    }
    std::fseek(fs.file, 0, SEEK_END);
    long size = std::ftell(fs.file);
    std::fseek(fs.file, 0, SEEK_SET);
    // sourceLength is 32 bits, so a larger size, or a failed ftell, is refused before the module
    // is called.
    if (size < 0 || size > INT32_MAX) {
        std::fclose(fs.file);
        report.hostError = "'" + path + "' is larger than 2 GiB - 1 byte; the parser cannot read it";
        return report;
    }

    Session session;
    session.options = &options;
    session.report = &report;
    Session *outer = Session::active;
    Session::active = &session;
    ParserMemoryProcs memory{Allocate, ReleaseBlock, &session};
    // The module gets this writable copy, so its changes never reach procs; the two are compared
    // after parseStream.
    ZGMProcs table = procs;

    ParserRecord rec;
    // Zeroed, so that every field not set below reads as zero.
    std::memset(&rec, 0, sizeof rec);
    rec.progressProc = ProgressProcCb;
    rec.sourceStream = &fs.base;
    rec.sourceLength = int32_t(size);
    rec.reportProblems = options.reportProblems;
    rec.drawingContext = drawingContext;
    rec.zgmProcs = &table;
    rec.memoryProcs = &memory;
    rec.reportProc = ReportProc;

    auto call = [&](int16_t selector) {
        // Starts at the sentinel on both paths, so an entry that returns without writing a result
        // is caught.
        int16_t result = LoadedModule::kResultNotWritten;
        if (entry.module) result = entry.module->call(entry.proc, entry.symbol, selector, &rec);
        else entry.proc(selector, &rec, entry.dataCell, &result);
        if (result == LoadedModule::kResultNotWritten) {
            report.hostError = std::string("the module returned from ") + SelectorName(selector) +
                               " without writing a result";
            report.failedSelector = selector;
            return false;
        }
        if (result != 0) {
            report.result = result;
            report.failedSelector = selector;
            // stopped is set only when parseStream returns 1.
            report.stopped = selector == 5 && result == 1;
            return false;
        }
        return true;
    };

    // Each selector runs only when the one before it returned 0.
    bool ok = call(1) && call(2) && call(4);
    if (ok) {
        std::memcpy(report.artBounds, rec.artBounds, sizeof report.artBounds);
        report.blackAndWhite = rec.blackAndWhite != 0;
        if (options.parse) {
            call(5);
            if (std::memcmp(&table, &procs, sizeof table) != 0 && report.hostError.empty())
                report.hostError = "the parser left the drawing procedures changed";
        }
    }
    // close is skipped only when canRead or open failed. On success failedSelector stays -1, so
    // close runs. It also runs after a failure in getStreamInfo or parseStream. Its result is
    // ignored.
    if (report.failedSelector != 1 && report.failedSelector != 2) {
        int16_t closeResult = LoadedModule::kResultNotWritten;
        if (entry.module) closeResult = entry.module->call(entry.proc, entry.symbol, 6, &rec);
        else entry.proc(6, &rec, entry.dataCell, &closeResult);
        (void)closeResult;
    }
    // Counted after close, so blocks that close releases are not reported as left allocated.
    report.liveBlocks = session.live;
    if (session.live != 0 && report.hostError.empty())
        report.hostError = "the parser left " + std::to_string(session.live) + " memory block(s) allocated";
    Session::active = outer;
    std::fclose(fs.file);
    return report;
}

}  // namespace lghost
