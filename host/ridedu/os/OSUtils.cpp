// The tick clock, the random number generator and the beep counter.
//
// The clock is either real (sixtieths of a second of the monotonic clock
// since the first time it was read in this process) or virtual (a counter
// that TickCount steps by a fixed amount per call, so that a scripted run
// sees the same times every time it runs).
#include "ridedu/os/OSUtils.h"
#include "ridedu/os/RandomSteps.h"
#include "ridedu/quickdraw/QuickDraw.h"

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ClockState {
    std::mutex lock;  // for the virtual clock; the real one needs none
    std::atomic<bool> isVirtual{false};
    uint32_t virtualNow = 0;
    uint32_t virtualStep = 1;
};

ClockState &Clock()
{
    static ClockState c;
    return c;
}

// The real clock's origin: the first time it was read in this process.
SteadyClock::time_point Origin()
{
    static const SteadyClock::time_point origin = SteadyClock::now();
    return origin;
}

// Whole ticks of the real clock since its origin. Modules read it once a
// row or so, from any thread: no lock.
int64_t RealTicks()
{
    const auto origin = Origin();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - origin).count();
    return us * 60 / 1000000;
}

// The random seed is the QuickDraw globals' randSeed; every read and write
// goes through here.
int32_t &RandSeed() { return qd.randSeed; }

std::atomic<int> &Beeps()
{
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

extern "C" {

uint32_t TickCount()
{
    ClockState &c = Clock();
    if (c.isVirtual.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(c.lock);
        if (c.isVirtual.load(std::memory_order_relaxed)) {
            const uint32_t now = c.virtualNow;
            c.virtualNow += c.virtualStep;
            return now;
        }
    }
    return uint32_t(RealTicks());  // wraps like the classic counter
}

// Waits until the clock has advanced by `ticks` (nothing for ticks <= 0) and
// stores the clock's value then in *finalTicks when that is not null. Under
// the virtual clock the wait is an advance of the counter and takes no time.
void Delay(int32_t ticks, uint32_t *finalTicks)
{
    ClockState &c = Clock();
    std::unique_lock<std::mutex> guard(c.lock);
    uint32_t now;
    if (c.isVirtual) {
        if (ticks > 0) c.virtualNow += uint32_t(ticks);
        now = c.virtualNow;
    } else {
        const int64_t target = RealTicks() + (ticks > 0 ? ticks : 0);
        // The first instant at which the tick count reaches the target.
        const auto wake = Origin() + std::chrono::microseconds((target * 1000000 + 59) / 60);
        int64_t reached;
        for (;;) {
            reached = RealTicks();
            if (reached >= target) break;
            guard.unlock();
            std::this_thread::sleep_until(wake);
            guard.lock();
        }
        now = uint32_t(reached);
    }
    if (finalTicks) *finalTicks = now;
}

// The minimal standard generator (RandomSteps.h): the seed brought into
// 1 .. 2^31 - 2, stepped once; the result is the low 16 bits of the new
// seed, -32768 given as 0.
int16_t Random()
{
    int32_t &seed = RandSeed();
    const uint32_t state = ridedu::random::Next(ridedu::random::State(seed));
    seed = int32_t(state);
    return ridedu::random::Value(state);
}

int32_t GetRandSeed() { return RandSeed(); }

void SetRandSeed(int32_t seed) { RandSeed() = seed; }

void SysBeep(int16_t) { Beeps().fetch_add(1); }

void DebugStr(ConstStr255Param debuggerMsg)
{
    if (!debuggerMsg) return;
    std::fwrite(debuggerMsg + 1, 1, debuggerMsg[0], stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // extern "C"

namespace ridedu::clock {

void UseVirtualClock(uint32_t start, uint32_t ticksPerCall)
{
    ClockState &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.isVirtual = true;
    c.virtualNow = start;
    c.virtualStep = ticksPerCall;
}

void UseRealClock()
{
    ClockState &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.isVirtual = false;
}

bool IsVirtual()
{
    ClockState &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.isVirtual;
}

void AdvanceVirtual(uint32_t ticks)
{
    ClockState &c = Clock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.virtualNow += ticks;
}

}  // namespace ridedu::clock

namespace ridedu::sound {

int BeepCount() { return Beeps().load(); }

}  // namespace ridedu::sound
