// Graphics from resources: cursors from the system file and a module's
// file, colour icons, and icons by id.
#include "ToolboxTestSupport.h"
#include "ridedu/resources/ResourceGraphics.h"

using namespace uitest;

namespace {

TEST_F(ToolboxTest, TheWatchComesFromTheSystemFileAndKeepsItsHandle)
{
    // The watch cursor comes from the system file with no module file open, and a second call
    // returns the same handle.
    CursHandle watch = GetCursor(watchCursor);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(GetCursor(watchCursor), watch);
    EXPECT_EQ((**watch).hotSpot.v, 8);
    EXPECT_EQ((**watch).hotSpot.h, 7);
    EXPECT_EQ(uint16_t((**watch).data[0]), 0x3FF0);
    SetCursor(*watch);
    EXPECT_EQ(std::memcmp(&ridedu::qd::CurrentCursor(), *watch, sizeof(Cursor)), 0);
    ASSERT_NE(GetCursor(iBeamCursor), nullptr);
    EXPECT_EQ(GetCursor(29999), nullptr);
}

TEST_F(ToolboxTest, AModuleCursorAndIconsById)
{
    // 68 bytes: the images fill 0 to 63, then hot spot v and h as big-endian 16-bit values at 64
    // and 66, so only their low bytes are set.
    Bytes curs(68, 0);
    curs[0] = 0x80;  // top-left pixel set
    curs[64 + 1] = 3; // hot spot v 3
    curs[66 + 1] = 5; // hot spot h 5
    Bytes icon(128, 0);
    // Each of the 32 rows takes 4 bytes, and its first byte covers columns 0 to 7.
    for (int row = 0; row < 32; ++row) icon[size_t(row) * 4] = 0xFF;  // the left 8 columns
    TestResources res({Res("CURS", 128, curs), Res("ICON", 300, icon)});
    CursHandle c = GetCursor(128);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((**c).hotSpot.v, 3);
    EXPECT_EQ((**c).hotSpot.h, 5);
    EXPECT_EQ(uint16_t((**c).data[0]), 0x8000);

    GrafPort port;
    const Rect r{0, 0, 40, 40};
    ASSERT_TRUE(CreateOffscreenBitMap(&port, &r));
    SetPort(&port);
    const Rect target{4, 4, 36, 36};
    EXPECT_EQ(PlotIconID(&target, kAlignNone, kTransformNone, 300), noErr);
    // The 32-by-32 target starts at h 4, so columns 4 to 11 are set: h 5 is set and h 20 is not.
    EXPECT_TRUE(GetPixel(5, 10));
    EXPECT_FALSE(GetPixel(20, 10));
    EXPECT_EQ(PlotIconID(&target, kAlignNone, kTransformNone, 301), resNotFound);
    EXPECT_EQ(GetCIcon(301), nullptr);
    EXPECT_EQ(GetPixPat(301), nullptr);
    DestroyOffscreenBitMap(&port);
}

}  // namespace
