#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ridedu/os/OSUtils.h"
#include "ridedu/os/RandomSteps.h"

namespace clk = ridedu::clock;

namespace {

constexpr uint64_t kModulus = 0x7FFFFFFF;

uint64_t PowMod(uint64_t base, uint64_t exp)
{
    uint64_t r = 1;
    for (base %= kModulus; exp != 0; exp >>= 1) {
        if (exp & 1) r = r * base % kModulus;
        base = base * base % kModulus;
    }
    return r;
}

class OSUtilsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        clk::UseRealClock();
        SetRandSeed(1);
    }
};

}  // namespace

// The minimal standard sequence from seed 1: seeds 16807, 16807^2, ... mod
// 2^31 - 1, each giving its low 16 bits as a signed value.
TEST_F(OSUtilsTest, RandomFollowsTheMinimalStandardSequence)
{
    SetRandSeed(1);
    struct Step {
        int32_t seed;
        int16_t value;
    };
    const Step steps[] = {
        {16807, 16807},       {282475249, 15089},  {1622650073, -21287}, {984943658, 3114},
        {1144108930, -18558}, {470211272, -9528},  {101027544, -28968},  {1457850878, 2558},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(Random(), s.value);
        EXPECT_EQ(GetRandSeed(), s.seed);
    }
    // The generator's published check value: seed 1043618065 after 10000 steps.
    SetRandSeed(1);
    for (int i = 0; i < 10000; ++i) Random();
    EXPECT_EQ(GetRandSeed(), 1043618065);
}

// Any seed at all steps as the definition by division does: the ends of
// each range the reduction folds, and seeds spread over all 2^32.
TEST_F(OSUtilsTest, RandomStepsAsTheDivisionWouldFromAnySeed)
{
    std::vector<uint32_t> seeds = {1, 2, 0x7FFFFFFE, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                                   0x7FFFFFFFu * 2 - 1};
    for (uint64_t s = 3; s < (uint64_t(1) << 32); s += 4093 * 977) seeds.push_back(uint32_t(s));
    for (uint32_t seed : seeds) {
        uint64_t s = seed % kModulus;
        if (s == 0) s = 1;
        s = s * 16807 % kModulus;
        SetRandSeed(int32_t(seed));
        const int16_t low = int16_t(uint16_t(s & 0xFFFF));
        EXPECT_EQ(Random(), low == INT16_MIN ? 0 : low) << seed;
        ASSERT_EQ(uint32_t(GetRandSeed()), uint32_t(s)) << seed;
    }
}

// A jump of n steps lands where n calls to Random do, from any seed (the
// seed read as Random reads it); past what can be counted out, it is
// 16807^n by the division, and the generator's period, 2^31 - 2, brings
// it back to where it started.
TEST_F(OSUtilsTest, AJumpOfNStepsIsNCallsToRandom)
{
    namespace rnd = ridedu::random;
    const int32_t seeds[] = {1, 42, 0, -5, 0x7FFFFFFE, int32_t(0xFFFFFFFFu)};
    const uint64_t counted[] = {0, 1, 2, 3, 4096, 4096 * 7 + 5, 1 << 20};
    for (int32_t seed : seeds) {
        const uint32_t state = rnd::State(seed);
        for (uint64_t n : counted) {
            SetRandSeed(seed);
            for (uint64_t i = 0; i < n; ++i) Random();
            // No draw leaves the seed as it was, unreduced.
            const uint32_t want = n == 0 ? state : uint32_t(GetRandSeed());
            EXPECT_EQ(rnd::Jump(state, n), want) << seed << ", " << n;
        }
        const uint64_t huge[] = {kModulus - 2, kModulus - 1, kModulus, uint64_t(1) << 40, ~uint64_t(0)};
        for (uint64_t n : huge)
            EXPECT_EQ(rnd::Jump(state, n), uint32_t(state * PowMod(16807, n) % kModulus)) << seed << ", " << n;
        EXPECT_EQ(rnd::Jump(state, kModulus - 1), state) << seed;
        EXPECT_EQ(rnd::Jump(rnd::Jump(state, 123456789), uint64_t(1) << 33), rnd::Jump(state, 123456789 + (uint64_t(1) << 33)));
    }
}

