// Memory Manager. Pointers carry a small header in front of their bytes;
// handles are master-pointer slots that hold the address of their block.
// Every block is counted against an optional byte budget, allocations can
// be made to fail on purpose, and the moving mode relocates every unlocked
// handle on each allocation so that a stale pointer into one shows at once.
#include "ridedu/memory/Memory.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "protocol/Results.h"
#include "ridedu/memory/HugePages.h"
#include "ridedu/memory/MemoryControl.h"

namespace {

// These values mark live blocks and are checked only after a live-set lookup; freeing writes
// kDeadMagic over them.
constexpr uint32_t kPtrMagic = 0x50545221;     // live pointer block
constexpr uint32_t kHandleMagic = 0x484E4421;  // live master-pointer slot
constexpr uint32_t kDeadMagic = 0xDEADBEEF;

// The header is 16 bytes and 16-aligned, so the caller's bytes right after it keep that alignment;
// pad fills out the size.
struct alignas(16) PtrHeader {
    uint32_t magic;
    int32_t size;
    uint64_t pad;
};
static_assert(sizeof(PtrHeader) == 16);

// A handle is the address of `master`, the slot's first member.
struct MasterSlot {
    // master comes first, so a Handle is the slot's address and *h is the block. flags holds the
    // lock, purge and resource bits that HGetState returns.
    char *master;
    int32_t size;
    uint32_t magic;
    int8_t flags;
    MasterSlot *prev;
    MasterSlot *next;
};

struct State {
    // lastError is what MemError returns. failCountdown 0 means no injected failures, budget -1
    // means no limit, and inUse counts the bytes of live blocks plus ReserveBytes reservations.
    OSErr lastError = noErr;
    bool moving = false;
    int64_t failCountdown = 0;
    int64_t budget = -1;
    int64_t inUse = 0;
    int64_t liveBlocks = 0;
    MasterSlot *handles = nullptr;  // every live handle, for the moving mode
    // Live blocks, so that a freed or foreign pointer or handle is refused
    // without reading the memory it points to.
    std::unordered_set<const void *> liveHandles;
    std::unordered_set<const void *> livePtrs;
};

State &S()
{
    static State *s = new State();  // never destroyed: blocks may be freed at exit
    return *s;
}

bool SetErr(OSErr e)
{
    // Returns whether e is noErr, so a caller can set the error and test it in one step.
    S().lastError = e;
    return e == noErr;
}

// One allocation of `bytes` may go ahead: counts the failure injection and
// the budget. Does not touch the accounting itself.
bool MayAllocate(int64_t bytes)
{
    State &s = S();
    // A countdown of n makes the nth allocation after FailAllocationAfter(n) fail, and only that
    // one, e.g. with n 3 the third call fails and later calls pass.
    if (s.failCountdown > 0 && --s.failCountdown == 0) return false;
    // With a budget, the bytes in use plus this request must not exceed it, e.g. with budget 1000
    // and inUse 900, a request for 200 is refused.
    if (s.budget >= 0 && s.inUse + bytes > s.budget) return false;
    return true;
}

char *RawAlloc(size_t bytes, bool clear)
{
    // A zero-byte request still allocates one byte, so an empty handle or pointer gets a real,
    // non-null block.
    void *p = clear ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    ridedu::memory::AdviseHugePages(p, bytes);
    return static_cast<char *>(p);
}

void Poison(void *p, size_t bytes)
{
    // Memory is filled only in moving mode, so a stale pointer into a moved or freed block reads
    // the poison byte.
    if (S().moving && p) std::memset(p, ridedu::memory::kPoisonByte, bytes);
}

MasterSlot *SlotOf(Handle h)
{
    // Checks the live set before the slot is read, so a freed or foreign handle is refused without
    // touching its memory.
    if (!h || !S().liveHandles.count(h)) return nullptr;
    MasterSlot *slot = reinterpret_cast<MasterSlot *>(h);
    if (slot->magic != kHandleMagic) return nullptr;
    return slot;
}

PtrHeader *HeaderOf(Ptr p)
{
    if (!p || !S().livePtrs.count(p)) return nullptr;
    // The header sits directly in front of the caller's bytes.
    PtrHeader *hdr = reinterpret_cast<PtrHeader *>(p) - 1;
    if (hdr->magic != kPtrMagic) return nullptr;
    return hdr;
}

bool Locked(const MasterSlot *slot) { return (slot->flags >> kHandleLockedBit) & 1; }

// Moving mode: give every unlocked handle a fresh block and poison the old.
void MoveUnlockedHandles()
{
    State &s = S();
    if (!s.moving) return;
    for (MasterSlot *slot = s.handles; slot; slot = slot->next) {
        if (Locked(slot) || !slot->master) continue;
        char *fresh = RawAlloc(size_t(slot->size), false);
        // If the fresh allocation fails, that handle stays where it is; the old block is poisoned
        // before it is freed, and the counts do not change because the size is the same.
        if (!fresh) continue;
        std::memcpy(fresh, slot->master, size_t(slot->size));
        Poison(slot->master, size_t(slot->size));
        std::free(slot->master);
        slot->master = fresh;
    }
}

void Link(MasterSlot *slot)
{
    State &s = S();
    // The key is &slot->master, the same address that AllocHandle returns as the Handle.
    s.liveHandles.insert(&slot->master);
    slot->prev = nullptr;
    slot->next = s.handles;
    if (s.handles) s.handles->prev = slot;
    s.handles = slot;
}

void Unlink(MasterSlot *slot)
{
    State &s = S();
    s.liveHandles.erase(&slot->master);
    if (slot->prev)
        slot->prev->next = slot->next;
    else
        s.handles = slot->next;
    if (slot->next) slot->next->prev = slot->prev;
}

Ptr AllocPtr(Size byteCount, bool clear)
{
    if (byteCount < 0) {
        SetErr(paramErr);
        return nullptr;
    }
    // Order: size check, relocation in moving mode, budget and injected-failure check, then the
    // allocation; the budget counts byteCount but not the header.
    MoveUnlockedHandles();
    if (!MayAllocate(byteCount)) {
        SetErr(resultNoMemory);
        return nullptr;
    }
    char *raw = RawAlloc(sizeof(PtrHeader) + size_t(byteCount), clear);
    if (!raw) {
        SetErr(resultNoMemory);
        return nullptr;
    }
    PtrHeader *hdr = reinterpret_cast<PtrHeader *>(raw);
    hdr->magic = kPtrMagic;
    hdr->size = byteCount;
    hdr->pad = 0;
    S().inUse += byteCount;
    S().liveBlocks++;
    S().livePtrs.insert(raw + sizeof(PtrHeader));
    SetErr(noErr);
    return raw + sizeof(PtrHeader);
}

Handle AllocHandle(Size byteCount, bool clear)
{
    if (byteCount < 0) {
        SetErr(paramErr);
        return nullptr;
    }
    MoveUnlockedHandles();
    if (!MayAllocate(byteCount)) {
        SetErr(resultNoMemory);
        return nullptr;
    }
    MasterSlot *slot = static_cast<MasterSlot *>(std::calloc(1, sizeof(MasterSlot)));
    char *block = RawAlloc(size_t(byteCount), clear);
    // If either allocation fails, both are freed (free of null does nothing) and nothing is
    // counted.
    if (!slot || !block) {
        std::free(slot);
        std::free(block);
        SetErr(resultNoMemory);
        return nullptr;
    }
    slot->master = block;
    slot->size = byteCount;
    slot->magic = kHandleMagic;
    slot->flags = 0;
    Link(slot);
    S().inUse += byteCount;
    S().liveBlocks++;
    SetErr(noErr);
    return &slot->master;
}

} // namespace

