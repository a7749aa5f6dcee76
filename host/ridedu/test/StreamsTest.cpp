// The host's stream classes, failures and large handles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "FilesTestSupport.h"
#include "ridedu/memory/LargeHandles.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/streams/Failure.h"
#include "ridedu/streams/Streams.h"

namespace {

// Runs f under TryBlock and returns the code it stored, which is noErr when f returns normally, so
// a test can check what a call raised and keep going.
OSErr Raised(const std::function<void()> &f)
{
    OSErr e = noErr;
    TryBlock(e, f());
    return e;
}

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> b(n);
    // Adding i >> 8 shifts the sequence every 256 bytes, so a block copied from the wrong 256-byte
    // boundary does not match: byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + (i >> 8));
    return b;
}

}  // namespace

// Each case runs its body under TryBlock. FailOSErr(noErr) raises nothing, FailNIL and
// std::bad_alloc become resultNoMemory, and any other exception becomes resultModuleException.
TEST(HostFailures, TryBlockStoresTheCodeOfWhateverWasRaised)
{
    struct Case {
        const char *name;
        std::function<void()> body;
        OSErr expect;
    } cases[] = {
        {"nothing", [] {}, noErr},
        {"Failure", [] { Failure(dskFulErr, 7); }, dskFulErr},
        {"FailOSErr", [] { FailOSErr(ioErr); }, ioErr},
        {"FailOSErr(noErr) raises nothing", [] { FailOSErr(noErr); }, noErr},
        {"FailNIL", [] { FailNIL(nullptr); }, resultNoMemory},
        {"bad_alloc", [] { throw std::bad_alloc(); }, resultNoMemory},
        {"anything else", [] { throw std::runtime_error("x"); }, resultModuleException},
    };
    for (const auto &c : cases) {
        OSErr err = noErr;
        TryBlock(err, c.body());
        EXPECT_EQ(err, c.expect) << c.name;
    }
}

TEST(HostStreams, BufferedReadingGivesTheSourceBytesWhateverTheSizes)
{
    const auto data = Pattern(10000);
    // Buffer 1 refills on every byte, while 16384 holds all 10000 source bytes at once. Piece
    // sizes land below, at and above the buffer sizes.
    for (int32_t buffer : {1, 7, 4096, 16384}) {
        for (int32_t piece : {1, 13, 4096, 9000}) {
            TMemoryStream source(data.data(), data.size());
            TReadStream in(&source, buffer, false);
            std::vector<uint8_t> got;
            std::vector<uint8_t> chunk(static_cast<size_t>(piece));
            // Whole pieces are read while enough bytes remain, then the tail. With piece 4096 that
            // is two pieces and a 1808-byte rest; with piece 13 it is 769 pieces and a 3-byte
            // rest.
            while (in.GetSize() - in.GetPosition() >= piece) {
                in.GetBytes(piece, chunk.data());
                got.insert(got.end(), chunk.begin(), chunk.end());
            }
            const int32_t rest = int32_t(in.GetSize() - in.GetPosition());
            // When piece is 1 the rest is 0, so a zero-length GetBytes must not raise.
            in.GetBytes(rest, chunk.data());
            got.insert(got.end(), chunk.begin(), chunk.begin() + rest);
            ASSERT_EQ(got, data) << buffer << " " << piece;
            EXPECT_EQ(Raised([&] { in.GetBytes(1, chunk.data()); }), eofErr);
        }
    }
}

TEST(HostStreams, ReadingPastTheEndRaisesEofAndRepositioningWorks)
{
    const auto data = Pattern(100);
    TMemoryStream source(data.data(), data.size());
    TReadStream in(&source, 16, false);
    uint8_t b[200];
    // A 101-byte read of a 100-byte source raises eofErr. The test sets the position explicitly
    // afterwards instead of relying on where that read left it.
    EXPECT_EQ(Raised([&] { in.GetBytes(101, b); }), eofErr);
    in.SetPosition(90);
    in.GetBytes(10, b);
    EXPECT_EQ(std::memcmp(b, data.data() + 90, 10), 0);
    // This seeks backwards, outside the 16-byte buffer filled at position 90, so the stream must
    // refill from the new position.
    in.SetPosition(3);
    in.GetBytes(2, b);
    EXPECT_EQ(b[0], data[3]);
    EXPECT_EQ(in.GetPosition(), 5);
    // A read stream refuses writes with wrPermErr.
    EXPECT_EQ(Raised([&] { in.PutBytes(1, b); }), wrPermErr);
}

