/*
 * Checks that each availability check reports a missing table or function through the message sink
 * and returns 0, and that a present service passes with 1 and no message. It also checks that
 * buffer calls without a table fail. A collecting sink replaces the old one until the end.
 */
#include <gtest/gtest.h>

#include "ridedu/windows/UserMessages.h"
#include "utils/HostServices.h"

namespace {

TEST(HostServicesTest, MissingServicesAreReportedToTheUser)
{
    std::vector<std::string> told;
    auto old = ridedu::ui::SetMessageSink([&](const std::string &m) { told.push_back(m); });
    // A table declaring version 2 with 2 procs is reported like a missing one, making the fifth
    // message.
    BufferProcs incomplete{};
    incomplete.bufferProcsVersion = 2;
    incomplete.numBufferProcs = 2;
    EXPECT_EQ(WarnHostAdvanceStateAvailable(nullptr), 0);
    EXPECT_EQ(WarnHostBufferProcsAvailable(nullptr), 0);
    EXPECT_EQ(WarnHostBufferProcsAvailable(&incomplete), 0);
    EXPECT_EQ(WarnHostHandleProcsAvailable(nullptr), 0);
    EXPECT_EQ(WarnHostResourceProcsAvailable(nullptr), 0);
    EXPECT_EQ(told.size(), 5u);
    EXPECT_EQ(WarnHostAdvanceStateAvailable([]() -> OSErr { return 0; }), 1);
    EXPECT_EQ(told.size(), 5u);
    // Calls through a missing table fail softly.
    BufferID id = nullptr;
    EXPECT_NE(HostAllocateBuffer(nullptr, 10, &id), 0);
    EXPECT_EQ(HostLockBuffer(nullptr, id, 0), nullptr);
    ridedu::ui::SetMessageSink(old);
}

}  // namespace