TEST_F(OSUtilsTest, RandomHandlesDegenerateSeedsAndNeverGivesMinus32768)
{
    // 0 and 2^31 - 1 would stay at 0 forever: they step as 1 does.
    for (int32_t seed : {0, 0x7FFFFFFF, -2}) {
        SetRandSeed(seed);
        EXPECT_EQ(Random(), 16807) << seed;
        EXPECT_EQ(GetRandSeed(), 16807) << seed;
    }
    // A negative seed is read as unsigned: 0xFFFFFFFB is 2^31 - 4, i.e. -3,
    // and -3 * 16807 mod (2^31 - 1) = 0x7FFF3B0A.
    SetRandSeed(-5);
    EXPECT_EQ(Random(), 0x3B0A);
    EXPECT_EQ(GetRandSeed(), 0x7FFF3B0A);

    // The seed whose successor is 0x8000 gives 0 instead of -32768.
    SetRandSeed(int32_t(0x8000 * PowMod(16807, kModulus - 2) % kModulus));
    EXPECT_EQ(Random(), 0);
    EXPECT_EQ(GetRandSeed(), 0x8000);

    // Over a long run: in range, never -32768, evenly spread, mean near 0.
    SetRandSeed(42);
    constexpr int kDraws = 1 << 20;
    constexpr int kBins = 16;
    int bins[kBins] = {};
    int64_t sum = 0;
    for (int i = 0; i < kDraws; ++i) {
        const int16_t r = Random();
        ASSERT_NE(r, -32768);
        sum += r;
        ++bins[(int32_t(r) + 32768) * kBins / 65536];
    }
    for (int b = 0; b < kBins; ++b) {
        EXPECT_GT(bins[b], kDraws / kBins * 97 / 100) << b;
        EXPECT_LT(bins[b], kDraws / kBins * 103 / 100) << b;
    }
    EXPECT_LT(std::abs(double(sum) / kDraws), 150.0);
}

TEST_F(OSUtilsTest, VirtualClockStepsPerCallAndDelayAdvancesIt)
{
    clk::UseVirtualClock(100, 3);
    EXPECT_TRUE(clk::IsVirtual());
    EXPECT_EQ(TickCount(), 100u);
    EXPECT_EQ(TickCount(), 103u);
    EXPECT_EQ(TickCount(), 106u);
    clk::AdvanceVirtual(10);
    EXPECT_EQ(TickCount(), 119u);

    // Delay takes no time: it moves the counter by its ticks and reports
    // the value then, without a step of its own.
    const auto before = std::chrono::steady_clock::now();
    uint32_t finalTicks = 0;
    Delay(600, &finalTicks);
    EXPECT_EQ(finalTicks, 722u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(TickCount(), 722u);
    Delay(-4, &finalTicks);
    EXPECT_EQ(finalTicks, 725u);
    Delay(5, nullptr);
    EXPECT_EQ(TickCount(), 730u);

    // The counter wraps like a 32-bit tick count.
    clk::UseVirtualClock(0xFFFFFFFEu, 2);
    EXPECT_EQ(TickCount(), 0xFFFFFFFEu);
    EXPECT_EQ(TickCount(), 0u);

    clk::UseRealClock();
    EXPECT_FALSE(clk::IsVirtual());
}

TEST_F(OSUtilsTest, RealClockCountsSixtiethsAndDelayWaitsForThem)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const uint32_t start = TickCount();
    uint32_t finalTicks = 0;
    Delay(3, &finalTicks);
    const auto waited = std::chrono::steady_clock::now() - wallStart;
    EXPECT_GE(finalTicks - start, 3u);
    EXPECT_GE(TickCount(), finalTicks);
    // Three ticks are 50 ms; the start may have been late in its tick.
    EXPECT_GE(waited, std::chrono::milliseconds(33));
}

TEST_F(OSUtilsTest, SysBeepIsCountedSilently)
{
    const int before = ridedu::sound::BeepCount();
    SysBeep(1);
    SysBeep(30);
    EXPECT_EQ(ridedu::sound::BeepCount(), before + 2);
}
