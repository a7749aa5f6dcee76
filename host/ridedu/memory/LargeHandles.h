// Large handles and the memory routines table, as the host's libraries use
// them: Memory Manager handles whose allocation failures raise a host
// failure (ridedu/streams/Failure.h) instead of returning nil.
#pragma once

#include "protocol/Types.h"

// A new handle of `size` bytes (contents undefined); raises -108 when the
// memory is not there.
Handle NewLargeHandle(Size size);
// Disposes of the handle; nil is allowed.
void FreeLargeHandle(Handle h);
// Grows or shrinks the handle, keeping its first bytes; raises the Memory
// Manager's error (a locked handle cannot grow).
void ResizeLargeHandle(Handle h, Size size);

// The host's memory routines, in this order: allocate a fixed block (nil
// when there is no memory), copy memory (source, destination, count; the
// ranges may overlap), free a block, clear memory.
struct BNMemoryTable {
    Ptr (*allocate)(Size size);
    void (*copy)(const void *source, void *destination, Size count);
    void (*free)(Ptr p);
    void (*clear)(void *destination, Size count);
};

extern const BNMemoryTable BNMemory;
