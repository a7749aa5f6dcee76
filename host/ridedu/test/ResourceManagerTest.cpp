/*
 * Exercises the resource chain: the system file, module fork files written to a temporary folder
 * and opened with OpenForkFile, and user files whose fork lives in an AppleDouble companion.
 * WriteFork serializes resources and writes them to disk, StrList builds STR# data, and
 * ModuleResourceScope makes one module's file current for its lifetime, restoring the system file
 * afterwards. The tests compare lookup through the chain with lookup in the current file only.
 * They also cover handle identity while loaded, detach and release, closing, and damaged string
 * lists.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "protocol/Results.h"
#include "ridedu/resources/AppleDouble.h"
#include "ridedu/files/Files.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/resources/ResourceFork.h"
#include "ridedu/resources/Resources.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;
namespace rsrc = ridedu::rsrc;

namespace {

using testsupport::TempDir;


// hasName is set only for a non-empty name.
rsrc::Resource Res(const char (&type)[5], int16_t id, std::vector<uint8_t> data, std::string name = "")
{
    rsrc::Resource r;
    r.type = FourCC(type);
    r.id = id;
    r.data = std::move(data);
    if (!name.empty()) {
        r.name = name;
        r.hasName = true;
    }
    return r;
}

std::vector<uint8_t> StrList(std::initializer_list<std::string> items)
{
    // The 16-bit big-endian count has a zero high byte, then Pascal strings follow, so at most 255
    // items.
    std::vector<uint8_t> b{0, uint8_t(items.size())};
    for (const auto &s : items) {
        b.push_back(uint8_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

std::string WriteFork(const fs::path &path, std::vector<rsrc::Resource> resources)
{
    rsrc::ResourceFile file;
    file.resources = std::move(resources);
    std::vector<uint8_t> bytes = rsrc::SerializeResourceFork(file);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
    return path.string();
}

// A Str255 is a length byte followed by that many characters.
std::string Str(const Str255 s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

TEST(ResourceManagerTest, SystemFileServesTheWatchCursor)
{
    ASSERT_TRUE(rsrc::SystemFileAvailable());
    EXPECT_EQ(CurResFile(), rsrc::kSystemResFile);
    Handle watch = GetResource(FourCC("CURS"), 4);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(GetHandleSize(watch), 68);
    EXPECT_EQ(GetResource(FourCC("CURS"), 4), watch);  // the same handle while loaded
    EXPECT_EQ(HomeResFile(watch), rsrc::kSystemResFile);
    EXPECT_NE(GetResource(FourCC("DLOG"), -4000), nullptr);
    // A failed lookup returns null and leaves resNotFound in ResError.
    EXPECT_EQ(GetResource(FourCC("DLOG"), 12345), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
}

TEST(ResourceManagerTest, OnlyTheCallingModulesFileIsInTheChain)
{
    TempDir dir;
    // Both files hold STR# 16000 with different strings, so the string that answers shows which
    // file is current.
    int16_t a = rsrc::OpenForkFile(WriteFork(dir.path / "A.rsrc", {Res("STR#", 16000, StrList({"from A", "two"}))}));
    int16_t b = rsrc::OpenForkFile(WriteFork(dir.path / "B.rsrc", {Res("STR#", 16000, StrList({"from B"}))}));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(rsrc::OpenForkFile((dir.path / "A.rsrc").string()), a);  // opened once
    Str255 s;
    {
        rsrc::ModuleResourceScope scope(a);
        EXPECT_EQ(CurResFile(), a);
        // Indexes start at 1, so this is A's second string.
        GetIndString(s, 16000, 2);
        EXPECT_EQ(Str(s), "two");
        EXPECT_NE(Get1Resource(FourCC("STR#"), 16000), nullptr);
        EXPECT_EQ(Get1Resource(FourCC("CURS"), 4), nullptr);  // the current file only
        EXPECT_NE(GetResource(FourCC("CURS"), 4), nullptr);   // the chain reaches the system
        GetIndString(s, 16000, 3);
        EXPECT_EQ(s[0], 0);  // out of range: empty
    }
    {
        rsrc::ModuleResourceScope scope(b);
        GetIndString(s, 16000, 1);
        EXPECT_EQ(Str(s), "from B");
    }
    // Leaving the scopes restores the system file, whose chain has no STR# 16000.
    EXPECT_EQ(CurResFile(), rsrc::kSystemResFile);
    EXPECT_EQ(GetResource(FourCC("STR#"), 16000), nullptr);
}

TEST(ResourceManagerTest, DetachAndReleaseGiveFreshCopies)
{
    TempDir dir;
    int16_t f = rsrc::OpenForkFile(WriteFork(dir.path / "M.rsrc", {Res("DSMP", 1000, {1, 2, 3, 4})}));
    rsrc::ModuleResourceScope scope(f);
    Handle h = GetResource(FourCC("DSMP"), 1000);
    ASSERT_NE(h, nullptr);
    // GetResource returns a handle with the resource bit in its state; DetachResource clears it,
    // leaving a plain handle the caller disposes.
    EXPECT_TRUE(HGetState(h) & (1 << kHandleResourceBit));
    DetachResource(h);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_FALSE(HGetState(h) & (1 << kHandleResourceBit));
    (*h)[0] = 99;  // the module's own copy now
    // The detached handle is no longer the loaded one, so the fork is read again into a new handle
    // holding the original bytes.
    Handle again = GetResource(FourCC("DSMP"), 1000);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, h);
    EXPECT_EQ((*again)[0], 1);
    DisposeHandle(h);
    ReleaseResource(again);
    EXPECT_FALSE(ridedu::memory::IsValidHandle(again));
    // Releasing an already released handle reports resNotFound.
    ReleaseResource(again);
    EXPECT_EQ(ResError(), resNotFound);
}

TEST(ResourceManagerTest, UserFilesOpenFromTheirCompanion)
{
    TempDir dir;
    fs::path data = dir.path / "picture.dat";
    std::ofstream(data) << "data fork";
    ridedu::appledouble::AppleDoubleFile ad;
    rsrc::ResourceFile fork;
    fork.resources = {Res("PICT", 128, {0, 10}, "first"), Res("PICT", 129, {0, 11}), Res("8BIM", 1000, {7})};
    ad.resourceFork = rsrc::SerializeResourceFork(fork);
    ASSERT_TRUE(ridedu::appledouble::WriteCompanion(data.string(), ad));

    // OpenUserFile makes the opened file current, and closing it must bring this value back.
    int16_t before = CurResFile();
    int16_t ref = rsrc::OpenUserFile(data.string(), 1);
    ASSERT_GT(ref, 0) << ResError();
    EXPECT_EQ(CurResFile(), ref);
    EXPECT_EQ(rsrc::OpenUserFile(data.string(), 1), ref);  // already open: the same file
    EXPECT_EQ(Count1Resources(FourCC("PICT")), 2);
    Handle second = Get1IndResource(FourCC("PICT"), 2);
    ASSERT_NE(second, nullptr);
    int16_t id = 0;
    ResType type = 0;
    Str255 name;
    // Index 1 within PICT is id 128, and GetResInfo reports the name it was written with.
    GetResInfo(Get1IndResource(FourCC("PICT"), 1), &id, &type, name);
    EXPECT_EQ(id, 128);
    EXPECT_EQ(type, FourCC("PICT"));
    EXPECT_EQ(Str(name), "first");
    // "FIRST" still finds "first", so named lookup ignores case.
    Str255 wanted = {5, 'F', 'I', 'R', 'S', 'T'};
    EXPECT_NE(Get1NamedResource(FourCC("PICT"), wanted), nullptr);
    CloseResFile(ref);
    EXPECT_EQ(CurResFile(), before);  // the current file moves down the chain
    // Closing the file frees the handles loaded from it.
    EXPECT_FALSE(ridedu::memory::IsValidHandle(second));

    fs::path plain = dir.path / "plain.txt";
    std::ofstream(plain) << "no fork";
    // A file without a companion fork gives eofErr, a missing file fnfErr, and both return -1.
    EXPECT_EQ(rsrc::OpenUserFile(plain.string(), 1), -1);
    EXPECT_EQ(ResError(), eofErr);
    EXPECT_EQ(rsrc::OpenUserFile((dir.path / "missing").string(), 1), -1);
    EXPECT_EQ(ResError(), fnfErr);
}

TEST(ResourceManagerTest, DamagedStringListsEndEarly)
{
    TempDir dir;
    std::vector<uint8_t> damaged{0, 5, 3, 'a', 'b', 'c', 200, 'x'};  // claims 5, second runs past the end
    int16_t f = rsrc::OpenForkFile(WriteFork(dir.path / "S.rsrc", {Res("STR#", 1, damaged)}));
    rsrc::ModuleResourceScope scope(f);
    Str255 s;
    // Only the first string fits. The second claims 200 bytes with one left, so it and every later
    // index up to the claimed 5 read empty.
    GetIndString(s, 1, 1);
    EXPECT_EQ(Str(s), "abc");
    GetIndString(s, 1, 2);
    EXPECT_EQ(s[0], 0);
    GetIndString(s, 1, 5);
    EXPECT_EQ(s[0], 0);
}

}  // namespace

namespace {

TEST(ResourceManagerTest, FileRecordsReachTheFork)
{
    TempDir dir;
    fs::path data = dir.path / "with fork";
    std::ofstream(data) << "x";
    ridedu::appledouble::AppleDoubleFile ad;
    rsrc::ResourceFile fork;
    fork.resources = {Res("PICT", 1, {1})};
    ad.resourceFork = rsrc::SerializeResourceFork(fork);
    ASSERT_TRUE(ridedu::appledouble::WriteCompanion(data.string(), ad));
    FSSpec fileSpec{};
    ASSERT_EQ(ridedu::files::SpecFromPath(data.string(), fileSpec), noErr);
    // FSpOpenResFile reaches the same companion fork through an FSSpec, and opening it again
    // returns the same ref.
    int16_t ref = FSpOpenResFile(&fileSpec, 1);
    ASSERT_GT(ref, 0) << ResError();
    EXPECT_EQ(FSpOpenResFile(&fileSpec, 1), ref);
    EXPECT_EQ(Count1Resources(FourCC("PICT")), 1);
    CloseResFile(ref);
    FSSpec missing = fileSpec;
    // Replacing the name's first character with 'W' names a file that does not exist.
    missing.name[1] = 'W';
    EXPECT_EQ(FSpOpenResFile(&missing, 1), -1);
    EXPECT_EQ(ResError(), fnfErr);
}

}  // namespace
