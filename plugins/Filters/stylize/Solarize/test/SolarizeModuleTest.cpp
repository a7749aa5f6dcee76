// Solarize's requests on hand-made records (the host's driver makes no
// floating selections), and its walk over a target through the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SolarizeState.h"
#include "protocol/Entry.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"

extern "C" void SolarizeEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

struct Module {
    intptr_t data = 0;
    ~Module()
    {
        if (data) DisposePtr(reinterpret_cast<Ptr>(data));
    }
    int16_t Call(int16_t selector, FilterRecord &r)
    {
        int16_t result = -1;
        SolarizeEntry(selector, &r, &data, &result);
        return result;
    }
};

TEST(SolarizeRecordTest, StartAsksForTheFirstTileOfColourPlanesAndTheMaskOnlyWhenFloating)
{
    struct Case {
        int16_t mode;
        bool layer;  // transparency and a layer mask beside the colour planes
        bool floating;
        int16_t lastPlane;
    } cases[] = {
        {kModeRGBColor, true, false, 2}, {kModeRGBColor, false, true, 2}, {kModeCMYKColor, true, false, 3},
        {kModeGrayScale, true, true, 0},  {kModeLabColor, false, false, 2}, {kModeMultichannel, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.layer ? " layer" : "") << (c.floating ? " floating" : ""));
        FilterRecord r{};
        r.targetRect = Rect{10, 20, 610, 100};  // 600 x 80: tiles of 256 x 80
        r.colorMode = c.mode;
        r.planeCount = int16_t(c.lastPlane + 1 + (c.layer ? 2 : 0));
        if (c.layer) {
            r.srcLayerPlanes = r.dstLayerPlanes = int16_t(c.lastPlane + 1);
            r.srcAlphaPlanes = r.dstAlphaPlanes = 1;
            r.srcMaskPlanes = r.dstMaskPlanes = 1;
        }
        r.hasMask = 1;
        r.floating = c.floating;
        r.autoMasking = 1;
        r.srcSampleRate = 0x20000;
        r.srcRect = r.targetRect;
        Module m;
        ASSERT_EQ(m.Call(filterSelectorParameters, r), 0);
        ASSERT_EQ(m.Call(filterSelectorPrepare, r), 0);
        ASSERT_EQ(m.Call(filterSelectorStart, r), 0);
        EXPECT_TRUE(RectIsEmpty(r.srcRect));
        EXPECT_TRUE((r.dstRect == Rect{10, 20, 266, 100}));
        EXPECT_EQ(r.dstFirstPlane, 0);
        EXPECT_EQ(r.dstLastPlane, c.lastPlane);  // never the transparency or the layer mask
        EXPECT_EQ(r.autoMasking, 1);             // the host blends through the selection
        if (c.floating) {
            EXPECT_TRUE(r.maskArea == r.dstRect);
            EXPECT_EQ(r.maskSampleRate, r.srcSampleRate);
        } else {
            EXPECT_TRUE(RectIsEmpty(r.maskArea));
        }

        // The walk: three bands of one tile, solarizing what dstPixels holds.
        std::vector<Rect> tiles;
        uint8_t pixels[256 * 80 * 4];
        while (!RectIsEmpty(r.dstRect)) {
            ASSERT_LT(tiles.size(), 10u);
            tiles.push_back(r.dstRect);
            const int planes = c.lastPlane + 1;
            r.dstPixels = pixels;
            r.dstRowStride = 80 * planes;
            for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = uint8_t(i);
            ASSERT_EQ(m.Call(filterSelectorContinue, r), 0);
            const size_t used = size_t(RectHeight(tiles.back())) * 80 * size_t(planes);
            for (size_t i = 0; i < sizeof pixels; ++i) {
                const uint8_t v = uint8_t(i);
                ASSERT_EQ(pixels[i], i < used ? (v < 128 ? v : 255 - v) : v) << i;
            }
        }
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_TRUE((tiles[2] == Rect{522, 20, 610, 100}));
        EXPECT_TRUE(RectIsEmpty(r.srcRect) && RectIsEmpty(r.maskArea));
        ASSERT_EQ(m.Call(filterSelectorFinish, r), 0);
    }
}

// The formula gives each byte its table entry, at every length around the
// vector widths; a table that differs anywhere is not taken for the built one.
TEST(SolarizeRecordTest, FormulaMatchesTheTable)
{
    uint8_t table[256];
    BuildSolarizeTable(table);
    ASSERT_TRUE(IsSolarizeTable(table));
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 256, 257, 1000}) {
        std::vector<uint8_t> a(n), b(n);
        for (size_t i = 0; i < n; ++i) a[i] = b[i] = uint8_t(i * 7 + 3);
        SolarizeBytes(table, a.data(), n);
        SolarizeBytesByFormula(b.data(), n);
        EXPECT_EQ(a, b) << n;
    }
    for (int v : {0, 127, 128, 255}) {
        uint8_t changed[256];
        std::copy(table, table + 256, changed);
        changed[v] = uint8_t(changed[v] + 1);
        EXPECT_FALSE(IsSolarizeTable(changed)) << v;
    }
}

TEST(SolarizeRecordTest, AbortAndUnknownSelectors)
{
    FilterRecord r{};
    r.targetRect = Rect{0, 0, 10, 10};
    r.colorMode = kModeGrayScale;
    r.planeCount = 1;
    Module m;
    ASSERT_EQ(m.Call(filterSelectorStart, r), 0);
    const Rect first = r.dstRect;
    r.abortProc = [] { return Boolean(1); };
    EXPECT_EQ(m.Call(filterSelectorContinue, r), resultCancelled);
    EXPECT_TRUE(r.dstRect == first);  // the walk stays where it was
    for (int16_t selector : {int16_t(6), int16_t(-1)}) EXPECT_EQ(m.Call(selector, r), resultBadSelector);
}

}  // namespace
