// Calls on files by FSSpec: create, Finder information, rename,
// exchange, delete, folders, locks and flushing. Companions ("._name") must
// stay with their files through all of them.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include "FilesTestSupport.h"
#include "ridedu/resources/AppleDouble.h"

namespace {

using namespace filestest;
namespace ad = ridedu::appledouble;

class FilesCallsTest : public FilesFixture {
protected:
    // Creates a file with a type and contents.
    FSSpec Make(const std::string &name, const char (&type)[5], const std::string &contents)
    {
        FSSpec fileSpec = SpecFor(name);
        // Every file made here has creator crea; only the type comes from the caller. FSpCreate
        // writes the companion before the host file gets its contents.
        EXPECT_EQ(FSpCreate(&fileSpec, FourCC("crea"), FourCC(type), 0), noErr) << name;
        WriteFile(W(name), contents);
        return fileSpec;
    }
    OSType TypeOf(const FSSpec &fileSpec)
    {
        FInfo info{};
        EXPECT_EQ(FSpGetFInfo(&fileSpec, &info), noErr) << FileSpecName(fileSpec);
        return info.fdType;
    }
};

TEST_F(FilesCallsTest, CreateRecordsTypeAndCreator)
{
    FSSpec fileSpec = SpecFor("Brush Set");
    ASSERT_EQ(FSpCreate(&fileSpec, FourCC("8BIM"), FourCC("GIFf"), 0), noErr);
    // Creating an existing name fails with dupFNErr.
    EXPECT_EQ(FSpCreate(&fileSpec, FourCC("8BIM"), FourCC("GIFf"), 0), dupFNErr);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&fileSpec, &info), noErr);
    EXPECT_EQ(info.fdType, FourCC("GIFf"));
    EXPECT_EQ(info.fdCreator, FourCC("8BIM"));
    EXPECT_EQ(info.fdFlags, 0);
    // The companion is an ordinary AppleDouble file any tool can read.
    EXPECT_EQ(ad::FileTypeCreator(W("Brush Set")).type, FourCC("GIFf"));

    // Volume 0 and folder 0 address the same default folder, so Brush Set is found again by
    // HCreate.
    EXPECT_EQ(HCreate(0, 0, PStr("Brush Set"), FourCC("lmbs"), FourCC("????")), dupFNErr);
    ASSERT_EQ(HCreate(0, 0, PStr("Styles"), FourCC("lmbs"), FourCC("????")), noErr);
    ASSERT_EQ(HGetFInfo(0, 0, PStr("Styles"), &info), noErr);
    EXPECT_EQ(info.fdCreator, FourCC("lmbs"));

    // Without a companion the extension gives the type.
    for (const char *name : {"photo.pict", "PHOTO.PCT"}) {
        WriteFile(W(name), "");
        FSSpec pict = SpecFor(name);
        EXPECT_EQ(TypeOf(pict), FourCC("PICT")) << name;
    }
    // A stale companion left without its file does not leak into a new file.
    ad::AppleDoubleFile orphan;
    orphan.finderInfo = ad::FinderInfo{};
    orphan.finderInfo->type = FourCC("OLD ");
    orphan.resourceFork = std::vector<uint8_t>(300, 7);
    ASSERT_TRUE(ad::WriteCompanion(W("fresh"), orphan));
    FSSpec fresh = SpecFor("fresh");
    ASSERT_EQ(FSpCreate(&fresh, FourCC("ttxt"), FourCC("TEXT"), 0), noErr);
    ad::AppleDoubleFile now;
    ASSERT_EQ(ad::ReadCompanion(W("fresh"), now), ad::CompanionStatus::ok);
    EXPECT_EQ(now.finderInfo->type, FourCC("TEXT"));
    EXPECT_FALSE(now.resourceFork.has_value());

    FSSpec nowhere = fileSpec;
    // A parent folder ID that does not exist gives dirNFErr, and a name shaped like a companion
    // gives bdNamErr.
    nowhere.parID = 99999;
    EXPECT_EQ(FSpCreate(&nowhere, 0, 0, 0), dirNFErr);
    FSSpec companionLike = SpecFor("._sneaky");
    EXPECT_EQ(FSpCreate(&companionLike, 0, 0, 0), bdNamErr);
}

