// The arithmetic of the generator behind Random (the minimal standard
// generator: seed = seed * 16807 mod 2^31 - 1), inline, for Random itself
// and for a module that draws millions of numbers in its own loops: it
// reads the seed once (GetRandSeed), steps a local state as Random would,
// and puts the state it ends with back (SetRandSeed). As every step is a
// multiplication by 16807, n steps are one multiplication by 16807^n mod
// 2^31 - 1, so parts of a long run can each start where the run would be.
#pragma once

#include <cstdint>

namespace ridedu::random {

constexpr uint32_t kModulus = 0x7FFFFFFF;  // 2^31 - 1, a prime
constexpr uint32_t kMultiplier = 16807;

// x mod 2^31 - 1 for any x below 2^62, without a division: 2^31 is 1
// modulo 2^31 - 1, so the high bits fold onto the low ones.
constexpr uint32_t Reduce(uint64_t x)
{
    x = (x & kModulus) + (x >> 31);
    x = (x & kModulus) + (x >> 31);
    return uint32_t(x >= kModulus ? x - kModulus : x);
}

// a * b mod 2^31 - 1 for a, b below 2^31.
constexpr uint32_t MulMod(uint32_t a, uint32_t b) { return Reduce(uint64_t(a) * b); }

// The state a seed stands for, as Random takes it before stepping: read as
// unsigned, reduced, and 0 (a fixed point of the step) taken as 1. Always
// in 1 .. 2^31 - 2; every later state is too.
constexpr uint32_t State(int32_t seed)
{
    const uint32_t s = Reduce(uint32_t(seed));
    return s == 0 ? 1 : s;
}

// One step: the state Random leaves, which is also the new seed.
constexpr uint32_t Next(uint32_t state) { return MulMod(state, kMultiplier); }

// What Random returns for the state it has just stepped to: the low 16
// bits, signed, with -32768 given as 0.
constexpr int16_t Value(uint32_t state)
{
    const int16_t v = int16_t(uint16_t(state));
    return v == INT16_MIN ? 0 : v;
}

// 16807^n mod 2^31 - 1, by squaring: the factor of n steps.
constexpr uint32_t StepFactor(uint64_t n)
{
    uint32_t result = 1, base = kMultiplier;
    for (; n != 0; n >>= 1) {
        if (n & 1) result = MulMod(result, base);
        base = MulMod(base, base);
    }
    return result;
}

// The state n steps after `state` (a state, not a raw seed: see State).
constexpr uint32_t Jump(uint32_t state, uint64_t n) { return MulMod(state, StepFactor(n)); }

}  // namespace ridedu::random