extern "C" {

Ptr NewPtr(Size byteCount) { return AllocPtr(byteCount, false); }
Ptr NewPtrClear(Size byteCount) { return AllocPtr(byteCount, true); }

void DisposePtr(Ptr p)
{
    // Null is accepted with noErr; an unknown pointer gets memWZErr and is left alone.
    if (!p) {
        SetErr(noErr);
        return;
    }
    PtrHeader *hdr = HeaderOf(p);
    if (!hdr) {
        SetErr(memWZErr);
        return;
    }
    S().inUse -= hdr->size;
    S().liveBlocks--;
    S().livePtrs.erase(p);
    hdr->magic = kDeadMagic;
    Poison(p, size_t(hdr->size));
    std::free(hdr);
    SetErr(noErr);
}

Size GetPtrSize(Ptr p)
{
    PtrHeader *hdr = HeaderOf(p);
    if (!hdr) {
        SetErr(p ? memWZErr : nilHandleErr);
        return 0;
    }
    SetErr(noErr);
    return hdr->size;
}

void SetPtrSize(Ptr p, Size newSize)
{
    // A pointer block never moves, so it can only shrink in place.
    PtrHeader *hdr = HeaderOf(p);
    if (!hdr || newSize < 0) {
        SetErr(hdr ? paramErr : memWZErr);
        return;
    }
    // Growing is refused with resultNoMemory; shrinking only lowers the recorded size and the
    // count, and the allocation itself stays the same.
    if (newSize > hdr->size) {
        SetErr(resultNoMemory);
        return;
    }
    S().inUse -= hdr->size - newSize;
    hdr->size = newSize;
    SetErr(noErr);
}

Handle NewHandle(Size byteCount) { return AllocHandle(byteCount, false); }
Handle NewHandleClear(Size byteCount) { return AllocHandle(byteCount, true); }

Handle TempNewHandle(Size byteCount, OSErr *resultCode)
{
    Handle h = AllocHandle(byteCount, false);
    // Behaves like NewHandle and also copies lastError into *resultCode.
    if (resultCode) *resultCode = S().lastError;
    return h;
}

void DisposeHandle(Handle h)
{
    MasterSlot *slot = SlotOf(h);
    if (!slot) {
        SetErr(h ? memWZErr : nilHandleErr);
        return;
    }
    // The slot is unlinked first, so moving mode never walks into a freed slot.
    Unlink(slot);
    S().inUse -= slot->size;
    S().liveBlocks--;
    Poison(slot->master, size_t(slot->size));
    std::free(slot->master);
    slot->magic = kDeadMagic;
    slot->master = nullptr;
    std::free(slot);
    SetErr(noErr);
}

Size GetHandleSize(Handle h)
{
    MasterSlot *slot = SlotOf(h);
    if (!slot) {
        SetErr(h ? memWZErr : nilHandleErr);
        return 0;
    }
    SetErr(noErr);
    return slot->size;
}

void SetHandleSize(Handle h, Size newSize)
{
    MasterSlot *slot = SlotOf(h);
    if (!slot) {
        SetErr(h ? memWZErr : nilHandleErr);
        return;
    }
    if (newSize < 0) {
        SetErr(paramErr);
        return;
    }
    // Negative when shrinking; only growth is checked against the budget, e.g. going from 100 to
    // 150 bytes checks 50.
    int64_t growth = int64_t(newSize) - slot->size;
    if (growth > 0) {
        MoveUnlockedHandles();
        if (!MayAllocate(growth)) {
            SetErr(resultNoMemory);
            return;
        }
    }
    if (Locked(slot) && growth > 0) {
        // A locked block cannot move; growing it in place is all it may do,
        // and a fresh block would move it. Refuse, as a full heap would.
        SetErr(resultNoMemory);
        return;
    }
    // Every successful resize copies into a fresh block, so *h changes and any pointer taken from
    // *h before the call no longer points into the handle.
    char *fresh = RawAlloc(size_t(newSize), false);
    if (!fresh) {
        SetErr(resultNoMemory);
        return;
    }
    std::memcpy(fresh, slot->master, size_t(newSize < slot->size ? newSize : slot->size));
    Poison(slot->master, size_t(slot->size));
    std::free(slot->master);
    slot->master = fresh;
    // inUse goes down by the shrinkage when growth is negative.
    S().inUse += growth;
    slot->size = newSize;
    SetErr(noErr);
}

OSErr HandToHand(Handle *theHandle)
{
    // On success *theHandle is replaced by a new copy, and the original handle stays allocated for
    // the caller to dispose of.
    if (!theHandle) return SetErr(paramErr), paramErr;
    MasterSlot *slot = SlotOf(*theHandle);
    if (!slot) return SetErr(nilHandleErr), nilHandleErr;
    Handle copy = AllocHandle(slot->size, false);
    if (!copy) return S().lastError;
    std::memcpy(*copy, slot->master, size_t(slot->size));
    *theHandle = copy;
    return noErr;
}

OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, Size size)
{
    if (!dstHndl || size < 0) return SetErr(paramErr), paramErr;
    Handle h = AllocHandle(size, false);
    if (!h) return S().lastError;
    // With size 0 there is no copy, so srcPtr is not read.
    if (size) std::memcpy(*h, srcPtr, size_t(size));
    *dstHndl = h;
    return noErr;
}