TEST_F(FilesCallsTest, SetFinderInfoKeepsTheResourceFork)
{
    FSSpec fileSpec = Make("doc", "TEXT", "text");
    ad::AppleDoubleFile companion;
    ASSERT_EQ(ad::ReadCompanion(W("doc"), companion), ad::CompanionStatus::ok);
    // The companion holds both Finder info and resource fork, so setting the info must rewrite it
    // without losing the fork.
    companion.resourceFork = std::vector<uint8_t>{1, 2, 3};
    ASSERT_TRUE(ad::WriteCompanion(W("doc"), companion));

    FInfo info{FourCC("PICT"), FourCC("ttxt"), kHasBundle, Point{5, 6}, 0};
    ASSERT_EQ(FSpSetFInfo(&fileSpec, &info), noErr);
    FInfo back{};
    ASSERT_EQ(FSpGetFInfo(&fileSpec, &back), noErr);
    EXPECT_EQ(back.fdType, FourCC("PICT"));
    EXPECT_EQ(back.fdCreator, FourCC("ttxt"));
    EXPECT_EQ(back.fdFlags, kHasBundle);
    // fdLocation is a Point, v then h, so its h reads back as 6.
    EXPECT_EQ(back.fdLocation.h, 6);
    ASSERT_EQ(ad::ReadCompanion(W("doc"), companion), ad::CompanionStatus::ok);
    EXPECT_EQ(companion.resourceFork, (std::vector<uint8_t>{1, 2, 3}));

    // A damaged companion is not overwritten.
    WriteFile(W("._doc"), std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(18, '\xFF'));
    EXPECT_EQ(FSpSetFInfo(&fileSpec, &info), ioErr);
}

TEST_F(FilesCallsTest, RenameTakesTheCompanionAlong)
{
    FSSpec fileSpec = Make("before", "8BCO", "colours");
    Make("taken", "TEXT", "other");
    int16_t ref = 0;
    // The data fork stays open through the renames to show that a refnum follows its file.
    ASSERT_EQ(FSpOpenDF(&fileSpec, fsRdPerm, &ref), noErr);

    // A taken name gives dupFNErr and leaves the other file as it was. A colon is the Mac path
    // separator and cannot be in a name.
    EXPECT_EQ(FSpRename(&fileSpec, PStr("taken")), dupFNErr);
    EXPECT_EQ(ReadFile(W("taken")), "other");
    EXPECT_EQ(FSpRename(&fileSpec, PStr("bad:name")), bdNamErr);

    // Slash and colon trade places between Mac and host names, so after/slash is stored as
    // after:slash, with its companion renamed too.
    ASSERT_EQ(FSpRename(&fileSpec, PStr("after/slash")), noErr);
    EXPECT_FALSE(Exists(W("before")));
    EXPECT_FALSE(Exists(W("._before")));
    EXPECT_EQ(ReadFile(W("after:slash")), "colours");
    FSSpec renamed = SpecFor("after/slash");
    EXPECT_EQ(TypeOf(renamed), FourCC("8BCO"));
    // An open file keeps working, and its recorded path follows.
    EXPECT_EQ(ridedu::files::PathOfRefNum(ref), W("after:slash"));
    FSClose(ref);

    // A file without a companion does not pick up a stale one.
    WriteFile(W("plain.txt"), "");
    ad::AppleDoubleFile stale;
    stale.finderInfo = ad::FinderInfo{};
    stale.finderInfo->type = FourCC("JUNK");
    ASSERT_TRUE(ad::WriteCompanion(W("new.txt"), stale));
    FSSpec plain = SpecFor("plain.txt");
    ASSERT_EQ(FSpRename(&plain, PStr("new.txt")), noErr);
    // The type comes out TEXT, not the stale JUNK.
    EXPECT_EQ(TypeOf(SpecFor("new.txt")), FourCC("TEXT"));

    // Folders rename too.
    ASSERT_EQ(mkdir(W("dir").c_str(), 0755), 0);
    FSSpec dir = SpecFor("dir");
    ASSERT_EQ(FSpRename(&dir, PStr("dir2")), noErr);
    EXPECT_TRUE(Exists(W("dir2")));
}

