// The parts of a description beyond its numbers: colour tables (TIFF's
// high/low byte rule, the native table), image resources (TIFF's block,
// the forks of Scitex and native files), the FSSpec record's bytes,
// and the file wrappers.
#include <sys/stat.h>

#include "../RasterFormatsInternal.h"
#include "RegionTestSupport.h"
#include "ridedu/memory/Memory.h"

namespace regiontest {
namespace {

// Two lower-case digits per byte with no separator, so {0x0a, 0x0b} becomes "0a0b".
std::string Hex(const std::vector<uint8_t> &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

std::vector<uint8_t> HandleBytes(Handle h)
{
    // A null handle gives an empty vector, so a missing resource compares as "" instead of being
    // dereferenced.
    return h ? std::vector<uint8_t>(*h, *h + GetHandleSize(h)) : std::vector<uint8_t>{};
}

TEST(RasterColorTable, TIFFKeepsHighBytesUnlessEveryHighByteIsZero)
{
    // Entry i of colour is (i * (colour + 3) + colour * 50) & 255. For example, i = 1 and colour =
    // 2 gives (5 + 100) & 255 = 105.
    auto table = [](int i, int colour) { return (i * (colour + 3) + colour * 50) & 255; };
    // With sixteen, each value is stored as v * 256 + 0x5A, so only the high byte should be kept.
    // Without it, every high byte is zero and the value itself is expected.
    for (bool sixteen : {true, false}) {
        std::string values;
        for (int colour = 0; colour < 3; ++colour)
            for (int i = 0; i < 256; ++i) {
                int v = table(i, colour);
                // 16-bit entries carry a low byte that must not be taken.
                values += (values.empty() ? "" : ", ") + std::to_string(sixteen ? v * 256 + 0x5A : v);
            }
        testsupport::TempDir dir("region-cmap");
        std::string path = WriteFixture(dir, "a.tif",
                                        R"({"format": "tiff", "rows": 2, "cols": 2, "channels": 1, "photometric": 3, "colormap": [)" +
                                            values + "]}");
        OpenState open(path);
        ASSERT_EQ(open.result, noErr);
        EXPECT_EQ(open.state.mode, kModeIndexed);
        ASSERT_NE(open.state.colorTable, nullptr);
        // The host table runs colour by colour, so index colour * 256 + i holds entry i of that
        // colour.
        for (int colour = 0; colour < 3; ++colour)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(open.state.colorTable[colour * 256 + i], table(i, colour)) << sixteen << " " << colour << " " << i;
    }
}

TEST(RasterResources, TIFFBlockScitexForkAndNativeFork)
{
    testsupport::TempDir dir("region-res");
    // Two entries: "8BIM" 1005 named "ab" with 3 bytes (padded), "MeSa" 7 with 2.
    const std::string block = "3842494d03ed0261620000000003010203004d65536100070000000000025566";
    std::string tiff = WriteFixture(dir, "a.tif",
                                    R"({"format": "tiff", "rows": 2, "cols": 2, "channels": 1, "photometric": 1, "resource_block": ")" +
                                        block + "\"}");
    {
        OpenState open(tiff);
        ASSERT_EQ(open.result, noErr);
        // priv is cast to the TIFF state to reach its resource list.
        auto *s = static_cast<TIFFFileState *>(open.state.priv);
        EXPECT_EQ(Hex(HandleBytes(GetImageResource(s->resources, 1005))), "010203");
        EXPECT_EQ(GetImageResource(s->resources, 7), nullptr) << "only 8BIM entries are found";
        ASSERT_NE(s->resources, nullptr);
        // The list is built newest first, so its head is the block's last entry.
        EXPECT_EQ(FourCCString(s->resources->type), "MeSa") << "newest first";
        ASSERT_NE(s->resources->next, nullptr);
        ASSERT_NE(s->resources->next->name, nullptr);
        // name is a length-prefixed string: byte 0 is the count and the characters follow.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(s->resources->next->name + 1), s->resources->next->name[0]), "ab");
    }
    std::string sct = WriteFixture(dir, "a.sct",
                                   R"({"format": "scitex", "rows": 2, "cols": 2, "channels": 1, "scitex_resources": {"1005": "0a0b0c", "1010": "01"}})");
    {
        OpenState open(sct);
        ASSERT_EQ(open.result, noErr);
        auto *s = static_cast<ScitexFileState *>(open.state.priv);
        EXPECT_EQ(Hex(HandleBytes(GetImageResource(s->resources, 1005))), "0a0b0c");
        EXPECT_EQ(Hex(HandleBytes(GetImageResource(s->resources, 1010))), "01");
    }
    std::string colours;
    // 768 bytes, entry i being i * 7 mod 256, written as hex for resource 1003.
    for (int i = 0; i < 768; ++i) colours += Hex({uint8_t(i * 7)});
    std::string lg2 = WriteFixture(dir, "a.lg2",
                                   R"({"format": "native", "rows": 2, "cols": 2, "channels": 1, "mode": 8, "resources": {"1003": ")" +
                                       colours + R"(", "1018": "0102030405"}})");
    {
        OpenState open(lg2);
        ASSERT_EQ(open.result, noErr);
        ASSERT_NE(open.state.colorTable, nullptr);
        // The native file's 1003 resource becomes the colour table byte for byte.
        for (int i = 0; i < 768; ++i) ASSERT_EQ(open.state.colorTable[i], uint8_t(i * 7));
        auto *s = static_cast<LG2FileState *>(open.state.priv);
        EXPECT_EQ(Hex(HandleBytes(s->resource1018)), "0102030405");
        EXPECT_NE(s->resource1018, GetImageResource(s->resources, 1018)) << "a copy of its own";
    }
}