OSErr PtrAndHand(const void *ptr, Handle hand, Size size)
{
    MasterSlot *slot = SlotOf(hand);
    if (!slot || size < 0) return SetErr(paramErr), paramErr;
    Size old = slot->size;
    // old is read before the resize; the copy goes through *hand afterwards because the block has
    // moved.
    SetHandleSize(hand, old + size);
    if (S().lastError != noErr) return S().lastError;
    if (size) std::memcpy(*hand + old, ptr, size_t(size));
    return noErr;
}

static void SetFlag(Handle h, int bit, bool on)
{
    MasterSlot *slot = SlotOf(h);
    if (!slot) {
        SetErr(h ? memWZErr : nilHandleErr);
        return;
    }
    if (on)
        slot->flags = int8_t(slot->flags | (1 << bit));
    else
        slot->flags = int8_t(slot->flags & ~(1 << bit));
    SetErr(noErr);
}

void HLock(Handle h) { SetFlag(h, kHandleLockedBit, true); }
// Locks the handle without moving it; MoveHHi below only checks that the handle is valid.
void HLockHi(Handle h) { SetFlag(h, kHandleLockedBit, true); }
void HUnlock(Handle h) { SetFlag(h, kHandleLockedBit, false); }
void HPurge(Handle h) { SetFlag(h, kHandlePurgeableBit, true); }
void HNoPurge(Handle h) { SetFlag(h, kHandlePurgeableBit, false); }
void MoveHHi(Handle h) { SetErr(SlotOf(h) ? noErr : nilHandleErr); }