TEST(HostStreams, BufferedWritingHandsEverythingOnAtFlush)
{
    const auto data = Pattern(50000);
    TMemoryStream target;
    {
        TWriteStream out(&target, 16384, false);
        size_t at = 0;
        // The pieces add up to 50000. The 20000-byte piece is larger than the 16384-byte buffer,
        // and the position counts every byte accepted, including bytes still held in the buffer.
        for (size_t piece : {size_t(1), size_t(100), size_t(20000), size_t(3), size_t(29896)}) {
            out.PutBytes(int32_t(piece), data.data() + at);
            at += piece;
            EXPECT_EQ(out.GetPosition(), int64_t(at));
        }
        // Flush passes the buffered bytes to target before out is destroyed at the end of the
        // block.
        out.Flush();
    }
    EXPECT_EQ(target.Bytes(), data);
}

class HostFileStreams : public filestest::FilesFixture {};

TEST_F(HostFileStreams, WriteAndReadAFile)
{
    const auto data = Pattern(70000);
    // The name is longer than 63 bytes.
    TFile file(W("a long name that has no trouble at all being longer than sixty-three bytes.bin"));
    {
        TStream *out = file.MakeWriteStream();
        // The file has a nonzero RefNum while a stream is open on it. Deleting the stream sets it
        // back to 0, as the next check shows.
        EXPECT_NE(file.RefNum(), 0);
        out->PutBytes(int32_t(data.size()), data.data());
        delete out;
    }
    EXPECT_EQ(file.RefNum(), 0);
    EXPECT_EQ(file.FileSpec(), nullptr);  // no Mac name for it
    TStream *in = file.MakeReadStream();
    EXPECT_EQ(in->GetSize(), int64_t(data.size()));
    std::vector<uint8_t> back(data.size());
    in->GetBytes(int32_t(back.size()), back.data());
    EXPECT_EQ(back, data);
    EXPECT_EQ(Raised([&] { in->GetBytes(1, back.data()); }), eofErr);
    delete in;
    TFile missing(W("missing"));
    // The stream is deleted at once, so a stream returned by mistake is not leaked. A missing file
    // raises fnfErr.
    EXPECT_EQ(Raised([&] { delete missing.MakeReadStream(); }), fnfErr);
    // A short name still gets a FileSpec, even when the file does not exist.
    ASSERT_NE(missing.FileSpec(), nullptr);
    EXPECT_EQ(filestest::FileSpecName(*missing.FileSpec()), "missing");
}

TEST(LargeHandles, GrowKeepTheirBytesAndFailByRaising)
{
    Handle h = NewLargeHandle(10);
    std::memcpy(*h, "0123456789", 10);
    // Growing from 10 to 100000 bytes must keep the first 10 bytes.
    ResizeLargeHandle(h, 100000);
    EXPECT_EQ(GetHandleSize(h), 100000);
    EXPECT_EQ(std::memcmp(*h, "0123456789", 10), 0);
    HLock(h);
    // Only a nonzero code is required here, not any particular one.
    EXPECT_NE(Raised([&] { ResizeLargeHandle(h, 200000); }), noErr);  // a locked handle cannot grow
    HUnlock(h);
    FreeLargeHandle(h);
    // Freeing null must not raise, because it runs outside Raised.
    FreeLargeHandle(nullptr);
    EXPECT_EQ(Raised([] { NewLargeHandle(-1); }), paramErr);
    char buf[8] = "abcdefg";
    // This copies 5 bytes from buf to buf + 1, so "abcde" lands one place later and "abcdefg"
    // becomes "aabcdeg", which requires a copy that handles overlap.
    BNMemory.copy(buf, buf + 1, 5);  // overlapping ranges
    EXPECT_STREQ(buf, "aabcdeg");
}
