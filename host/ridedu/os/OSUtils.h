// Clock, random numbers and small OS utilities.
#pragma once

#include "protocol/Types.h"

extern "C" {

// Ticks of 1/60 s since the host started (or the virtual clock's value).
uint32_t TickCount();
void Delay(int32_t ticks, uint32_t *finalTicks);
// Uniform in -32767..32767 (never -32768), from the QuickDraw random seed.
int16_t Random();
int32_t GetRandSeed();
void SetRandSeed(int32_t seed);
void SysBeep(int16_t duration);
// A debugging message (length-prefixed) on standard error, with a line
// feed; the program goes on.
void DebugStr(ConstStr255Param debuggerMsg);

}  // extern "C"

namespace ridedu::clock {
// The virtual clock: TickCount returns start, start + step, start + 2 step ...
// so that runs repeat exactly. Off by default (the real clock).
void UseVirtualClock(uint32_t start, uint32_t ticksPerCall = 1);
void UseRealClock();
bool IsVirtual();
// Advance the virtual clock (events and drag steps take time).
void AdvanceVirtual(uint32_t ticks);
}  // namespace ridedu::clock

namespace ridedu::sound {
// How many times SysBeep has been called in this process. The beep itself
// makes no output here; a window layer rings the display's bell.
int BeepCount();
}  // namespace ridedu::sound
