// The variable-width LZW codec of GIF files, shared by the GIF file format
// module and the GIF89a export.
//
// Codes are 3 to 12 bits wide. After a reset the width is dataSize + 1,
// the clear code is 2^dataSize, the end code the clear code + 1, and the
// first table entry assigned is the end code + 1. An encoder widens after
// assigning entry 2^width - earlyChange, a decoder after assigning entry
// 2^width - earlyChange - 1 (GIF uses earlyChange 0). The encoder assigns
// entries up to 4092; when a string is not found with the table that full
// it emits the clear code (when resetWhenFull) and starts over.
//
// The encoder looks strings up in a hash table of (prefix, character) keys.
// The decoder writes what it decodes into a history buffer of its own and
// hands it out from there. Every entry's string is a run of characters
// already in that history (an entry is the previous code's string followed
// by the first character of the next, and those lie side by side), so the
// decoder keeps, per entry, where its string was last laid out and copies
// it from there; only a string that the history has since dropped is built
// by walking the entry's chain of prefixes, and is then laid out afresh.
// The code stream depends only on the algorithm, never on how the tables
// are stored.
//
// Codes leave and arrive through callbacks: the encoder hands each code
// with the width at which it must be packed; the decoder either asks for
// the next code of a width, or takes the packed stream itself a piece at a
// time (GIF's packing: least significant bit first, without the sub-block
// framing) and unpacks the codes inline. GIFCodePacker (CodePacker.h) is
// the GIF packing of codes into 255-byte sub-blocks.
#pragma once

#include <cstdint>

#include "protocol/Results.h"
#include "protocol/Types.h"

namespace lzw {

constexpr int kMaxCodeWidth = 12;
constexpr int kTableEntries = 1 << kMaxCodeWidth;
// The encoder never assigns entries from here up.
constexpr int kEncoderLimit = 4093;
// Root bits the codec takes. A GIF minimum code size of 12 would need a
// 4097-entry table.
constexpr int kMinDataSize = 2;
constexpr int kMaxDataSize = 11;

// The width a code must be packed at and the code itself.
typedef void (*PutCodeProc)(void *refCon, uint16_t code, int width);
// The next code of `width` bits. A source that has run dry answers the
// end code (and records why itself).
typedef uint16_t (*GetCodeProc)(void *refCon, int width);
// The next bytes of the packed code stream: up to `capacity` (at least
// kInputBytes) into `buffer`, and how many. The decoder asks only when it
// needs bits it does not have; a source that has run dry answers 0 (and
// records why itself), which the decoder takes as the end code.
typedef int32_t (*GetBytesProc)(void *refCon, uint8_t *buffer, int32_t capacity);

// A decoder's table entry: where in the history its string was last laid
// out (-1: no longer there), and its prefix entry (bits 0-11), last
// character (12-19) and length (20-31).
struct DecoderEntry {
    int32_t where;
    uint32_t link;
};

// Codec state. Tables are allocated by AllocateLZW and released by
// DeallocateLZW; the state itself may live anywhere (a module's globals,
// a writer object) as long as it does not move while a call runs.
struct LZWData {
    uint16_t dataSize;     // root bits
    uint16_t codeWidth;    // current width, dataSize + 1 after a reset, at most 12
    uint16_t clearCode;    // 2^dataSize
    uint16_t endCode;      // clearCode + 1
    uint16_t nextCode;     // next table entry to assign
    int16_t prefixCode;    // encoder: the string matched so far; decoder: the previous code; -1 none
    int16_t earlyChange;   // 0 or 1, subtracted from the width-change threshold
    int16_t errorCode;     // 0, or -1 after the decoder met a code it cannot have
    Boolean expanding;     // the tables are a decoder's
    Boolean resetWhenFull; // encoder: clear and start over when the table fills
    Boolean finished;      // decoder: the end code or an error was met; the rest is zeros
    uint8_t reserved;
    // Decoder: history[readPos, writePos) is decoded and not yet delivered.
    int32_t readPos, writePos;
    // Decoder with a byte source: input[inputPos, inputLen) not yet taken,
    // and bitCount bits taken but not yet used (the oldest in bit 0).
    int32_t inputPos, inputLen;
    uint64_t bits;
    int32_t bitCount;
    void *refCon;
    PutCodeProc putCode;
    GetCodeProc getCode;
    GetBytesProc getBytes;
    // Encoder: open-addressed slots of (prefix << 8 | character) << 12 | code,
    // all ones when empty.
    uint32_t *hashTable;
    // Decoder: the table; the history; the bytes of a byte source.
    DecoderEntry *entries;
    uint8_t *history;
    uint8_t *input;
};

constexpr int32_t kHashSlots = 16384;
constexpr int32_t kEncoderTableBytes = kHashSlots * 4;
// The decoder's history: the last kHistoryWindow characters at least are
// kept for copying; it slides when it has grown to twice that.
constexpr int32_t kHistoryWindow = 1 << 17;
constexpr int32_t kHistoryBytes = 2 * kHistoryWindow + kTableEntries + 64;
constexpr int32_t kInputBytes = 4096;
constexpr int32_t kDecoderTableBytes = kTableEntries * int32_t(sizeof(DecoderEntry)) + kHistoryBytes + kInputBytes;

// Bytes AllocateLZW takes from the Memory Manager for a decoder or an
// encoder, besides the state.
constexpr int32_t LZWTableBytes(bool decoder) { return decoder ? kDecoderTableBytes : kEncoderTableBytes; }

// Allocates (zeroed) the tables of a decoder or an encoder into `state`,
// which is cleared first. On failure nothing stays allocated and the
// Memory Manager's error (or resultNoMemory) is returned.
OSErr AllocateLZW(LZWData &state, bool decoder);
// Releases whatever tables `state` holds; safe on a cleared state.
void DeallocateLZW(LZWData &state);

// Resets the tables and emits the clear code at once. dataSize must be
// 2 to 11 (paramErr otherwise, and nothing is emitted).
OSErr LZWCompressStart(LZWData &state, int dataSize, bool resetWhenFull, int earlyChange, PutCodeProc putCode,
                       void *refCon);
// Feeds one character (its low 8 bits, which must be below 2^dataSize).
void LZWCompress(LZWData &state, uint8_t character);
// Feeds a run of characters.
void LZWCompress(LZWData &state, const uint8_t *bytes, int32_t count);
// Emits the pending code and the end code; returns errorCode.
int16_t LZWCompressEnd(LZWData &state);

// Starts a decoder that asks for each code, or one that takes the packed
// stream in pieces. dataSize must be 2 to 11 (paramErr otherwise).
OSErr LZWExpandStart(LZWData &state, int dataSize, int earlyChange, GetCodeProc getCode, void *refCon);
OSErr LZWExpandStart(LZWData &state, int dataSize, int earlyChange, GetBytesProc getBytes, void *refCon);
// The next character: the low 8 bits of the string's character; 0 once the
// end code or an error has been met.
uint8_t LZWExpand(LZWData &state);
// The next `count` characters into `out`; with `out` null they are decoded
// and dropped.
void LZWExpand(LZWData &state, uint8_t *out, int32_t count);
// errorCode: -1 when a code above the next entry (or one that refers to an
// entry a reset left empty) was met.
int16_t LZWExpandEnd(LZWData &state);

}  // namespace lzw
