/*
 * Checks the host's buffer and handle suites against the memory layer. Buffers draw on the same
 * byte budget as NewPtr, strip buffers shrink to the rows that fit, and the handle procs work on
 * plain Memory Manager handles.
 */
#include <gtest/gtest.h>

#include "harness/HostSuites.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "utils/HostServices.h"

namespace {

TEST(HostSuitesTest, BuffersCountAgainstTheBudget)
{
    const BufferProcs *procs = lghost::HostBufferSuite();
    ASSERT_TRUE(WarnHostBufferProcsAvailable(procs));
    // The budget leaves 10000 bytes above current use. After the 6000-byte buffer, 4000 remain,
    // which is too few for another 6000 or for NewPtr(5000).
    ridedu::memory::SetBudget(ridedu::memory::BytesInUse() + 10000);
    BufferID a = nullptr, b = nullptr;
    ASSERT_EQ(HostAllocateBuffer(procs, 6000, &a), noErr);
    Ptr p = HostLockBuffer(procs, a, 0);
    ASSERT_NE(p, nullptr);
    p[5999] = 1;
    EXPECT_EQ(HostAllocateBuffer(procs, 6000, &b), resultNoMemory);
    EXPECT_EQ(NewPtr(5000), nullptr);  // the Memory Manager sees the same budget
    EXPECT_EQ(HostBufferSpace(procs), 4000);

    // A strip buffer takes what fits, in whole steps of rows.
    int16_t rows = 0;
    // With 4000 free bytes at 100 bytes a row, 40 rows fit, and 40 is a whole multiple of 8.
    ASSERT_EQ(HostAllocateStripBuffer(procs, 100, 1, 500, 8, &rows, &b), noErr);
    EXPECT_EQ(rows, 40);
    HostFreeBuffer(procs, b);
    EXPECT_EQ(HostAllocateStripBuffer(procs, 5000, 1, 10, 1, &rows, &b), resultNoMemory);
    HostUnlockBuffer(procs, a);
    HostFreeBuffer(procs, a);
    EXPECT_EQ(lghost::LiveHostBuffers(), 0);
    // Undoes the budget set above so later tests do not inherit it.
    ridedu::memory::SetBudget(-1);
}

TEST(HostSuitesTest, HandleSuiteWorksOnMemoryManagerHandles)
{
    const HandleProcs *procs = lghost::HostHandleSuite();
    ASSERT_TRUE(WarnHostHandleProcsAvailable(procs));
    Handle h = procs->newProc(12);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HostGetHandleSize(procs, h), 12);
    EXPECT_EQ(procs->setSizeProc(h, 40), noErr);
    EXPECT_EQ(GetHandleSize(h), 40);
    HostDisposeHandle(procs, h);
}

}  // namespace