TEST_F(FilesCallsTest, ExchangeSwapsContentsAndCompanions)
{
    FSSpec original = Make("Picture", "PICT", "old contents");
    FSSpec temporary = Make("Picture temp", "GIFf", "new contents");
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&original, fsRdPerm, &ref), noErr);

    // The original is open during the swap, and its refnum ends up on the other name.
    ASSERT_EQ(FSpExchangeFiles(&temporary, &original), noErr);
    EXPECT_EQ(ReadFile(W("Picture")), "new contents");
    EXPECT_EQ(TypeOf(original), FourCC("GIFf"));
    EXPECT_EQ(ReadFile(W("Picture temp")), "old contents");
    EXPECT_EQ(TypeOf(temporary), FourCC("PICT"));
    // The open file still reads what it had; that now lives under the other name.
    char buffer[3] = {};
    int32_t count = 3;
    EXPECT_EQ(FSRead(ref, &count, buffer), noErr);
    EXPECT_EQ(std::string(buffer, 3), "old");
    EXPECT_EQ(ridedu::files::PathOfRefNum(ref), W("Picture temp"));
    FSClose(ref);

    // The one-step replace: then the old contents go.
    ASSERT_EQ(FSpDelete(&temporary), noErr);
    EXPECT_FALSE(Exists(W("._Picture temp")));
    EXPECT_EQ(TypeOf(original), FourCC("GIFf"));

    // Only one of the two has a companion: it moves to the other name.
    WriteFile(W("bare.gif"), "bare");
    FSSpec bare = SpecFor("bare.gif");
    // Only Picture has a companion, so the swap moves it to bare.gif and leaves Picture without
    // one.
    ASSERT_EQ(FSpExchangeFiles(&original, &bare), noErr);
    EXPECT_EQ(TypeOf(bare), FourCC("GIFf"));
    EXPECT_FALSE(Exists(W("._Picture")));
    EXPECT_EQ(ReadFile(W("Picture")), "bare");

    FSSpec missing = SpecFor("missing");
    // Both sides must be existing files: a missing one gives fnfErr and a folder gives paramErr.
    EXPECT_EQ(FSpExchangeFiles(&original, &missing), fnfErr);
    ASSERT_EQ(mkdir(W("folder").c_str(), 0755), 0);
    FSSpec folder = SpecFor("folder");
    EXPECT_EQ(FSpExchangeFiles(&original, &folder), paramErr);
}

// The way exchanges go where the file system cannot swap two names at once.
TEST_F(FilesCallsTest, ExchangeByRenamesSwapsOrLeavesAllAsItWas)
{
    WriteFile(W("one"), "1");
    WriteFile(W("two"), "2");
    // ExchangeByRenames returns 0 on success, otherwise an errno value.
    ASSERT_EQ(ridedu::files::ExchangeByRenames(W("one"), W("two")), 0);
    EXPECT_EQ(ReadFile(W("one")), "2");
    EXPECT_EQ(ReadFile(W("two")), "1");

    // The second name is missing: the first is put back.
    EXPECT_EQ(ridedu::files::ExchangeByRenames(W("one"), W("none")), ENOENT);
    EXPECT_EQ(ReadFile(W("one")), "2");
    EXPECT_EQ(ReadFile(W("two")), "1");
    // No temporary name is left behind.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + work + "' | grep exchange)\"").c_str()), 0);
}

TEST_F(FilesCallsTest, DeleteRemovesTheCompanionAndRefusesWhatItMustNot)
{
    FSSpec fileSpec = Make("gone", "TEXT", "x");
    ASSERT_TRUE(Exists(W("._gone")));
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&fileSpec, fsRdPerm, &ref), noErr);
    // An open file cannot be deleted. Once closed, the file and its companion go together, and a
    // second delete finds nothing.
    EXPECT_EQ(FSpDelete(&fileSpec), fBsyErr);
    FSClose(ref);
    ASSERT_EQ(FSpDelete(&fileSpec), noErr);
    EXPECT_FALSE(Exists(W("gone")));
    EXPECT_FALSE(Exists(W("._gone")));
    EXPECT_EQ(FSpDelete(&fileSpec), fnfErr);

    ASSERT_EQ(mkdir(W("full").c_str(), 0755), 0);
    WriteFile(W("full/.hidden"), "");
    EXPECT_EQ(HDelete(0, 0, PStr("full")), fBsyErr);  // even hidden contents keep a folder
    ASSERT_EQ(unlink(W("full/.hidden").c_str()), 0);
    EXPECT_EQ(HDelete(0, 0, PStr("full")), noErr);
    EXPECT_FALSE(Exists(W("full")));

    // An alias goes, its target stays.
    WriteFile(W("target"), "t");
    ASSERT_EQ(symlink("target", W("link").c_str()), 0);
    // HDelete removes the symbolic link itself.
    EXPECT_EQ(HDelete(0, 0, PStr("link")), noErr);
    EXPECT_TRUE(Exists(W("target")));
}

