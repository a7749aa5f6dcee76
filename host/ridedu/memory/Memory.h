// Memory Manager: fixed blocks (pointers) and relocatable blocks (handles
// with master pointers, lock and purge state). MemError() reports the
// result of the last call.
#pragma once

#include "protocol/Types.h"

extern "C" {

Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
Size GetPtrSize(Ptr p);
void SetPtrSize(Ptr p, Size newSize);

Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
Handle TempNewHandle(Size byteCount, OSErr *resultCode);
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
OSErr HandToHand(Handle *theHandle);
OSErr PtrToHand(const void *srcPtr, Handle *dstHndl, Size size);
OSErr PtrAndHand(const void *ptr, Handle hand, Size size);

void HLock(Handle h);
void HLockHi(Handle h);
void HUnlock(Handle h);
void HPurge(Handle h);
void HNoPurge(Handle h);
void MoveHHi(Handle h);
// State byte: bit 7 locked, bit 6 purgeable, bit 5 resource.
int8_t HGetState(Handle h);
void HSetState(Handle h, int8_t flags);

OSErr MemError();
Size MaxBlock();
int32_t FreeMem();
Size TempMaxMem(Size *grow);
int32_t TempFreeMem();

void BlockMove(const void *srcPtr, void *destPtr, Size byteCount);
void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount);
void BlockZero(void *destPtr, Size byteCount);

}  // extern "C"

enum : int8_t {
    kHandleLockedBit = 7,
    kHandlePurgeableBit = 6,
    kHandleResourceBit = 5,
};
