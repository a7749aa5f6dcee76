/*
 * Exercises the data-fork calls against real files in a temporary folder. It covers writing,
 * reading, positioning, truncating and closing a fork, and the errors for bad positions, closed
 * references, missing paths, folders and locked files. It also covers 64-bit positions past 4 GB,
 * and the buffered FastFile layer reading back what it wrote. Each test makes its fork with
 * CreateDataFork and then works only through the reference number returned, so once that number is
 * closed, later calls on it fail.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/Results.h"
#include "ridedu/files/Files.h"
#include "utils/FastFile.h"
#include "testsupport/TempDir.h"

namespace {

using testsupport::TempDir;


TEST(FilesTest, OpenReadWriteAndErrors)
{
    TempDir dir;
    int16_t ref = 0;
    ASSERT_EQ(ridedu::files::CreateDataFork(dir.file("a"), &ref), noErr);
    int32_t n = 5;
    ASSERT_EQ(FSWrite(ref, &n, "hello"), noErr);
    int32_t eof = 0;
    ASSERT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 5);
    // Start one byte in, so a 10-byte request can only get the 4 bytes that remain.
    ASSERT_EQ(SetFPos(ref, fsFromStart, 1), noErr);
    char buf[16] = {};
    n = 10;
    EXPECT_EQ(FSRead(ref, &n, buf), eofErr);  // a short read says so and counts what it got
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    // From the logical end: 5 - 2 = 3, which GetFPos then reports.
    EXPECT_EQ(SetFPos(ref, fsFromLEOF, -2), noErr);
    int32_t pos = 0;
    EXPECT_EQ(GetFPos(ref, &pos), noErr);
    EXPECT_EQ(pos, 3);
    // From the mark at 3, -10 would land at -7, before the start, giving posErr.
    EXPECT_EQ(SetFPos(ref, fsFromMark, -10), posErr);
    // A position past the EOF of 5 gives eofErr.
    EXPECT_EQ(SetFPos(ref, fsFromStart, 99), eofErr);
    // Truncates the 5-byte fork to 2 bytes.
    ASSERT_EQ(SetEOF(ref, 2), noErr);
    ASSERT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 2);
    EXPECT_EQ(FSClose(ref), noErr);
    // The second close finds the reference number gone.
    EXPECT_EQ(FSClose(ref), rfNumErr);
    EXPECT_EQ(FSRead(ref, &n, buf), rfNumErr);

    struct Case {
        std::string path;
        int8_t perm;
        OSErr want;
    } cases[] = {{dir.file("missing"), fsRdPerm, fnfErr}, {dir.path, fsRdPerm, paramErr}};
    for (const auto &c : cases) EXPECT_EQ(ridedu::files::OpenDataFork(c.path, c.perm, &ref), c.want) << c.path;
}

TEST(FilesTest, LockedMeansNoOwnerWriteBitEvenForRoot)
{
    TempDir dir;
    int16_t ref = 0;
    ASSERT_EQ(ridedu::files::CreateDataFork(dir.file("locked"), &ref), noErr);
    // Closed before the chmod, so the mode governs the opens that follow.
    FSClose(ref);
    chmod(dir.file("locked").c_str(), 0444);
    // With no owner write bit, write and read-write opens get permErr, even as root, for whom the
    // kernel alone would allow the write.
    EXPECT_EQ(ridedu::files::OpenDataFork(dir.file("locked"), fsWrPerm, &ref), permErr);
    EXPECT_EQ(ridedu::files::OpenDataFork(dir.file("locked"), fsRdWrPerm, &ref), permErr);
    // Current permission falls back to reading; writing then is refused.
    ASSERT_EQ(ridedu::files::OpenDataFork(dir.file("locked"), fsCurPerm, &ref), noErr);
    int32_t n = 1;
    EXPECT_EQ(FSWrite(ref, &n, "x"), wrPermErr);
    FSClose(ref);
}

TEST(FilesTest, PositionsBeyondFourGigabytes)
{
    TempDir dir;
    int16_t ref = 0;
    ASSERT_EQ(ridedu::files::CreateDataFork(dir.file("big"), &ref), noErr);
    const int64_t big = (int64_t(5) << 30) + 3;  // sparse: costs no disk
    // 5 GiB + 3 = 5368709123 bytes, beyond what a 32-bit position can hold.
    ASSERT_EQ(SetEOF64(ref, big), noErr);
    int64_t eof = 0;
    ASSERT_EQ(GetEOF64(ref, &eof), noErr);
    EXPECT_EQ(eof, big);
    int32_t small = 0;
    EXPECT_NE(GetEOF(ref, &small), noErr);  // never a wrapped, small size
    int64_t n = 3;
    // Writes the last 3 bytes, starting at offset 5368709120.
    ASSERT_EQ(FSWrite64(ref, big - 3, &n, "xyz"), noErr);
    char buf[3] = {};
    n = 3;
    ASSERT_EQ(FSRead64(ref, big - 3, &n, buf), noErr);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    // A read-ahead hint above 4 GB is taken; it moves nothing.
    EXPECT_EQ(FSReadAhead64(ref, big - 3, 3), noErr);
    // A negative offset is refused with paramErr.
    EXPECT_EQ(FSReadAhead64(ref, -1, 3), paramErr);
    FSClose(ref);
    // After FSClose, the same reference number gives rfNumErr here too.
    EXPECT_EQ(FSReadAhead64(ref, 0, 3), rfNumErr);
}

TEST(FastFileTest, SmallWritesAndReadsThroughTheBuffer)
{
    TempDir dir;
    int16_t ref = 0;
    ASSERT_EQ(ridedu::files::CreateDataFork(dir.file("fast"), &ref), noErr);
    FastFile w = FastOpen(ref, kFastWrite);
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> expect;
    // Writes of 1, 2 and 3 bytes in turn total 33334 + 2*33333 + 3*33333 = 199999 bytes, mirrored
    // in expect.
    for (int i = 0; i < 100000; ++i) {
        uint8_t b[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i * 7)};
        int32_t n = 1 + i % 3;
        ASSERT_EQ(FastWrite(w, &n, b), noErr);
        expect.insert(expect.end(), b, b + n);
    }
    int32_t pos = 0;
    // Before the close, the writer's position already counts every byte written.
    EXPECT_EQ(FastGetPosition(w, &pos), noErr);
    EXPECT_EQ(size_t(pos), expect.size());
    ASSERT_EQ(FastClose(w), noErr);

    // The fork is set back to 0 before the reader opens on it, so reading starts at the first
    // byte.
    ASSERT_EQ(SetFPos(ref, fsFromStart, 0), noErr);
    FastFile r = FastOpen(ref, kFastRead);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> got(expect.size());
    size_t at = 0;
    // Chunk sizes uneven against any buffer size: 1 + 7 + 70000 + 3 = 70011, then 200000 is
    // clamped to the 129988 left, so the loop reads everything.
    for (int32_t chunk : {1, 7, 70000, 3, 200000}) {
        int32_t n = int32_t(std::min<size_t>(size_t(chunk), got.size() - at));
        ASSERT_EQ(FastRead(r, &n, got.data() + at), noErr);
        at += size_t(n);
    }
    // n is 0 here, and a zero-byte read at the end still returns noErr.
    int32_t n = int32_t(got.size() - at);
    ASSERT_EQ(FastRead(r, &n, got.data() + at), noErr);
    EXPECT_EQ(got, expect);
    n = 4;
    uint8_t tail[4];
    // Past the end, a read gives eofErr and reports 0 bytes.
    EXPECT_EQ(FastRead(r, &n, tail), eofErr);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(FastSetPosition(r, fsFromStart, 10), noErr);
    n = 2;
    ASSERT_EQ(FastRead(r, &n, tail), noErr);
    EXPECT_EQ(tail[0], expect[10]);
    EXPECT_EQ(tail[1], expect[11]);
    // Relative to the logical end through the buffer, -1 reaches the last byte written.
    ASSERT_EQ(FastSetPosition(r, fsFromLEOF, -1), noErr);
    n = 1;
    ASSERT_EQ(FastRead(r, &n, tail), noErr);
    EXPECT_EQ(tail[0], expect.back());
    EXPECT_EQ(FastClose(r), noErr);
    FSClose(ref);

    EXPECT_EQ(FastOpen(ref, kFastRead), nullptr);  // closed file: failure is 0
}

}  // namespace
