// The parameter block of the vector-file parser.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"
#include "protocol/Types.h"

struct ZGMProcs;

// The host's stream: its first word is its procedure. Selector 0 reads up
// to *value bytes into buffer and stores the count read in *value;
// selector 2 moves the read position to *value.
struct ParserStream;
typedef OSErr (*ParserStreamProc)(ParserStream *stream, int16_t selector, void *buffer, int32_t *value);
struct ParserStream {
    ParserStreamProc proc;
};
enum : int16_t { kParserStreamRead = 0, kParserStreamSeek = 2 };

struct ParserMemoryProcs {
    void *(*allocate)(int32_t size, void *refcon);
    void (*release)(void *block, void *refcon);
    void *refcon;
};

typedef Boolean (*ParserReportProc)(const unsigned char *message, const unsigned char *detail,
                                    Boolean detailIsEmpty, void *parseState);

struct ParserRecord {
    uint8_t reserved_0[8];
    ProgressProc progressProc;           // 8
    ParserStream *sourceStream;          // 12
    int32_t sourceLength;                // 16
    Fixed artBounds[4];                  // 20  left, bottom, right, top
    Boolean blackAndWhite;               // 36
    Boolean reportProblems;              // 37
    uint8_t reserved_38[2];
    void *drawingContext;                // 40
    ZGMProcs *zgmProcs;                  // 44
    ParserMemoryProcs *memoryProcs;      // 48
    void *setupObject;                   // 52
    uint8_t reserved_56[36];
    ParserReportProc reportProc;         // 92
    uint8_t reserved_96[200];
};
