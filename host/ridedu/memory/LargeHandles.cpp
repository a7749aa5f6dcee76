/*
 * Wraps the Memory Manager's handle calls so that a bad size, a nil handle or a failed allocation
 * raises a host failure, and builds the memory table from the pointer routines.
 */
#include "ridedu/memory/LargeHandles.h"

#include "ridedu/memory/Memory.h"
#include "ridedu/streams/Failure.h"

Handle NewLargeHandle(Size size)
{
    if (size < 0) Failure(paramErr, 0);
    Handle h = NewHandle(size);
    FailNIL(h);
    return h;
}

void FreeLargeHandle(Handle h)
{
    if (h) DisposeHandle(h);
}

void ResizeLargeHandle(Handle h, Size size)
{
    if (!h) Failure(nilHandleErr, 0);
    if (size < 0) Failure(paramErr, 0);
    SetHandleSize(h, size);
    FailOSErr(MemError());
}

const BNMemoryTable BNMemory = {NewPtr, BlockMove, DisposePtr, BlockZero};