// The expected record puts vRefNum in bytes 0–1 (-1 as FF FF), zeros in 2–3, parID big-endian in
// 4–7, and the name's length byte at 8. Every byte after the name is zero.
TEST(RasterFileSpec, SeventyTwoBigEndianBytes)
{
    RasterFileSpec fileSpec;
    fileSpec.vRefNum = -1;
    fileSpec.parID = 0x01020304;
    fileSpec.name[0] = 3;
    std::memcpy(fileSpec.name + 1, "abc", 3);
    uint8_t bytes[kFileSpecBytes];
    SpecToBytes(fileSpec, bytes);
    std::vector<uint8_t> want(kFileSpecBytes, 0);
    const uint8_t head[] = {0xFF, 0xFF, 0, 0, 1, 2, 3, 4, 3, 'a', 'b', 'c'};
    std::copy(std::begin(head), std::end(head), want.begin());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kFileSpecBytes), want);
    RasterFileSpec back = SpecFromBytes(bytes);
    EXPECT_EQ(back.vRefNum, -1);
    EXPECT_EQ(back.parID, 0x01020304);
    EXPECT_EQ(std::memcmp(back.name, fileSpec.name, 64), 0);
}

TEST(RasterFiles, WrappersReadInEitherOrderAndReportLocks)
{
    testsupport::TempDir dir("region-files");
    std::string path = dir.file("f.bin");
    // Bytes 4–7 form a length-prefixed "xyz"; one byte (9) follows, so the file is 9 bytes long.
    WriteAll(path, {0x12, 0x34, 0x56, 0x78, 3, 'x', 'y', 'z', 9});
    RasterFileSpec fileSpec = SpecOf(path);
    int16_t ref = 0;
    ASSERT_EQ(OpenFile(fileSpec, &ref), noErr);
    uint16_t word = 0;
    uint32_t value = 0;
    // true reads the low byte first: 0x12, 0x34 becomes 0x3412. false gives big-endian.
    EXPECT_EQ(ReadWord(ref, true, &word), noErr);
    EXPECT_EQ(word, 0x3412);
    // Each read advances the position, so a rewind is needed before reading the same bytes again.
    EXPECT_EQ(SeekTo(ref, 0), noErr);
    EXPECT_EQ(ReadLong(ref, false, &value), noErr);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(SeekTo(ref, 0), noErr);
    EXPECT_EQ(ReadLong(ref, true, &value), noErr);
    EXPECT_EQ(value, 0x78563412u);
    Str255 text{};
    // The string starts at offset 4, so reading it leaves the position at 8.
    EXPECT_EQ(ReadPString(ref, text), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text + 1), text[0]), "xyz");
    int64_t position = 0;
    // A negative skip moves back, from 8 to 6.
    EXPECT_EQ(SkipBytes(ref, -2), noErr);
    EXPECT_EQ(GetPosition(ref, &position), noErr);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(SeekToEOF(ref), noErr);
    EXPECT_EQ(GetPosition(ref, &position), noErr);
    EXPECT_EQ(position, 9);
    uint8_t byte = 0;
    // At the end of the file a one-byte read fails with eofErr.
    EXPECT_EQ(ReadByte(ref, &byte), eofErr);
    // These calls pass null buffers, so they pass only if counts of 0 and -1 touch nothing.
    EXPECT_EQ(ReadBytes(ref, 0, nullptr), noErr) << "a count below 1 does nothing";
    EXPECT_EQ(WriteBytes(ref, -1, nullptr), noErr);
    EXPECT_EQ(CloseFile(&ref), noErr);
    // Closing clears the caller's reference.
    EXPECT_EQ(ref, 0);

    bool writeable = false;
    EXPECT_EQ(GetFileWriteable(fileSpec, &writeable), noErr);
    EXPECT_TRUE(writeable);
    // Removing the write bits must make GetFileWriteable report false.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(GetFileWriteable(fileSpec, &writeable), noErr);
    EXPECT_FALSE(writeable);
    OSType type = 0;
    EXPECT_EQ(GetFileType(fileSpec, &type), noErr);
}

}  // namespace
}  // namespace regiontest
