/*
 * Runs the parallel helpers under a thread count set through PLUGHOST_THREADS. SplitRange must cut
 * [0, count) into contiguous, non-empty parts. RunParts must run every part once, let all parts
 * finish before rethrowing part 2's error when parts 2 and 4 both throw, and accept jobs started
 * from inside a part.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "testsupport/ScopedEnv.h"
#include "utils/Parallel.h"

namespace {

using namespace ridedu::parallel;

struct ThreadsEnv : testsupport::ScopedEnv {
    explicit ThreadsEnv(const char *n) : ScopedEnv("PLUGHOST_THREADS", n) {}
};

TEST(ParallelTest, SplitRangeCoversTheRangeInAtMostThreadsParts)
{
    ThreadsEnv env("4");
    const struct {
        size_t count, grain, parts;
    } cases[] = {{0, 10, 0}, {5, 10, 1}, {19, 10, 1}, {20, 10, 2}, {35, 10, 3}, {1000, 10, 4}, {7, 0, 4}};
    for (const auto &c : cases) {
        const auto parts = SplitRange(c.count, c.grain);
        ASSERT_EQ(parts.size(), c.parts) << c.count << "/" << c.grain;
        // at walks the parts, so each must start where the previous one ended and the last must
        // end at count.
        size_t at = 0;
        for (const auto &p : parts) {
            EXPECT_EQ(p.first, at);
            EXPECT_GT(p.second, p.first);
            at = p.second;
        }
        EXPECT_EQ(at, c.count);
    }
    // A second override on top of the first; one thread gives one part however large the range.
    ThreadsEnv one("1");
    EXPECT_EQ(SplitRange(1000, 10).size(), 1u);
}

TEST(ParallelTest, EveryPartRunsOnceAndTheFirstErrorComesBack)
{
    ThreadsEnv env("4");
    for (size_t parts : {1, 2, 3, 4, 9}) {
        std::vector<std::atomic<int>> runs(parts);
        RunParts(parts, [&](size_t i) { ++runs[i]; });
        for (size_t i = 0; i < parts; ++i) EXPECT_EQ(runs[i], 1) << parts << " parts, part " << i;
    }
    std::atomic<int> ran{0};
    try {
        RunParts(5, [&](size_t i) {
            ++ran;
            if (i == 2 || i == 4) throw std::runtime_error("part " + std::to_string(i));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "part 2");
    }
    EXPECT_EQ(ran, 5);
    // The pool is usable again after a failed job, and a job started from
    // inside a part runs on that part's thread.
    std::atomic<int> inner{0};
    // 3 outer parts each start 4 inner parts, so 12 increments.
    RunParts(3, [&](size_t) { RunParts(4, [&](size_t) { ++inner; }); });
    EXPECT_EQ(inner, 12);
}

}  // namespace
