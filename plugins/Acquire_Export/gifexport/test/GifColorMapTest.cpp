// Colour mapping: the inverse table against a brute-force search, the
// diffusion arithmetic, mid-grey on black and white, transparent pixels in
// a row, and the nearest-colour search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "GifColorMap.h"

using namespace gifx;

namespace {

// Builds a table from the given list; entries past the list stay black.
RGBLookUpTable Table(const std::vector<std::array<int, 3>> &colours)
{
    RGBLookUpTable t{};
    for (size_t i = 0; i < colours.size(); ++i) {
        t.red[i] = uint8_t(colours[i][0]);
        t.green[i] = uint8_t(colours[i][1]);
        t.blue[i] = uint8_t(colours[i][2]);
    }
    return t;
}

// A bin packs the top 5 bits of each channel as r<<10 | g<<5 | b. The distance is the city-block
// distance to the entry's 5-bit colour; for example, bin 0 against white is 93.
int BinDistance(int bin, const RGBLookUpTable &t, int i)
{
    const int r = bin >> 10, g = (bin >> 5) & 31, b = bin & 31;
    return std::abs(r - (t.red[i] >> 3)) + std::abs(g - (t.green[i] >> 3)) + std::abs(b - (t.blue[i] >> 3));
}

// Only the distance is compared with the brute-force search, because equally near entries may tie.
// The chosen entry must also be below the count and never the excluded one.
TEST(GifColorMap, InverseTableMatchesBruteForceNearestBin)
{
    struct Case {
        const char *name;
        int count;
        int excluded;
        uint32_t seed;
    };
    const Case cases[] = {{"two entries", 2, -1, 1}, {"sixteen", 16, -1, 2}, {"full", 256, -1, 3},
                          {"transparent entry left out", 17, 16, 4}, {"first entry left out", 40, 0, 5}};
    std::vector<uint8_t> inverse(kInverseBins), distances(kInverseBins);
    for (const Case &c : cases) {
        std::mt19937 rng(c.seed);
        RGBLookUpTable t{};
        for (int i = 0; i < c.count; ++i) {
            t.red[i] = uint8_t(rng());
            t.green[i] = uint8_t(rng());
            t.blue[i] = uint8_t(rng());
        }
        BuildInverse(t, inverse.data(), distances.data(), c.count, c.excluded);
        for (int bin = 0; bin < kInverseBins; ++bin) {
            // 1000 is above the largest possible distance, 93.
            int best = 1000;
            for (int i = 0; i < c.count; ++i)
                if (i != c.excluded) best = std::min(best, BinDistance(bin, t, i));
            const int got = inverse[size_t(bin)];
            ASSERT_NE(got, c.excluded) << c.name << " bin " << bin;
            ASSERT_LT(got, c.count) << c.name << " bin " << bin;
            ASSERT_EQ(BinDistance(bin, t, got), best) << c.name << " bin " << bin;
        }
    }
}

TEST(GifColorMap, EntriesSharingABinGiveTheLowerEntry)
{
    const RGBLookUpTable t = Table({{255, 255, 255}, {100, 100, 100}, {101, 102, 103}, {0, 0, 0}});
    std::vector<uint8_t> inverse(kInverseBins), distances(kInverseBins);
    BuildInverse(t, inverse.data(), distances.data(), 4);
    // Entries 1 and 2 both fall in bin (12, 12, 12).
    EXPECT_EQ(inverse[size_t(BinOf(100, 100, 100))], 1);
    // Padding entries (black, past the count) do not claim the black bin.
    const RGBLookUpTable w = Table({{255, 255, 255}, {128, 0, 0}});
    BuildInverse(w, inverse.data(), distances.data(), 2);
    // Bin 0 is black: entry 1 is 16 away and white is 93 away, and no padding entry is chosen.
    EXPECT_EQ(inverse[0], 1);
}

TEST(GifColorMap, DiffusionArithmetic)
{
    struct Case {
        int error, q, h;
    };
    // For example, an error of 7 puts 1 behind and 3 both below and ahead. Negative errors are not
    // split evenly: -5 gives -2 to each of the three.
    for (const Case c : {Case{-5, -2, -2}, Case{7, 1, 3}, Case{0, 0, 0}, Case{-1, -1, 0}, Case{255, 63, 96}}) {
        int16_t behind = 0, below = 0, ahead = 0;
        DiffuseOut(c.error, behind, below, ahead);
        EXPECT_EQ(behind, c.q) << c.error;
        EXPECT_EQ(below, c.h) << c.error;
        EXPECT_EQ(ahead, c.h) << c.error;
    }
    EXPECT_EQ(DiffuseIn(250, 20), 255);  // clamped, not 265
    EXPECT_EQ(DiffuseIn(5, -40), 0);
    EXPECT_EQ(DiffuseIn(100, 5), 104);   // 5 - floor(5 / 4)
    EXPECT_EQ(DiffuseIn(100, -5), 97);   // -5 - floor(-5 / 4)
    EXPECT_EQ(BlendTowardMatte(255, 0, 128), 128);
    EXPECT_EQ(BlendTowardMatte(0, 192, 255), 0);
}

TEST(GifColorMap, MidGreyOnBlackAndWhiteDiffusesToAboutHalf)
{
    const RGBLookUpTable t = Table({{255, 255, 255}, {0, 0, 0}});
    std::vector<uint8_t> inverse(kInverseBins), distances(kInverseBins);
    BuildInverse(t, inverse.data(), distances.data(), 2);
    constexpr int W = 64, H = 64;
    // dst starts at 7, so ASSERT_LE(v, 1) also catches any pixel the two calls did not write.
    std::vector<uint8_t> src(W * H * 3, 128), dst(W * H, 7);
    std::vector<int16_t> diffusion(size_t(DiffusionBufferBytes(W)) / 2, 0);
    // In two bands, as the band walk hands them over.
    DiffuseColorNoTransparency(src.data(), dst.data(), 23, W, 0, W * 3, W, t, inverse.data(), diffusion.data());
    DiffuseColorNoTransparency(src.data() + 23 * W * 3, dst.data() + 23 * W, H - 23, W, 23, W * 3, W, t,
                               inverse.data(), diffusion.data());
    int white = 0;
    for (uint8_t v : dst) {
        ASSERT_LE(v, 1);
        white += v == 0;
    }
    EXPECT_NEAR(double(white) / (W * H), 0.5, 0.05);
    // Neither colour forms long runs: the pattern is a dither, not bands.
    int longest = 0, run = 0;
    // Runs are counted in row-major order, so they can cross row ends.
    for (int i = 1; i < W * H; ++i) longest = std::max(longest, run = dst[size_t(i)] == dst[size_t(i) - 1] ? run + 1 : 0);
    EXPECT_LT(longest, 8);
}

TEST(GifColorMap, FullyTransparentPixelPassesNoError)
{
    const RGBLookUpTable t = Table({{255, 255, 255}, {0, 0, 0}, {192, 192, 192}});
    std::vector<uint8_t> inverse(kInverseBins), distances(kInverseBins);
    BuildInverse(t, inverse.data(), distances.data(), 3, 2);
    // Row 0 runs left to right: the pixel after the transparent one starts
    // with no error, exactly as the first pixel of a row does.
    const std::vector<uint8_t> row = {200, 200, 200, 255, 90, 90, 90, 0, 120, 120, 120, 255, 120, 120, 120, 255};
    const std::vector<uint8_t> alone = {120, 120, 120, 255, 120, 120, 120, 255};
    std::vector<uint8_t> out(4), ref(2);
    std::vector<int16_t> d1(size_t(DiffusionBufferBytes(4)) / 2), d2(size_t(DiffusionBufferBytes(2)) / 2);
    const RGBtuple matte{0, 192, 192, 192};
    // The pixels are RGBA, four to a row, and the second pixel has alpha 0. Index 2 is left out of
    // the inverse table, so only the transparent pixel can get it.
    DiffuseColorWithTransparency(row.data(), out.data(), 1, 4, 0, 16, 4, t, inverse.data(), d1.data(), matte, 2);
    DiffuseColorWithTransparency(alone.data(), ref.data(), 1, 2, 0, 8, 2, t, inverse.data(), d2.data(), matte, 2);
    EXPECT_EQ(out[1], 2);
    EXPECT_NE(out[0], 2);
    EXPECT_EQ(out[2], ref[0]);
    EXPECT_EQ(out[3], ref[1]);
}

TEST(GifColorMap, NearestColourSearch)
{
    const RGBLookUpTable t = Table({{10, 10, 10}, {200, 0, 0}, {200, 0, 0}, {2, 2, 2}});
    // For example, (190, 5, 5) is 20 from entries 1 and 2 and much further from the others.
    EXPECT_EQ(FindMatchingIndex(t, RGBtuple{0, 200, 0, 0}), 1);   // equal colours: the lower entry
    EXPECT_EQ(FindMatchingIndex(t, RGBtuple{0, 190, 5, 5}), 1);
    // The third argument leaves that entry out of the search.
    EXPECT_EQ(FindMatchingIndex(t, RGBtuple{0, 200, 0, 0}, 1), 2);
    EXPECT_EQ(FindMatchingIndex(t, RGBtuple{0, 1, 1, 1}), 3);
    // Entries past the count are black and take part.
    EXPECT_EQ(FindMatchingIndex(t, RGBtuple{0, 0, 0, 0}), 4);
    // With entry 3 left out, (1, 1, 1) goes to the black padding entry 4, which is nearer than
    // (10, 10, 10).
    EXPECT_EQ(FindMatchingIndex(t, RGBtuple{0, 1, 1, 1}, 3), 4);
}

TEST(GifColorMap, ExactMapGivesEachColourItsOwnEntry)
{
    // Colours that share a 5-bit bin still keep their own entries.
    const RGBLookUpTable t = Table({{255, 255, 255}, {10, 10, 10}, {12, 12, 12}, {13, 9, 11}, {0, 0, 0}});
    std::vector<uint8_t> inverse(kInverseBins), distances(kInverseBins);
    BuildInverse(t, inverse.data(), distances.data(), 5);
    ExactMap map;
    map.Build(t, 5, -1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(map.Lookup(t.red[i], t.green[i], t.blue[i], inverse.data()), i);
    // A colour not in the map falls back to the inverse table's entry for its bin.
    EXPECT_EQ(map.Lookup(11, 11, 11, inverse.data()), inverse[size_t(BinOf(11, 11, 11))]);
}

}  // namespace