int8_t HGetState(Handle h)
{
    MasterSlot *slot = SlotOf(h);
    if (!slot) {
        SetErr(h ? memWZErr : nilHandleErr);
        return 0;
    }
    SetErr(noErr);
    return slot->flags;
}

void HSetState(Handle h, int8_t flags)
{
    MasterSlot *slot = SlotOf(h);
    if (!slot) {
        SetErr(h ? memWZErr : nilHandleErr);
        return;
    }
    // Replaces every flag bit at once, including the lock bit that moving mode and SetHandleSize
    // test.
    slot->flags = flags;
    SetErr(noErr);
}

OSErr MemError() { return S().lastError; }

// Free memory as the budget sees it; without a budget, a generous constant
// that still fits the 32-bit counts the modules keep.
static int32_t Available()
{
    const int64_t kUnbudgeted = 0x40000000;  // 1 GiB
    State &s = S();
    // Over budget gives 0, e.g. budget 1000 with inUse 1200; the result is capped at the largest
    // int32.
    int64_t avail = s.budget < 0 ? kUnbudgeted : s.budget - s.inUse;
    if (avail < 0) avail = 0;
    if (avail > 0x7FFFFFFF) avail = 0x7FFFFFFF;
    return int32_t(avail);
}

// All four report the same figure, and TempMaxMem always reports no room to grow.
Size MaxBlock() { return Available(); }
int32_t FreeMem() { return Available(); }
int32_t TempFreeMem() { return Available(); }
Size TempMaxMem(Size *grow)
{
    if (grow) *grow = 0;
    return Available();
}

void BlockMove(const void *srcPtr, void *destPtr, Size byteCount)
{
    // memmove allows the ranges to overlap; a count of zero or less does nothing.
    if (byteCount > 0) std::memmove(destPtr, srcPtr, size_t(byteCount));
}
void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount) { BlockMove(srcPtr, destPtr, byteCount); }
void BlockZero(void *destPtr, Size byteCount)
{
    if (byteCount > 0) std::memset(destPtr, 0, size_t(byteCount));
}

} // extern "C"

namespace ridedu::memory {

void SetMovingMode(bool on) { S().moving = on; }
bool MovingMode() { return S().moving; }
// Zero or a negative number turns failure injection off.
void FailAllocationAfter(int64_t n) { S().failCountdown = n > 0 ? n : 0; }
void SetBudget(int64_t bytes) { S().budget = bytes; }
int64_t Budget() { return S().budget; }
int64_t BytesInUse() { return S().inUse; }
int64_t LiveBlocks() { return S().liveBlocks; }

bool ReserveBytes(int64_t bytes)
{
    // Counts bytes against the budget without any block and also uses up a countdown step; the
    // bytes stay in inUse, outside liveBlocks, until ReleaseBytes.
    if (!MayAllocate(bytes)) return false;
    S().inUse += bytes;
    return true;
}
void ReleaseBytes(int64_t bytes) { S().inUse -= bytes; }

void SetResourceFlag(Handle h, bool isResource) { SetFlag(h, kHandleResourceBit, isResource); }
bool IsValidHandle(Handle h) { return SlotOf(h) != nullptr; }
bool IsLocked(Handle h)
{
    MasterSlot *slot = SlotOf(h);
    return slot && Locked(slot);
}

} // namespace ridedu::memory
