#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "harness/PlaneShuffle.h"

namespace {

// Lengths below, at and around the vector width, each on buffers sized
// exactly (so the address sanitizer sees any read or write past them),
// against the byte-by-byte definition.
TEST(PlaneShuffleTest, MatchesTheDefinitionAtEveryLength)
{
    std::mt19937 rng(5);
    for (size_t n : {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 80, 100, 4097}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> a(n), b(n), c(n);
        for (size_t i = 0; i < n; ++i) a[i] = uint8_t(rng()), b[i] = uint8_t(rng()), c[i] = uint8_t(rng());
        std::vector<uint8_t> packed(3 * n), expected(3 * n);
        for (size_t i = 0; i < n; ++i) expected[3 * i] = a[i], expected[3 * i + 1] = b[i], expected[3 * i + 2] = c[i];
        lghost::Interleave3(a.data(), b.data(), c.data(), packed.data(), n);
        EXPECT_EQ(packed, expected);

        std::vector<uint8_t> ra(n), rb(n), rc(n);
        lghost::Deinterleave3(packed.data(), ra.data(), rb.data(), rc.data(), n);
        EXPECT_EQ(ra, a);
        EXPECT_EQ(rb, b);
        EXPECT_EQ(rc, c);

        // One plane at a time, from a buffer that ends at that plane's last byte.
        if (n == 0) continue;
        const std::vector<uint8_t> *want[3] = {&a, &b, &c};
        for (size_t k = 0; k < 3; ++k) {
            std::vector<uint8_t> upToLast(packed.begin(), packed.begin() + ptrdiff_t(3 * (n - 1) + k + 1));
            std::vector<uint8_t> one(n);
            lghost::ExtractOfThree(upToLast.data() + k, one.data(), n);
            EXPECT_EQ(one, *want[k]) << "plane " << k;
        }
    }
}

}  // namespace
