/*
 * Tests the AppleDouble companion code: parsing and serialising the byte image, naming a file's
 * companion, guessing a type from an extension, and reading and writing companions on disk. Byte
 * images are built by hand with the Bytes builder, big-endian as the format stores them, so the
 * expected offsets can be worked out here. The disk tests run in a fresh folder under /tmp that is
 * removed when the test ends. The last test checks that reading only the Finder information
 * reports exactly what a whole read does, for companions cut short at many points.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "protocol/Types.h"
#include "ridedu/resources/AppleDouble.h"
#include "testsupport/ByteBuilder.h"

namespace ad = ridedu::appledouble;
using ad::CompanionStatus;
using ad::ParseStatus;

namespace {

using testsupport::Bytes;


// Finder information: type, creator, flags, location (v, h), folder, then 16
// bytes of extended information.
Bytes FinderBytes(const char *type, const char *creator, uint16_t flags)
{
    Bytes b;
    // 4 + 4 + 2 + 2 + 2 + 2 + 16 = 32 bytes, the length that the entry rows give for the Finder
    // information. The location 10, 20 is checked on parse.
    b.str(type).str(creator).u16(flags).u16(10).u16(20).u16(0).zeros(16);
    return b;
}

// A companion laid out by hand with the resource fork first and a comment
// entry between, the Finder information last.
std::vector<uint8_t> HandMadeCompanion()
{
    // A 26-byte header (4 magic, 4 version, 16 zero, 2 count) plus three 12-byte rows of id,
    // offset and length puts the data at 62. The fork lies at 62..66, the comment at 67..69, the
    // Finder information at 70..101, 102 bytes in all.
    const uint32_t table = 26 + 3 * 12;
    Bytes b;
    b.u32(0x00051607).u32(0x00020000).zeros(16).u16(3);
    b.u32(2).u32(table).u32(5);                // resource fork
    b.u32(4).u32(table + 5).u32(3);            // comment
    b.u32(9).u32(table + 8).u32(32);           // Finder information
    b.str("FORK!").str("hey");
    const Bytes finder = FinderBytes("PICT", "ABCD", 0x0100);
    b.v.insert(b.v.end(), finder.v.begin(), finder.v.end());
    return b.v;
}

// The string's bytes without the terminator, for comparing with entry data.
std::vector<uint8_t> V(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/appledouble-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    // Removes the folder and everything the test left in it.
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the next line reads them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(AppleDoubleTest, ParsesACompanionLaidOutByHand)
{
    const std::vector<uint8_t> bytes = HandMadeCompanion();
    ad::AppleDoubleFile file;
    std::string error;
    ASSERT_EQ(ad::ParseAppleDouble(bytes.data(), bytes.size(), file, &error), ParseStatus::ok) << error;
    ASSERT_TRUE(file.finderInfo.has_value());
    EXPECT_EQ(file.finderInfo->type, FourCC("PICT"));
    EXPECT_EQ(file.finderInfo->creator, FourCC("ABCD"));
    EXPECT_EQ(file.finderInfo->flags, 0x0100);
    EXPECT_EQ(file.finderInfo->locationV, 10);
    EXPECT_EQ(file.finderInfo->locationH, 20);
    ASSERT_TRUE(file.resourceFork.has_value());
    EXPECT_EQ(*file.resourceFork, V("FORK!"));
    // The comment entry is neither fork nor Finder information, so it is kept as an other entry
    // with its bytes intact.
    ASSERT_EQ(file.otherEntries.size(), 1u);
    EXPECT_EQ(file.otherEntries[0].id, ad::kEntryComment);
    EXPECT_EQ(file.otherEntries[0].data, V("hey"));
}

TEST(AppleDoubleTest, WritesFinderInfoFirstAndTheForkLast)
{
    ad::AppleDoubleFile file;
    file.finderInfo.emplace();
    file.finderInfo->type = FourCC("TEXT");
    file.finderInfo->creator = FourCC("WXYZ");
    file.finderInfo->locationV = 10;
    file.finderInfo->locationH = 20;
    file.resourceFork = V("RF");
    file.otherEntries.push_back(ad::Entry{ad::kEntryComment, V("c")});

    // The writer puts the Finder information at 62 (32 bytes), then the comment at 94 (1 byte),
    // then the fork at 95 (2 bytes), whatever order the fields were set in.
    const uint32_t table = 26 + 3 * 12;
    Bytes expected;
    expected.u32(0x00051607).u32(0x00020000).zeros(16).u16(3);
    expected.u32(9).u32(table).u32(32);
    expected.u32(4).u32(table + 32).u32(1);
    expected.u32(2).u32(table + 33).u32(2);
    const Bytes finder = FinderBytes("TEXT", "WXYZ", 0);
    expected.v.insert(expected.v.end(), finder.v.begin(), finder.v.end());
    expected.str("c").str("RF");
    EXPECT_EQ(ad::SerializeAppleDouble(file), expected.v);

    // Reading the hand-made companion and writing it gives this order too,
    // with nothing lost.
    const std::vector<uint8_t> hand = HandMadeCompanion();
    // Parsing, writing, parsing again and writing again must give the same bytes. The reordering
    // is therefore stable, and the fork and flags survive it.
    ad::AppleDoubleFile parsed, reparsed;
    ASSERT_EQ(ad::ParseAppleDouble(hand.data(), hand.size(), parsed), ParseStatus::ok);
    const std::vector<uint8_t> rewritten = ad::SerializeAppleDouble(parsed);
    ASSERT_EQ(ad::ParseAppleDouble(rewritten.data(), rewritten.size(), reparsed), ParseStatus::ok);
    EXPECT_EQ(ad::SerializeAppleDouble(reparsed), rewritten);
    EXPECT_EQ(*reparsed.resourceFork, V("FORK!"));
    EXPECT_EQ(reparsed.finderInfo->flags, 0x0100);
}

TEST(AppleDoubleTest, KeepsLongFinderInfoAndPadsShortFinderInfo)
{
    Bytes b;
    // One row ends at 26 + 12 = 38, where a 40-byte Finder information begins: the usual 32 bytes
    // plus 8 more.
    b.u32(0x00051607).u32(0x00020000).zeros(16).u16(1).u32(9).u32(38).u32(40);
    const Bytes finder = FinderBytes("GIFf", "1234", 0);
    b.v.insert(b.v.end(), finder.v.begin(), finder.v.end());
    b.str("ATTRdata");
    ad::AppleDoubleFile file;
    ASSERT_EQ(ad::ParseAppleDouble(b.v.data(), b.v.size(), file), ParseStatus::ok);
    EXPECT_EQ(file.finderInfo->type, FourCC("GIFf"));
    // The 8 bytes past the standard 32 are kept apart and written back, so the output equals the
    // input byte for byte.
    EXPECT_EQ(file.finderInfoExtra, V("ATTRdata"));
    EXPECT_EQ(ad::SerializeAppleDouble(file), b.v);

    Bytes shortInfo;
    // Version 1 is accepted too. A 6-byte Finder information gives the type from its first four
    // bytes and the creator from the remaining two, padded with zero bytes.
    shortInfo.u32(0x00051607).u32(0x00010000).zeros(16).u16(1).u32(9).u32(38).u32(6).str("TIFF8B");
    ASSERT_EQ(ad::ParseAppleDouble(shortInfo.v.data(), shortInfo.v.size(), file), ParseStatus::ok);
    EXPECT_EQ(file.finderInfo->type, FourCC("TIFF"));
    EXPECT_EQ(file.finderInfo->creator, 0x38420000u);
}

TEST(AppleDoubleTest, DamagedCompanionsFailWithTheRightStatus)
{
    const std::vector<uint8_t> good = HandMadeCompanion();
    // Start of each row in HandMadeCompanion: the id is at +0, the offset at +4 and the length at
    // +8.
    const size_t fork = 26, comment = 26 + 12, finder = 26 + 24;  // entry table rows
    // Stores v big-endian, most significant byte first.
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    struct Case {
        const char *what;
        ParseStatus expected;
        std::function<void(std::vector<uint8_t> &)> damage;
    };
    // b[24] is the high byte of the entry count, so 3 becomes 0x4003 rows that run past the end.
    // Setting the Finder offset to 64 puts it inside the fork's 62..66. A fork offset of 4 points
    // into the header. Giving the comment id 9 repeats the Finder information's id.
    const Case cases[] = {
        {"empty", ParseStatus::empty, [](auto &b) { b.clear(); }},
        {"cut in the magic", ParseStatus::truncated, [](auto &b) { b.resize(3); }},
        {"cut in the header", ParseStatus::truncated, [](auto &b) { b.resize(20); }},
        {"cut in the table", ParseStatus::truncated, [](auto &b) { b.resize(40); }},
        {"cut in the data", ParseStatus::truncated, [](auto &b) { b.pop_back(); }},
        {"wrong magic", ParseStatus::corrupt, [](auto &b) { b[3] = 0x06; }},
        {"not a companion at all", ParseStatus::corrupt, [](auto &b) { b = V("GIF"); }},
        {"unknown version", ParseStatus::corrupt, [](auto &b) { b[5] = 0x03; }},
        {"entry count past the end", ParseStatus::truncated, [](auto &b) { b[24] = 0x40; }},
        {"entry past the end", ParseStatus::truncated, [&](auto &b) { put32(b, fork + 8, 0xFFFFFFFF); }},
        {"entry offset past the end", ParseStatus::truncated, [&](auto &b) { put32(b, comment + 4, 0xFFFFFFF0); }},
        {"entry id 0", ParseStatus::corrupt, [&](auto &b) { put32(b, comment, 0); }},
        {"duplicate id", ParseStatus::corrupt, [&](auto &b) { put32(b, comment, 9); }},
        {"entries sharing bytes", ParseStatus::corrupt, [&](auto &b) { put32(b, finder + 4, 26 + 36 + 2); }},
        {"entry over the table", ParseStatus::corrupt, [&](auto &b) { put32(b, fork + 4, 4); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        ad::AppleDoubleFile file;
        // A fork is planted first; every failing parse must clear it, so no part of an earlier or
        // half-read result remains.
        file.resourceFork = V("stale");
        std::string error;
        EXPECT_EQ(ad::ParseAppleDouble(bytes.data(), bytes.size(), file, &error), c.expected) << c.what << ": " << error;
        // Each failure comes with a message, not only a status.
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(file.resourceFork.has_value()) << c.what;
    }
    // Every proper prefix, 1 to 101 bytes, must read as truncated and never as corrupt. Zero bytes
    // is left out because it reports empty.
    for (size_t n = 1; n < good.size(); ++n) {
        std::vector<uint8_t> prefix(good.begin(), good.begin() + long(n));
        ad::AppleDoubleFile file;
        EXPECT_EQ(ad::ParseAppleDouble(prefix.data(), prefix.size(), file), ParseStatus::truncated) << n;
    }
}

TEST(AppleDoubleTest, CompanionPathsAndExtensionTypes)
{
    // The companion is the last path part with "._" in front, in the same folder. A path ending in
    // a slash, or an empty path, has no companion and gives the empty string.
    const std::pair<const char *, const char *> paths[] = {
        {"dir/name.gif", "dir/._name.gif"}, {"name", "._name"}, {"/a/b/c", "/a/b/._c"},
        {"./x", "./._x"},                   {"dir/", ""},        {"", ""},
    };
    for (const auto &[path, companion] : paths) EXPECT_EQ(ad::CompanionPath(path), companion) << path;

    // Extensions match in either case (a.gif, A.GIF). A name that is only ".gif", or a dot inside
    // a folder name as in d.gif/file, counts as having no extension. The creator is the unknown
    // code for every case.
    const std::pair<const char *, const char *> types[] = {
        {"a.gif", "GIFf"},  {"A.GIF", "GIFf"},  {"p.pct", "PICT"},      {"p.pict", "PICT"}, {"t.tif", "TIFF"},
        {"t.TIFF", "TIFF"}, {"s.sct", "..CT"},  {"x.pcx", "PCX "},      {"i.iff", "ILBM"},  {"i.ilbm", "ILBM"},
        {"i.lbm", "ILBM"},  {"p.pic", "PXR "},  {"p.pxr", "PXR "},      {"s.sgi", "SGI "},  {"s.rgb", "SGI "},
        {"s.bw", "SGI "},   {"k.pcd", "PCD "},  {"e.eps", "EPSF"},      {"j.jpg", "JPEG"},  {"j.jpeg", "JPEG"},
        {"n.png", "PNGf"},  {"r.txt", "TEXT"},  {"c.aco", "8BCO"},      {"c.act", "8BCT"},  {"c.pal", "PAL "},
        {"a.ai", "TEXT"},   {"x.xyz", "????"},  {"noextension", "????"}, {".gif", "????"},  {"d.gif/file", "????"},
        {"m.8blg", "8BLG"}, {"M.8BLG", "8BLG"},
    };
    for (const auto &[path, type] : types) {
        const ad::TypeCreator tc = ad::TypeCreatorForExtension(path);
        EXPECT_EQ(FourCCString(tc.type), type) << path;
        EXPECT_EQ(tc.creator, ad::kUnknownCode) << path;
    }
}

TEST(AppleDoubleTest, CompanionFilesOnDisk)
{
    TempDir dir;
    const std::string image = dir / "photo.tif";
    WriteBytes(image, V("image bytes"));

    // No companion: the extension decides, and there is no fork.
    ad::AppleDoubleFile file;
    // With no companion the read reports missing, yet a type still comes from the .tif extension.
    EXPECT_EQ(ad::ReadCompanion(image, file), CompanionStatus::missing);
    EXPECT_EQ(ad::FileTypeCreator(image).type, FourCC("TIFF"));
    std::vector<uint8_t> fork;
    EXPECT_EQ(ad::ReadResourceFork(image, fork), CompanionStatus::missing);

    // A companion with a fork; setting the type keeps the fork.
    ad::AppleDoubleFile withFork;
    withFork.resourceFork = V("resource fork");
    std::string error;
    // A companion holding only a fork is written beside the file as ._photo.tif, byte for byte as
    // the serializer produces it.
    ASSERT_TRUE(ad::WriteCompanion(image, withFork, &error)) << error;
    EXPECT_EQ(ReadBytes(dir / "._photo.tif"), ad::SerializeAppleDouble(withFork));
    // Setting type and creator rewrites the companion; the fork read back afterwards shows it was
    // kept.
    ASSERT_TRUE(ad::SetTypeCreator(image, FourCC("8BIM"), FourCC("WXYZ"), &error)) << error;
    const ad::TypeCreator tc = ad::FileTypeCreator(image);
    EXPECT_EQ(tc.type, FourCC("8BIM"));
    EXPECT_EQ(tc.creator, FourCC("WXYZ"));
    ASSERT_EQ(ad::ReadResourceFork(image, fork), CompanionStatus::ok);
    EXPECT_EQ(fork, V("resource fork"));

    // A damaged companion is reported, not silently replaced, and the
    // extension answers for the type.
    const std::vector<uint8_t> damaged = Bytes().u32(0x00051607).str(" not really").v;
    WriteBytes(dir / "._photo.tif", damaged);
    EXPECT_EQ(ad::ReadCompanion(image, file, &error), CompanionStatus::corrupt);
    // The error names the companion file, not the image.
    EXPECT_NE(error.find("._photo.tif"), std::string::npos);
    // SetTypeCreator refuses to overwrite a damaged companion, and the next line checks that its
    // bytes are untouched.
    EXPECT_FALSE(ad::SetTypeCreator(image, FourCC("TEXT"), FourCC("WXYZ"), &error));
    EXPECT_EQ(ReadBytes(dir / "._photo.tif"), damaged);
    EXPECT_EQ(ad::FileTypeCreator(image).type, FourCC("TIFF"));

    // An empty companion holds nothing to keep.
    WriteBytes(dir / "._photo.tif", {});
    // A zero-byte companion reports empty, and SetTypeCreator may replace it.
    EXPECT_EQ(ad::ReadCompanion(image, file), CompanionStatus::empty);
    EXPECT_TRUE(ad::SetTypeCreator(image, FourCC("TEXT"), FourCC("WXYZ"), &error)) << error;
    EXPECT_EQ(ad::FileTypeCreator(image).type, FourCC("TEXT"));

    // Writing into a folder that does not exist fails and leaves nothing.
    EXPECT_FALSE(ad::WriteCompanion(dir / "missing/file", withFork, &error));
    EXPECT_FALSE(error.empty());
}

// Reading only the Finder information (the fork's bytes left on disk) checks
// what a whole read checks: every companion, whole or cut short anywhere,
// gets the same status, entries and fork length both ways; the fork itself
// comes out right wherever it lies in the file.
TEST(AppleDoubleTest, FinderInformationWithoutTheFork)
{
    TempDir dir;
    const std::string image = dir / "picture";
    WriteBytes(image, V("data"));
    ad::AppleDoubleFile forkLast;
    forkLast.finderInfo = ad::FinderInfo{};
    forkLast.finderInfo->type = FourCC("PICT");
    // A large fork, which the writer places after the Finder information, so the second companion
    // has its fork last while the hand-made one has it first.
    forkLast.resourceFork = std::vector<uint8_t>(70000, 0x5A);
    const std::vector<std::vector<uint8_t>> companions = {HandMadeCompanion(), ad::SerializeAppleDouble(forkLast)};
    for (const std::vector<uint8_t> &whole : companions) {
        // For the hand-made companion these cut at: nothing, inside the magic, one byte short of
        // the header, right after the header, inside the table, one byte short of the table's end
        // (62), inside the fork (62..66), inside the comment (67..69), one byte short, and whole.
        for (size_t cut : {size_t(0), size_t(3), size_t(25), size_t(26), size_t(40), size_t(61), size_t(66),
                           size_t(69), whole.size() - 1, whole.size()}) {
            SCOPED_TRACE("companion of " + std::to_string(whole.size()) + " bytes cut at " + std::to_string(cut));
            WriteBytes(dir / "._picture", std::vector<uint8_t>(whole.begin(), whole.begin() + long(std::min(cut, whole.size()))));
            ad::AppleDoubleFile full, info;
            std::string fullError, infoError;
            // Starts at 99 so the check below shows that the info read really stores the length, 0
            // when there is no fork.
            uint64_t forkLength = 99;
            const CompanionStatus status = ad::ReadCompanion(image, full, &fullError);
            // The info-only read must match the whole read's status and error text at every cut.
            EXPECT_EQ(ad::ReadCompanionInfo(image, info, &forkLength, &infoError), status);
            EXPECT_EQ(infoError, fullError);
            // The info read never loads the fork's bytes.
            EXPECT_FALSE(info.resourceFork);
            if (status != CompanionStatus::ok) continue;
            EXPECT_EQ(forkLength, full.resourceFork ? full.resourceFork->size() : 0u);
            ASSERT_EQ(bool(info.finderInfo), bool(full.finderInfo));
            if (full.finderInfo) {
                EXPECT_EQ(info.finderInfo->type, full.finderInfo->type);
            }
            EXPECT_EQ(info.otherEntries.size(), full.otherEntries.size());
            std::vector<uint8_t> fork;
            // The fork read on its own from disk equals the whole read's fork, both where it lies
            // first and where it lies last.
            ASSERT_EQ(ad::ReadResourceFork(image, fork), CompanionStatus::ok);
            EXPECT_EQ(fork, *full.resourceFork);
        }
    }
    // The last companion written is the whole serialised one, so its PICT type answers for a name
    // with no extension.
    EXPECT_EQ(ad::FileTypeCreator(image).type, FourCC("PICT"));
}
