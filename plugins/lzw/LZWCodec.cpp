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

inline uint32_t Link(uint32_t prefix, uint32_t last, uint32_t first) { return prefix | last << 12 | first << 20; }
inline uint32_t PrefixOf(uint32_t link) { return link & 0xFFF; }
inline uint8_t LastOf(uint32_t link) { return uint8_t(link >> 12); }
inline uint8_t FirstOf(uint32_t link) { return uint8_t(link >> 20); }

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
    s.pendingStart = s.pendingCount = 0;
    return true;
}

}  // namespace

OSErr AllocateLZW(LZWData &state, bool decoder)
{
    DeallocateLZW(state);
    std::memset(&state, 0, sizeof state);
    state.expanding = decoder ? 1 : 0;
    if (decoder) {
        // One block: links, lengths, spill buffer.
        Ptr block = NewPtrClear(kDecoderTableBytes);
        if (!block) {
            OSErr err = MemError();
            return err != noErr ? err : OSErr(resultNoMemory);
        }
        state.links = reinterpret_cast<uint32_t *>(block);
        state.lengths = reinterpret_cast<uint16_t *>(block + kTableEntries * 4);
        state.spill = reinterpret_cast<uint8_t *>(block + kTableEntries * 6);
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
    if (state.links) DisposePtr(reinterpret_cast<Ptr>(state.links));
    if (state.hashTable) DisposePtr(reinterpret_cast<Ptr>(state.hashTable));
    state.links = nullptr;
    state.lengths = nullptr;
    state.spill = nullptr;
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

OSErr LZWExpandStart(LZWData &s, int dataSize, int earlyChange, GetCodeProc getCode, void *refCon)
{
    if (!s.links || !getCode || !Configure(s, dataSize, earlyChange)) return paramErr;
    s.getCode = getCode;
    s.refCon = refCon;
    ResetCommon(s);
    // Roots are their own strings; entries from the clear code up are
    // written before they can be used.
    for (uint32_t r = 0; r < s.clearCode; ++r) {
        s.links[r] = Link(0, r & 0xFF, r & 0xFF);
        s.lengths[r] = 1;
    }
    return noErr;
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
    if (!s.links) {
        if (out) std::memset(out, 0, size_t(count));
        return;
    }
    uint32_t *const links = s.links;
    uint16_t *const lengths = s.lengths;
    while (count > 0) {
        if (s.pendingCount) {
            const int32_t n = count < s.pendingCount ? count : s.pendingCount;
            if (out) {
                std::memcpy(out, s.spill + s.pendingStart, size_t(n));
                out += n;
            }
            s.pendingStart = uint16_t(s.pendingStart + n);
            s.pendingCount = uint16_t(s.pendingCount - n);
            count -= n;
            continue;
        }
        if (s.finished) {
            if (out) std::memset(out, 0, size_t(count));
            return;
        }
        const uint32_t code = s.getCode(s.refCon, s.codeWidth) & 0xFFF;
        if (code == s.clearCode) {
            ResetCommon(s);
            continue;
        }
        if (code == s.endCode) {
            s.finished = 1;
            continue;
        }
        bool assigned = false;
        if (code >= s.nextCode) {
            // Only the entry about to be assigned may be named, and only when
            // a previous code gives its string.
            if (code > s.nextCode || s.prefixCode < 0) {
                s.errorCode = -1;
                s.finished = 1;
                continue;
            }
            const uint32_t prev = uint32_t(s.prefixCode);
            const uint8_t first = FirstOf(links[prev]);
            links[code] = Link(prev, first, first);
            lengths[code] = uint16_t(lengths[prev] + 1);
            ++s.nextCode;
            Widen(s, s.nextCode);
            assigned = true;
        }
        const int32_t length = lengths[code];
        const uint8_t first = FirstOf(links[code]);
        if (length <= count) {
            if (out) {
                uint8_t *p = out + length;
                uint32_t k = code;
                for (int32_t n = length; n > 0; --n) {
                    const uint32_t link = links[k];
                    *--p = LastOf(link);
                    k = PrefixOf(link);
                }
                out += length;
            }
            count -= length;
        } else {
            uint8_t *p = s.spill + length;
            uint32_t k = code;
            for (int32_t n = length; n > 0; --n) {
                const uint32_t link = links[k];
                *--p = LastOf(link);
                k = PrefixOf(link);
            }
            if (out) {
                std::memcpy(out, s.spill, size_t(count));
                out += count;
            }
            s.pendingStart = uint16_t(count);
            s.pendingCount = uint16_t(length - count);
            count = 0;
        }
        if (!assigned && s.prefixCode >= 0 && s.nextCode < kTableEntries) {
            const uint32_t prev = uint32_t(s.prefixCode);
            links[s.nextCode] = Link(prev, first, FirstOf(links[prev]));
            lengths[s.nextCode] = uint16_t(lengths[prev] + 1);
            ++s.nextCode;
            Widen(s, s.nextCode);
        }
        s.prefixCode = int16_t(code);
    }
}

int16_t LZWExpandEnd(LZWData &s) { return s.errorCode; }

}  // namespace lzw
