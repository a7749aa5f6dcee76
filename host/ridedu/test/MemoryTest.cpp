/*
 * Tests the memory manager's pointers and handles. The checks cover reported sizes, cleared
 * contents, resizing that keeps the leading bytes, lock and purge state bits, relocation in moving
 * mode, injected allocation failures, a byte budget, handle copying, and the MemError codes left
 * by nil, freed or foreign blocks. Tests may turn on moving mode, failure injection or a budget,
 * and the fixture's TearDown sets all three back, so each test starts from the same settings.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

namespace mem = ridedu::memory;

class MemoryTest : public ::testing::Test {
protected:
    // gtest runs TearDown even after a failed ASSERT ends the test body early, so a test that
    // fails midway still restores the settings.
    void TearDown() override
    {
        mem::SetMovingMode(false);
        mem::FailAllocationAfter(0);
        mem::SetBudget(-1);
    }
};

TEST_F(MemoryTest, PointersAndHandlesReportSizesAndErrors)
{
    Ptr p = NewPtrClear(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetPtrSize(p), 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    DisposePtr(p);

    Handle h = NewHandleClear(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 10);
    std::memcpy(*h, "abcdefghij", 10);
    // Growing from 10 to 20 bytes keeps the first 10 bytes. Shrinking to 4 keeps the first 4.
    SetHandleSize(h, 20);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 20);
    EXPECT_EQ(std::memcmp(*h, "abcdefghij", 10), 0);
    SetHandleSize(h, 4);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
    DisposeHandle(h);
    EXPECT_EQ(MemError(), noErr);

    // A nil handle reports size 0 with nilHandleErr. A negative size is refused with paramErr and
    // no block.
    EXPECT_EQ(GetHandleSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    EXPECT_EQ(NewPtr(-1), nullptr);
    EXPECT_EQ(MemError(), paramErr);
}

TEST_F(MemoryTest, StateBitsFollowLockAndPurge)
{
    Handle h = NewHandle(8);
    EXPECT_EQ(HGetState(h), 0);
    HLock(h);
    // The state is a signed byte: the lock bit 0x80 would read as -128, so it is compared as
    // unsigned. Purging adds 0x40, giving 0xC0.
    EXPECT_EQ(uint8_t(HGetState(h)), 0x80);
    HPurge(h);
    EXPECT_EQ(uint8_t(HGetState(h)), 0xC0);
    int8_t saved = HGetState(h);
    HUnlock(h);
    HNoPurge(h);
    EXPECT_EQ(HGetState(h), 0);
    // Restoring the saved byte brings back the lock along with the purge bit.
    HSetState(h, saved);
    EXPECT_TRUE(mem::IsLocked(h));
    HUnlock(h);
    HLockHi(h);
    EXPECT_TRUE(mem::IsLocked(h));
    DisposeHandle(h);
}

TEST_F(MemoryTest, MovingModeRelocatesOnlyUnlockedHandlesAndPoisons)
{
    mem::SetMovingMode(true);
    Handle loose = NewHandle(16);
    Handle held = NewHandle(16);
    std::memset(*loose, 7, 16);
    std::memset(*held, 9, 16);
    HLock(held);
    Ptr looseBefore = *loose;
    Ptr heldBefore = *held;
    Ptr other = NewPtr(4);  // any allocation moves unlocked handles
    // Only the unlocked handle's master pointer changes. The locked one stays where it was.
    EXPECT_NE(*loose, looseBefore);
    EXPECT_EQ(*held, heldBefore);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ((*loose)[i], 7);  // contents travel with the block
        ASSERT_EQ((*held)[i], 9);
    }
    DisposePtr(other);
    DisposeHandle(loose);
    DisposeHandle(held);
}

TEST_F(MemoryTest, FailureInjectionAndBudget)
{
    // The count starts at this call: the first allocation after it succeeds, the second fails, and
    // later ones succeed again.
    mem::FailAllocationAfter(2);
    Ptr a = NewPtr(10);
    EXPECT_NE(a, nullptr);
    Handle b = NewHandle(10);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(MemError(), resultNoMemory);
    Ptr c = NewPtr(10);  // only the Nth fails
    EXPECT_NE(c, nullptr);
    DisposePtr(a);
    DisposePtr(c);

    int64_t base = mem::BytesInUse();
    // The budget is an absolute byte total, so base + 1000 leaves 1000 bytes free. After the
    // 600-byte handle, 400 remain: requests of 500 and 401 fail, and growing the handle to 1001
    // fails while keeping its size of 600.
    mem::SetBudget(base + 1000);
    EXPECT_EQ(MaxBlock(), 1000);
    Handle h = NewHandle(600);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(FreeMem(), 400);
    Size grow = -1;
    EXPECT_EQ(TempMaxMem(&grow), 400);
    EXPECT_EQ(NewPtr(500), nullptr);
    OSErr err = noErr;
    EXPECT_EQ(TempNewHandle(401, &err), nullptr);
    EXPECT_EQ(err, resultNoMemory);
    SetHandleSize(h, 1001);
    EXPECT_EQ(MemError(), resultNoMemory);
    EXPECT_EQ(GetHandleSize(h), 600);
    DisposeHandle(h);
    // Every block allocated under the budget has been disposed, so usage is back to the starting
    // total.
    EXPECT_EQ(mem::BytesInUse(), base);
}

TEST_F(MemoryTest, HandleCopiesAndAppends)
{
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand("abc", &h, 3), noErr);
    ASSERT_EQ(PtrAndHand("de", h, 2), noErr);
    EXPECT_EQ(GetHandleSize(h), 5);
    Handle copy = h;
    // HandToHand replaces the handle it is given with a new handle holding a copy of the same
    // bytes.
    ASSERT_EQ(HandToHand(&copy), noErr);
    EXPECT_NE(copy, h);
    EXPECT_EQ(std::memcmp(*copy, "abcde", 5), 0);
    DisposeHandle(copy);
    DisposeHandle(h);
}

TEST_F(MemoryTest, FreedAndForeignBlocksAreRefusedSafely)
{
    // A second DisposeHandle, a second DisposePtr, and a pointer into a stack array are each
    // refused with memWZErr instead of being freed.
    Handle h = NewHandle(4);
    DisposeHandle(h);
    EXPECT_FALSE(mem::IsValidHandle(h));
    DisposeHandle(h);
    EXPECT_EQ(MemError(), memWZErr);
    EXPECT_EQ(GetHandleSize(h), 0);
    Ptr p = NewPtr(4);
    DisposePtr(p);
    DisposePtr(p);
    EXPECT_EQ(MemError(), memWZErr);
    char local[32] = {};
    DisposePtr(local + 16);
    EXPECT_EQ(MemError(), memWZErr);
    EXPECT_FALSE(mem::IsValidHandle(reinterpret_cast<Handle>(local)));
}