// Locked files and folders refuse changes whoever runs, root included.
TEST_F(FilesCallsTest, LockedFilesAndFoldersEvenForRoot)
{
    FSSpec fileSpec = Make("locked", "TEXT", "keep");
    // A file without write permission counts as locked.
    ASSERT_EQ(chmod(W("locked").c_str(), 0444), 0);
    int16_t ref = 0;
    // Opening for writing is refused with permErr, and changes are refused with fLckdErr. The
    // contents stay, and reading still works.
    EXPECT_EQ(FSpOpenDF(&fileSpec, fsWrPerm, &ref), permErr);
    EXPECT_EQ(FSpOpenDF(&fileSpec, fsRdWrPerm, &ref), permErr);
    EXPECT_EQ(FSpDelete(&fileSpec), fLckdErr);
    EXPECT_EQ(FSpRename(&fileSpec, PStr("other")), fLckdErr);
    FInfo info{};
    EXPECT_EQ(FSpSetFInfo(&fileSpec, &info), fLckdErr);
    FSSpec plain = Make("plain", "TEXT", "p");
    EXPECT_EQ(FSpExchangeFiles(&fileSpec, &plain), fLckdErr);
    EXPECT_EQ(ReadFile(W("locked")), "keep");
    ASSERT_EQ(FSpOpenDF(&fileSpec, fsRdPerm, &ref), noErr);
    FSClose(ref);
    EXPECT_EQ(HOpenDF(0, 0, PStr("locked"), fsWrPerm, &ref), permErr);
    EXPECT_EQ(HOpenDF(0, 0, PStr(":nothing"), fsRdPerm, &ref), fnfErr);
    // fsCurPerm succeeds on the locked file, here reached through volume -1 and the work folder's
    // ID.
    ASSERT_EQ(HOpenDF(-1, FolderId(work), PStr("locked"), fsCurPerm, &ref), noErr);
    FSClose(ref);

    ASSERT_EQ(mkdir(W("shut").c_str(), 0755), 0);
    WriteFile(W("shut/inside"), "in");
    // A folder without write permission is locked: creating, deleting, making a folder or renaming
    // inside it gives vLckdErr.
    ASSERT_EQ(chmod(W("shut").c_str(), 0555), 0);
    const int32_t shut = FolderId(W("shut"));
    EXPECT_EQ(HCreate(0, shut, PStr("new"), 0, 0), vLckdErr);
    EXPECT_EQ(HDelete(0, shut, PStr("inside")), vLckdErr);
    int32_t newID = 0;
    EXPECT_EQ(DirCreate(0, shut, PStr("sub"), &newID), vLckdErr);
    FSSpec inside{};
    ASSERT_EQ(FSMakeFSSpec(0, shut, PStr("inside"), &inside), noErr);
    EXPECT_EQ(FSpRename(&inside, PStr("renamed")), vLckdErr);
    EXPECT_TRUE(Exists(W("shut/inside")));
    // Files in a locked folder can still be written.
    ASSERT_EQ(FSpOpenDF(&inside, fsRdWrPerm, &ref), noErr);
    FSClose(ref);
}

