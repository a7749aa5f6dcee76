// spinblur's entry driven directly, on a target taller than the host's
// documents may be: the band walk reaches row 32767 without wrapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/FilterRecord.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "spinblurSettings.h"

extern "C" void SpinBlurEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

TEST(SpinBlurEntryTest, ATargetReachingRow32767BlursItsLastRows)
{
    const int32_t w = 4, h = 32767;
    std::vector<uint8_t> src(size_t(w * h)), dst(src.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) src[size_t(y * w + x)] = uint8_t((y * 7 + x * 50) & 255);
    dst = src;

    Handle settings = NewHandle(sizeof(SpinBlurSettings));
    SpinBlurSettingsDefaults(*reinterpret_cast<SpinBlurSettings *>(*settings));
    FilterRecord r{};
    r.parameterHandle = settings;
    r.planeCount = 1;
    r.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
    r.srcSampleRate = kFixed1;
    intptr_t data = 0;
    int16_t result = 0;
    SpinBlurEntry(filterSelectorPrepare, &r, &data, &result);
    ASSERT_EQ(result, 0);
    SpinBlurEntry(filterSelectorStart, &r, &data, &result);
    ASSERT_EQ(result, 0);
    int calls = 0;
    int32_t expectedTop = 0;
    while (r.dstRect.bottom > r.dstRect.top) {
        ASSERT_EQ(r.dstRect.top, expectedTop);
        ASSERT_LE(r.dstRect.bottom, h);
        ASSERT_EQ(r.srcRect.bottom, h);
        r.srcPixels = src.data();
        r.srcRowStride = w;
        r.dstPixels = dst.data() + size_t(r.dstRect.top) * size_t(w);
        r.dstRowStride = w;
        SpinBlurEntry(filterSelectorContinue, &r, &data, &result);
        ASSERT_EQ(result, 0);
        expectedTop += 256;
        ASSERT_LT(++calls, 200);
    }
    SpinBlurEntry(filterSelectorFinish, &r, &data, &result);
    EXPECT_EQ(calls, 128);  // 127 bands of 256 rows, then one of 255
    int changed = 0;
    for (int32_t y = h - 255; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) changed += dst[size_t(y * w + x)] != src[size_t(y * w + x)];
    EXPECT_GT(changed, 255 * w / 2);
    DisposeHandle(settings);
    DisposePtr(reinterpret_cast<Ptr>(data));
}

}  // namespace
