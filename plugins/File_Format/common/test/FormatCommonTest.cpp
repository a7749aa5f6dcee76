// The format modules' shared helpers: byte order through the host's file
// routines, buffer sizes, the revert information block, and the centring
// rule of their dialogs.
#include <gtest/gtest.h>

#include <cstring>

#include "FormatCommon.h"
#include "FormatDialogs.h"
#include "harness/HostSuites.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "testsupport/TempDir.h"

using namespace fmtcommon;

namespace {

// Writes a byte, a word and a double word in each byte order and checks the raw file bytes. It
// then reads them back through a fast stream and makes one read past the end.
TEST(FormatCommon, WordsTakeTheFilesByteOrderAndErrorsStick)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("bytes");
    int16_t ref = 0;
    ASSERT_EQ(ridedu::files::CreateDataFork(path, &ref), noErr);
    for (ByteOrder order : {ByteOrder::littleEndian, ByteOrder::bigEndian}) {
        // Each pass rewrites the same seven bytes from the start of the file.
        SetFPos(ref, fsFromStart, 0);
        FormatFile f;
        f.refNum = ref;
        f.order = order;
        OSErr err = noErr;
        writeBYTE(f, 0xAB, err);
        writeWORD(f, 0x1234, err);
        writeDWORD(f, 0xA1B2C3D4, err);
        ASSERT_EQ(err, noErr);
        uint8_t raw[7];
        int32_t n = 7;
        SetFPos(ref, fsFromStart, 0);
        ASSERT_EQ(FSRead(ref, &n, raw), noErr);
        const uint8_t le[7] = {0xAB, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1};
        const uint8_t be[7] = {0xAB, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4};
        EXPECT_EQ(std::memcmp(raw, order == ByteOrder::littleEndian ? le : be, 7), 0);

        // Back through a fast stream.
        SetFPos(ref, fsFromStart, 0);
        f.stream = FastOpen(ref, kFastRead);
        EXPECT_EQ(readBYTE(f, err), 0xAB);
        EXPECT_EQ(readWORD(f, err), 0x1234);
        EXPECT_EQ(readDWORD(f, err), 0xA1B2C3D4u);
        EXPECT_EQ(err, noErr);
        // Only seven bytes exist, so the two-byte read fails with eofErr and returns 0.
        EXPECT_EQ(readWORD(f, err), 0);  // past the end
        EXPECT_EQ(err, eofErr);
        // With eofErr already held, SetFilePosition returns without moving. readBYTE then returns
        // 0 without reading, and eofErr stays in place.
        SetFilePosition(f, 0, err);  // nothing happens once a result is set
        EXPECT_EQ(readBYTE(f, err), 0);
        EXPECT_EQ(err, eofErr);
        FastClose(f.stream);
    }
    FSClose(ref);
}

TEST(FormatCommon, ChunksHoldAtLeastOneRow)
{
    FormatBlock rec{};
    rec.bufferProcs = lghost::HostBufferSuite();
    struct Case {
        int16_t height;
        int32_t rowBytes;
        int64_t fileBytes, planeBytes;
        int32_t rows, fileLength;
    } cases[] = {
        {100, 1000, 0, 0, 65, 0},          // 65536 / 1000
        {10, 1000, 5000, 0, 10, 5000},     // the whole image fits
        {50, 100000, 1 << 20, 300, 1, kFileBufferBytes},  // one row past 64 KB
        {1, 7, 3, 0, 1, 3},
    };
    // In the third case, 100000 x 50 exceeds 65536, and 65536 / 100000 is 0, which is raised to
    // one row. Its 1 MB of file bytes is capped at kFileBufferBytes. In the fourth case, 7 bytes x
    // 1 row fit, giving one row and a 3-byte file buffer.
    for (const auto &c : cases) {
        rec.imageHeight = c.height;
        FormatBuffers b;
        ASSERT_EQ(AllocateBuffers(&rec, b, c.rowBytes, c.fileBytes, c.planeBytes), noErr);
        EXPECT_EQ(b.rowsPerChunk, c.rows);
        EXPECT_EQ(b.fileLength, c.fileLength);
        EXPECT_EQ(rec.pixels, b.pixel);
        EXPECT_EQ(b.plane != nullptr, c.planeBytes > 0);
        ReleaseBuffers(&rec, b);
        EXPECT_EQ(rec.pixels, nullptr);
    }
    // Every buffer taken from the host suite has been given back.
    EXPECT_EQ(lghost::LiveHostBuffers(), 0);
}

// A 28-byte block is created zeroed. Asked again for 28, it is kept with its contents. Asked for
// 40, it is grown and zeroed as a whole, byte 0 included.
TEST(FormatCommon, RevertInformationTakesTheModulesSize)
{
    FormatBlock rec{};
    rec.newHandleProc = NewHandle;
    bool created = false;
    ASSERT_EQ(AllocateRevertInfo(&rec, 28, &created), noErr);
    EXPECT_TRUE(created);
    EXPECT_EQ(RevertInfoSize(&rec), 28);
    for (int i = 0; i < 28; ++i) EXPECT_EQ((*rec.revertInfo)[i], 0);
    (*rec.revertInfo)[0] = 5;
    ASSERT_EQ(AllocateRevertInfo(&rec, 28, &created), noErr);
    EXPECT_FALSE(created);  // kept as the host handed it back
    EXPECT_EQ((*rec.revertInfo)[0], 5);
    ASSERT_EQ(AllocateRevertInfo(&rec, 40, &created), noErr);
    EXPECT_TRUE(created);  // too small for this module: afresh
    EXPECT_EQ(RevertInfoSize(&rec), 40);
    EXPECT_EQ((*rec.revertInfo)[0], 0);
    DisposeHandle(rec.revertInfo);
}

TEST(FormatCommon, DialogsSitCentredWithAThirdOfTheSpaceAbove)
{
    const Rect screen{0, 0, 480, 640};
    const Rect r = CenteredBounds(Rect{10, 10, 130, 350}, screen);
    EXPECT_EQ(r.left, (640 - 340) / 2);
    EXPECT_EQ(r.top, (480 - 120) / 3);
    EXPECT_EQ(RectWidth(r), 340);
    EXPECT_EQ(RectHeight(r), 120);
    // Never closer than 20 pixels to the top.
    const Rect tall = CenteredBounds(Rect{0, 0, 470, 100}, screen);
    // (480 - 470) / 3 is 3, which is below the 20-pixel minimum.
    EXPECT_EQ(tall.top, 20);
}

}  // namespace
