// spinblur's entry driven directly: on a target taller than the host's
// documents may be (the band walk reaches row 32767 without wrapping), with
// allocations failing in start, with a user who stops, and with progress
// counted against the virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/FilterRecord.h"
#include "protocol/Results.h"
#include "protocol/Selectors.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/os/OSUtils.h"
#include "spinblurSettings.h"

extern "C" void SpinBlurEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace {

int gAbortAfter = -1;  // abortProc answers yes on this call (counting from 0)
int gAbortCalls = 0;
int gProgressCalls = 0;
Boolean Abort() { return gAbortAfter >= 0 && gAbortCalls++ >= gAbortAfter; }
void Progress(int32_t, int32_t) { ++gProgressCalls; }

// A w x h grey target with a row pattern, filtered band by band as a host
// would: all of it as input, each band's output in place.
struct Driver {
    Driver(int32_t width, int32_t height) : w(width), h(height), src(size_t(w) * size_t(h))
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) src[size_t(y * w + x)] = uint8_t((y * 7 + x * 50) & 255);
        dst = src;
        settings = NewHandle(sizeof(SpinBlurSettings));
        SpinBlurSettingsDefaults(*reinterpret_cast<SpinBlurSettings *>(*settings));
        r.parameterHandle = settings;
        r.planeCount = 1;
        r.targetRect = Rect{0, 0, int16_t(h), int16_t(w)};
        r.srcSampleRate = kFixed1;
        r.abortProc = Abort;
        r.progressProc = Progress;
        gAbortAfter = -1;
        gAbortCalls = gProgressCalls = 0;
    }
    ~Driver()
    {
        Call(filterSelectorFinish);
        DisposeHandle(settings);
        if (data) DisposePtr(reinterpret_cast<Ptr>(data));
    }
    int16_t Call(int16_t selector)
    {
        int16_t result = 0;
        SpinBlurEntry(selector, &r, &data, &result);
        return result;
    }
    // Continue until the module empties its rectangles; the first nonzero result.
    int16_t Walk()
    {
        int32_t expectedTop = 0;
        while (r.dstRect.bottom > r.dstRect.top) {
            EXPECT_EQ(r.dstRect.top, expectedTop);
            EXPECT_LE(r.dstRect.bottom, h);
            EXPECT_EQ(r.srcRect.bottom, h);
            r.srcPixels = src.data();
            r.srcRowStride = w;
            r.dstPixels = dst.data() + size_t(r.dstRect.top) * size_t(w);
            r.dstRowStride = w;
            if (const int16_t result = Call(filterSelectorContinue)) return result;
            expectedTop += 256;
            if (++calls > 1000) return -1;
        }
        return 0;
    }
    int32_t ChangedRows(int32_t from, int32_t to) const
    {
        int32_t changed = 0;
        for (int32_t y = from; y < to; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (dst[size_t(y * w + x)] != src[size_t(y * w + x)]) {
                    ++changed;
                    break;
                }
        return changed;
    }

    int32_t w, h;
    std::vector<uint8_t> src, dst;
    Handle settings = nullptr;
    FilterRecord r{};
    intptr_t data = 0;
    int calls = 0;
};

TEST(SpinBlurEntryTest, ATargetReachingRow32767BlursItsLastRows)
{
    ridedu::clock::UseVirtualClock(1000, 1);  // one tick a row
    Driver d(4, 32767);
    ASSERT_EQ(d.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(d.Call(filterSelectorStart), 0);
    ASSERT_EQ(d.Walk(), 0);
    EXPECT_EQ(d.calls, 128);  // 127 bands of 256 rows, then one of 255
    EXPECT_GT(d.ChangedRows(32767 - 255, 32767), 200);
    // Progress on a band's first row, then at most once every 60 ticks.
    EXPECT_EQ(gProgressCalls, 127 * 5 + 5);
    ridedu::clock::UseRealClock();
}

TEST(SpinBlurEntryTest, StartFreesWhatItHadWhenAnAllocationFails)
{
    for (int n = 1; n <= 5; ++n) {
        Driver d(40, 30);
        ASSERT_EQ(d.Call(filterSelectorPrepare), 0);
        const int64_t blocks = ridedu::memory::LiveBlocks();
        ridedu::memory::FailAllocationAfter(n);
        const int16_t result = d.Call(filterSelectorStart);
        ridedu::memory::FailAllocationAfter(0);
        if (n <= 4) {
            EXPECT_EQ(result, resultNoMemory) << "allocation " << n;
            EXPECT_EQ(ridedu::memory::LiveBlocks(), blocks) << "allocation " << n;
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ridedu::memory::LiveBlocks(), blocks + 4);
        }
        d.Call(filterSelectorFinish);
        EXPECT_EQ(ridedu::memory::LiveBlocks(), blocks);
    }
}

TEST(SpinBlurEntryTest, StoppingKeepsTheRowsAlreadyWritten)
{
    Driver d(30, 600);
    ASSERT_EQ(d.Call(filterSelectorPrepare), 0);
    ASSERT_EQ(d.Call(filterSelectorStart), 0);
    // Continue asks once, then each row: stop on the 301st row, in the second band.
    gAbortAfter = 1 + 256 + 1 + 44;
    EXPECT_EQ(d.Walk(), resultCancelled);
    EXPECT_EQ(d.calls, 1);
    EXPECT_GT(d.ChangedRows(0, 300), 250);
    EXPECT_EQ(d.ChangedRows(300, 600), 0);
}

}  // namespace
