#include "LZWCodec.h"

#include <cstring>

#include "ridedu/memory/Memory.h"

namespace lzw {

namespace {

constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr uint32_t kSlotMask = kHashSlots - 1;
constexpr int kHashShift = 32 - 14;
static_assert((1 << (32 - kHashShift)) == kHashSlots);

inline uint32_t SlotOf(uint32_t key) { return (key * 0x9E3779B1u) >> kHashShift; }

inline uint32_t Link(uint32_t prefix, uint32_t last, uint32_t length) { return prefix | last << 12 | length << 20; }
inline uint32_t PrefixOf(uint32_t link) { return link & 0xFFF; }
inline uint8_t LastOf(uint32_t link) { return uint8_t(link >> 12); }
inline int32_t LengthOf(uint32_t link) { return int32_t(link >> 20); }

void ResetCommon(LZWData &s)
{
    s.codeWidth = uint16_t(s.dataSize + 1);
    s.nextCode = uint16_t(s.clearCode + 2);
    s.prefixCode = -1;
}

void ResetEncoder(LZWData &s)
{
    ResetCommon(s);
    std::memset(s.hashTable, 0xFF, size_t(kEncoderTableBytes));
}

// The width test after an entry is assigned: an encoder tests the entry it
// assigned, a decoder the next one.
inline void Widen(LZWData &s, int assigned)
{
    if (assigned == (1 << s.codeWidth) - s.earlyChange && s.codeWidth < kMaxCodeWidth) ++s.codeWidth;
}

bool Configure(LZWData &s, int dataSize, int earlyChange)
{
    if (dataSize < kMinDataSize || dataSize > kMaxDataSize) return false;
    s.dataSize = uint16_t(dataSize);
    s.clearCode = uint16_t(1 << dataSize);
    s.endCode = uint16_t(s.clearCode + 1);
    s.earlyChange = int16_t(earlyChange ? 1 : 0);
    s.errorCode = 0;
    s.finished = 0;
    return true;
}

}  // namespace

OSErr AllocateLZW(LZWData &state, bool decoder)
{
    DeallocateLZW(state);
    std::memset(&state, 0, sizeof state);
    state.expanding = decoder ? 1 : 0;
    if (decoder) {
        // One block: entries, history, input.
        Ptr block = NewPtrClear(kDecoderTableBytes);
        if (!block) {
            OSErr err = MemError();
            return err != noErr ? err : OSErr(resultNoMemory);
        }
        state.entries = reinterpret_cast<DecoderEntry *>(block);
        state.history = reinterpret_cast<uint8_t *>(block + kTableEntries * sizeof(DecoderEntry));
        state.input = state.history + kHistoryBytes;
    } else {
        Ptr block = NewPtrClear(kEncoderTableBytes);
        if (!block) {
            OSErr err = MemError();
            return err != noErr ? err : OSErr(resultNoMemory);
        }
        state.hashTable = reinterpret_cast<uint32_t *>(block);
    }
    return noErr;
}

void DeallocateLZW(LZWData &state)
{
    if (state.entries) DisposePtr(reinterpret_cast<Ptr>(state.entries));
    if (state.hashTable) DisposePtr(reinterpret_cast<Ptr>(state.hashTable));
    state.entries = nullptr;
    state.history = nullptr;
    state.input = nullptr;
    state.hashTable = nullptr;
}

// ---------------------------------------------------------------------------
// Encoder

OSErr LZWCompressStart(LZWData &s, int dataSize, bool resetWhenFull, int earlyChange, PutCodeProc putCode,
                       void *refCon)
{
    if (!s.hashTable || !putCode || !Configure(s, dataSize, earlyChange)) return paramErr;
    s.resetWhenFull = resetWhenFull ? 1 : 0;
    s.putCode = putCode;
    s.refCon = refCon;
    ResetEncoder(s);
    putCode(refCon, s.clearCode, s.codeWidth);
    return noErr;
}

void LZWCompress(LZWData &s, uint8_t character) { LZWCompress(s, &character, 1); }

void LZWCompress(LZWData &s, const uint8_t *bytes, int32_t count)
{
    if (count <= 0 || !s.hashTable) return;
    int32_t i = 0;
    uint32_t prefix;
    if (s.prefixCode < 0) {
        prefix = bytes[0];
        i = 1;
    } else {
        prefix = uint32_t(s.prefixCode);
    }
    uint32_t *const table = s.hashTable;
    const PutCodeProc put = s.putCode;
    void *const refCon = s.refCon;
    for (; i < count; ++i) {
        const uint32_t c = bytes[i];
        const uint32_t key = prefix << 8 | c;
        uint32_t slot = SlotOf(key);
        uint32_t entry;
        while ((entry = table[slot]) != kEmptySlot) {
            if ((entry >> 12) == key) break;
            slot = (slot + 1) & kSlotMask;
        }
        if (entry != kEmptySlot) {
            prefix = entry & 0xFFF;
            continue;
        }
        put(refCon, uint16_t(prefix), s.codeWidth);
        if (s.nextCode < kEncoderLimit) {
            table[slot] = key << 12 | s.nextCode;
            Widen(s, s.nextCode);
            ++s.nextCode;
        } else if (s.resetWhenFull) {
            put(refCon, s.clearCode, s.codeWidth);
            ResetEncoder(s);
        }
        prefix = c;
    }
    s.prefixCode = int16_t(prefix);
}

int16_t LZWCompressEnd(LZWData &s)
{
    if (!s.putCode) return s.errorCode;
    if (s.prefixCode >= 0) {
        s.putCode(s.refCon, uint16_t(s.prefixCode), s.codeWidth);
        // The entry the decoder assigns on reading that code, so that the
        // end code goes out at the width the decoder then reads.
        Widen(s, s.nextCode);
        ++s.nextCode;
        s.prefixCode = -1;
    }
    s.putCode(s.refCon, s.endCode, s.codeWidth);
    return s.errorCode;
}

// ---------------------------------------------------------------------------
// Decoder

namespace {

// Characters decoded ahead of a request at most; with the longest string
// past it, still inside the window the history keeps.
constexpr int32_t kDecodeAhead = kHistoryWindow / 2;
static_assert(kDecodeAhead + kTableEntries <= kHistoryWindow);

// Codes from the caller's code source.
struct CodeSource {
    LZWData &s;
    explicit CodeSource(LZWData &state) : s(state) {}
    uint32_t Next(int width) { return s.getCode(s.refCon, width) & 0xFFFu; }
    void Save() {}
};

// Codes unpacked from the byte source's pieces, least significant bit
// first; eight bytes at a time while the piece holds them.
struct ByteSource {
    LZWData &s;
    uint64_t bits;
    int32_t count;
    const uint8_t *at, *end;
    explicit ByteSource(LZWData &state)
        : s(state), bits(state.bits), count(state.bitCount), at(state.input + state.inputPos),
          end(state.input + state.inputLen)
    {
    }
    void Save()
    {
        s.bits = bits;
        s.bitCount = count;
        s.inputPos = int32_t(at - s.input);
        s.inputLen = int32_t(end - s.input);
    }
    uint32_t Next(int width)
    {
        if (count < width && !Fill(width)) return s.endCode;
        const uint32_t code = uint32_t(bits) & ((1u << width) - 1);
        bits >>= width;
        count -= width;
        return code;
    }
    bool Fill(int width)
    {
        if (end - at >= 8) {
            uint64_t word;
            std::memcpy(&word, at, 8);
            const int32_t taken = (63 - count) >> 3;
            bits |= word << count;
            at += taken;
            count += taken * 8;
            bits &= (uint64_t(1) << count) - 1;
            return true;
        }
        while (count < width) {
            if (at == end) {
                const int32_t n = s.getBytes(s.refCon, s.input, kInputBytes);
                if (n <= 0) return false;
                at = s.input;
                end = s.input + (n < kInputBytes ? n : kInputBytes);
                continue;
            }
            bits |= uint64_t(*at++) << count;
            count += 8;
        }
        return true;
    }
};

// Copies a string of n characters that lies wholly before `to`, sixteen at
// a time: up to 15 characters past the string's end are read and written,
// which the history's slack allows and which only touches characters not
// yet decoded.
inline void CopyString(uint8_t *to, const uint8_t *from, int32_t n)
{
    std::memmove(to, from, 16);
    if (n <= 16) return;
    to += 16;
    from += 16;
    n -= 16;
    do {
        std::memmove(to, from, 16);
        to += 16;
        from += 16;
        n -= 16;
    } while (n > 0);
}

// Keeps the last kHistoryWindow characters of the history, at its start;
// strings that lay before them are no longer there.
void SlideHistory(LZWData &s, int32_t &w)
{
    const int32_t shift = w - kHistoryWindow;
    std::memmove(s.history, s.history + shift, size_t(kHistoryWindow));
    for (int32_t i = 0; i < kTableEntries; ++i) {
        int32_t &where = s.entries[i].where;
        where = where >= shift ? where - shift : -1;
    }
    w -= shift;
    s.readPos -= shift;
}

// Decodes codes into the history until `want` characters (at most
// kDecodeAhead) wait there or the end is met.
template <class Source>
void DecodeAhead(LZWData &s, int32_t want)
{
    Source in(s);
    uint8_t *const history = s.history;
    DecoderEntry *const entries = s.entries;
    const uint32_t clearCode = s.clearCode, endCode = s.endCode;
    uint32_t nextCode = s.nextCode;
    int width = s.codeWidth;
    int32_t prev = s.prefixCode;
    // The previous code's string, which ends at w.
    int32_t prevLength = prev >= 0 ? LengthOf(entries[prev].link) : 0;
    int32_t w = s.writePos;
    // The width grows when nextCode reaches widenAt.
    const uint32_t early = uint32_t(s.earlyChange);
    auto threshold = [early](int bits) { return bits < kMaxCodeWidth ? (1u << bits) - early : 0x10000u; };
    uint32_t widenAt = threshold(width);
    int32_t stop = s.readPos + want;
    while (w < stop) {
        if (w > 2 * kHistoryWindow) {
            const int32_t before = w;
            SlideHistory(s, w);
            stop -= before - w;
        }
        const uint32_t code = in.Next(width);
        int32_t length;
        if (code < clearCode) {
            history[w] = uint8_t(code);
            length = 1;
        } else if (code < nextCode && code > endCode) {
            const DecoderEntry e = entries[code];
            length = LengthOf(e.link);
            if (e.where >= 0) {
                CopyString(history + w, history + e.where, length);
            } else {
                uint8_t *p = history + w + length;
                uint32_t link = e.link;
                for (int32_t n = length; n > 1; --n) {
                    *--p = LastOf(link);
                    link = entries[PrefixOf(link)].link;
                }
                *--p = LastOf(link);
            }
        } else if (code == clearCode) {
            width = s.dataSize + 1;
            nextCode = clearCode + 2;
            widenAt = threshold(width);
            prev = -1;
            continue;
        } else if (code == endCode) {
            s.finished = 1;
            break;
        } else if (code == nextCode && prev >= 0) {
            // The entry about to be assigned: the previous string and its
            // own first character.
            const int32_t from = w - prevLength;
            CopyString(history + w, history + from, prevLength);
            history[w + prevLength] = history[from];
            length = prevLength + 1;
        } else {
            // Only the entry about to be assigned may be named, and only
            // when a previous code gives its string.
            s.errorCode = -1;
            s.finished = 1;
            break;
        }
        if (prev >= 0 && nextCode < uint32_t(kTableEntries)) {
            // The previous string, laid out just before this one, and this
            // one's first character.
            entries[nextCode] = DecoderEntry{w - prevLength, Link(uint32_t(prev), history[w], uint32_t(prevLength + 1))};
            ++nextCode;
            if (nextCode == widenAt) {
                ++width;
                widenAt = threshold(width);
            }
        }
        entries[code].where = w;
        w += length;
        prev = int32_t(code);
        prevLength = length;
    }
    in.Save();
    s.nextCode = uint16_t(nextCode);
    s.codeWidth = uint16_t(width);
    s.prefixCode = int16_t(prev);
    s.writePos = w;
}

OSErr StartDecoder(LZWData &s, int dataSize, int earlyChange, void *refCon)
{
    if (!Configure(s, dataSize, earlyChange)) return paramErr;
    s.refCon = refCon;
    ResetCommon(s);
    s.readPos = s.writePos = 0;
    s.inputPos = s.inputLen = 0;
    s.bits = 0;
    s.bitCount = 0;
    // Roots are their own strings; entries from the clear code up are
    // written before they can be used.
    for (uint32_t r = 0; r < uint32_t(kTableEntries); ++r) s.entries[r] = DecoderEntry{-1, Link(0, r & 0xFF, 1)};
    return noErr;
}

}  // namespace

OSErr LZWExpandStart(LZWData &s, int dataSize, int earlyChange, GetCodeProc getCode, void *refCon)
{
    if (!s.entries || !getCode) return paramErr;
    s.getCode = getCode;
    s.getBytes = nullptr;
    return StartDecoder(s, dataSize, earlyChange, refCon);
}

OSErr LZWExpandStart(LZWData &s, int dataSize, int earlyChange, GetBytesProc getBytes, void *refCon)
{
    if (!s.entries || !getBytes) return paramErr;
    s.getBytes = getBytes;
    s.getCode = nullptr;
    return StartDecoder(s, dataSize, earlyChange, refCon);
}

uint8_t LZWExpand(LZWData &s)
{
    uint8_t c = 0;
    LZWExpand(s, &c, 1);
    return c;
}

void LZWExpand(LZWData &s, uint8_t *out, int32_t count)
{
    if (count <= 0) return;
    if (!s.entries || (!s.getCode && !s.getBytes)) {
        if (out) std::memset(out, 0, size_t(count));
        return;
    }
    while (count > 0) {
        const int32_t ready = s.writePos - s.readPos;
        if (ready > 0) {
            const int32_t n = count < ready ? count : ready;
            if (out) {
                std::memcpy(out, s.history + s.readPos, size_t(n));
                out += n;
            }
            s.readPos += n;
            count -= n;
            continue;
        }
        if (s.finished) {
            if (out) std::memset(out, 0, size_t(count));
            return;
        }
        const int32_t want = count < kDecodeAhead ? count : kDecodeAhead;
        if (s.getBytes) DecodeAhead<ByteSource>(s, want);
        else DecodeAhead<CodeSource>(s, want);
    }
}

int16_t LZWExpandEnd(LZWData &s) { return s.errorCode; }

}  // namespace lzw