TEST_F(FilesCallsTest, DirCreateGivesTheIdSpecsUse)
{
    int32_t id = 0;
    ASSERT_EQ(DirCreate(0, 0, PStr("Styles"), &id), noErr);
    // Created folders get IDs from the registered range.
    EXPECT_GE(id, ridedu::files::dirids::kFirstRegisteredId);
    int32_t again = 0;
    EXPECT_EQ(DirCreate(0, 0, PStr("Styles"), &again), dupFNErr);
    FSSpec fileSpec{};
    // FSMakeFSSpec reports fnfErr for a name not yet there but still fills in the spec, which
    // FSpCreate then uses.
    EXPECT_EQ(FSMakeFSSpec(-1, id, PStr("style 1"), &fileSpec), fnfErr);
    EXPECT_EQ(fileSpec.parID, id);
    ASSERT_EQ(FSpCreate(&fileSpec, FourCC("lmbs"), FourCC("????"), 0), noErr);

    FSSpec nested = SpecFor("Nested");
    int32_t nestedId = 0;
    ASSERT_EQ(FSpDirCreate(&nested, 0, &nestedId), noErr);
    EXPECT_EQ(nestedId, FolderId(W("Nested")));
    // A path through a folder that does not exist gives dirNFErr.
    EXPECT_EQ(DirCreate(0, 0, PStr(":nowhere:x"), &again), dirNFErr);
}

TEST_F(FilesCallsTest, FlushVolCoversWhatWasWritten)
{
    FSSpec fileSpec = SpecFor("data");
    ASSERT_EQ(FSpCreate(&fileSpec, 0, 0, 0), noErr);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&fileSpec, fsWrPerm, &ref), noErr);
    int32_t count = 4;
    ASSERT_EQ(FSWrite(ref, &count, "data"), noErr);
    ASSERT_EQ(FSClose(ref), noErr);
    // Flushing after close still reaches the file; a file deleted meanwhile
    // has nothing left to flush.
    Make("deleted", "TEXT", "");
    ASSERT_EQ(HDelete(0, 0, PStr("deleted")), noErr);
    // The default volume can be named by -1, 0 or Linux:. Reference 9 and the name Floppy match no
    // volume and give nsvErr.
    EXPECT_EQ(FlushVol(nullptr, -1), noErr);
    EXPECT_EQ(FlushVol(nullptr, 0), noErr);
    EXPECT_EQ(FlushVol(PStr("Linux:"), 0), noErr);
    EXPECT_EQ(FlushVol(nullptr, 9), nsvErr);
    EXPECT_EQ(FlushVol(PStr("Floppy"), -1), nsvErr);
}

// A real read-only mount, in a private mount namespace of a child process so
// nothing outlives the test.
TEST_F(FilesCallsTest, ReadOnlyMountLocksItsFolders)
{
    const std::string mountPoint = W("ro");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child sets up the mount and sends four results through the pipe. 1 means the mount could
    // not be made, 0 a pass and -1 a failure. The third slot carries HCreate's error code.
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int16_t result[4] = {1, 1, 1, 1};  // 1: cannot run here
        // Making / recursively private keeps the read-only tmpfs from propagating out of the new
        // mount namespace.
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
            result[0] = ridedu::files::OnReadOnlyMount(mountPoint) ? 0 : -1;
            CInfoPBRec pb{};
            // An index of -1 asks about the folder named by ioDrDirID itself.
            pb.dirInfo.ioFDirIndex = -1;
            pb.dirInfo.ioDrDirID = FolderId(mountPoint);
            result[1] = PBGetCatInfo(&pb, false) == noErr && (pb.dirInfo.ioFlAttrib & kioFlAttribLockedMask) ? 0 : -1;
            result[2] = HCreate(0, pb.dirInfo.ioDrDirID, PStr("x"), 0, 0);
            // The work folder outside the mount must not count as read-only.
            result[3] = ridedu::files::OnReadOnlyMount(work) ? -1 : 0;
        }
        // _exit skips the inherited atexit handlers and stdio flushing; the exit status tells
        // whether the whole result was written.
        _exit(write(fds[1], result, sizeof result) == sizeof result ? 0 : 1);
    }
    close(fds[1]);
    int16_t result[4] = {};
    ASSERT_EQ(read(fds[0], result, sizeof result), ssize_t(sizeof result));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    // A child that could not make the mount turns the test into a skip, not a failure.
    if (result[0] == 1) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(result[0], 0) << "statvfs does not see the read-only mount";
    EXPECT_EQ(result[1], 0) << "the folder's locked bit";
    EXPECT_EQ(result[2], vLckdErr);
    EXPECT_EQ(result[3], 0);
}

}  // namespace
