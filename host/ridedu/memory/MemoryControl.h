// Host-side controls of the Memory Manager: the debug mode that moves every
// unlocked handle on each allocation and poisons freed blocks, allocation
// failure injection, a byte budget, and accounting. Not for modules.
#pragma once

#include <cstdint>

#include "protocol/Types.h"

namespace ridedu::memory {

// Moving mode: every allocation moves all unlocked handles to new blocks
// and fills the old ones (and every freed block) with a poison byte.
void SetMovingMode(bool on);
bool MovingMode();
constexpr uint8_t kPoisonByte = 0xDB;

// The Nth allocation from now (1 = the next) fails; 0 turns this off.
void FailAllocationAfter(int64_t n);
// Total bytes the Memory Manager may hand out; negative = no budget.
void SetBudget(int64_t bytes);
int64_t Budget();
// Bytes in live blocks, pointers and handles together.
int64_t BytesInUse();
int64_t LiveBlocks();
// Reserve (or give back) budget for memory the host hands out by other
// routes, such as the buffer suite; false when the budget cannot take it.
bool ReserveBytes(int64_t bytes);
void ReleaseBytes(int64_t bytes);

// Resource Manager bookkeeping on a handle.
void SetResourceFlag(Handle h, bool isResource);
bool IsValidHandle(Handle h);
bool IsLocked(Handle h);

}  // namespace ridedu::memory
