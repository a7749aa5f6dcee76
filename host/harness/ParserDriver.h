// Runs the vector-file parser as the editor does: canRead, open,
// getStreamInfo, parseStream, close, over a file, with the host's drawing
// procedures.
//
// Conventions of this host:
// - The stream object reads a regular file; files above 2^31 - 1 bytes are
//   refused before the module is called.
// - memoryProcs allocate with NewPtr and release with DisposePtr, so the
//   Memory Manager's budget and failure injection reach them; live blocks
//   are counted and any left after a run is a host error.
// - The table handed to the module is a writable copy; after parseStream it
//   must equal the host's own again (the module restores the slots it
//   replaces for non-printing layers).
#pragma once

#include <functional>
#include <string>

#include "harness/ModuleLoader.h"
#include "protocol/ParserRecord.h"
#include "protocol/ZGMProcs.h"

namespace lghost {

struct ParserEntry {
    std::string symbol = "main";
    PluginEntryProc proc = nullptr;
    LoadedModule *module = nullptr;  // when set, calls go through it
    intptr_t *dataCell = nullptr;
};

struct ParserRunOptions {
    bool parse = true;           // false: stop after getStreamInfo
    bool reportProblems = true;
    bool stopOnProblem = false;  // a reported problem stops the parse
    // Problems the module reports (message, detail); defaults to standard error.
    std::function<void(const std::string &, const std::string &)> report;
    std::function<void(int32_t done, int32_t total)> progress;
};

struct ParserRunReport {
    int16_t result = 0;
    int16_t failedSelector = -1;
    std::string hostError;
    Fixed artBounds[4] = {};
    bool blackAndWhite = false;
    bool stopped = false;  // the report procedure asked to stop (result 1)
    int32_t liveBlocks = 0;  // blocks of memoryProcs not released
    int32_t peakBlocks = 0;
    int32_t problemsReported = 0;
    bool ok() const { return result == 0 && hostError.empty(); }
    std::string message() const;
};

// `procs` is the host's table; the module gets a copy of it.
ParserRunReport RunParserFile(const ParserEntry &entry, const std::string &path, const ZGMProcs &procs,
                              void *drawingContext, const ParserRunOptions &options);

}  // namespace lghost
