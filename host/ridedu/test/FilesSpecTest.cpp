// FSSpecs: resolving names and partial paths, Mac Roman and
// native names, the native-path routine, the default and per-user folders,
// aliases and Gestalt.
#include <climits>

#include "FilesTestSupport.h"
#include "ridedu/files/Aliases.h"
#include "ridedu/files/FileSpecNative.h"
#include "ridedu/files/Folders.h"
#include "ridedu/os/Gestalt.h"

namespace {

using namespace filestest;

// Adds nothing to FilesFixture. The tests use its work folder, FolderId, SpecFor and W.
class FilesSpecTest : public FilesFixture {};

TEST_F(FilesSpecTest, MakeSpecResolvesNamesAndPartialPaths)
{
    ASSERT_EQ(mkdir(W("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(W("sub/deeper").c_str(), 0755), 0);
    WriteFile(W("file"), "");
    WriteFile(W("sub/inner"), "");
    const int32_t workId = FolderId(work), subId = FolderId(W("sub")), rootTmpId = FolderId(root);
    // Turns the work path into Mac form by dropping the leading slash and replacing each '/' with
    // ':'. For example, "/tmp/x/work" becomes "tmp:x:work", so "Linux:" + macWork is a full Mac
    // path.
    std::string macWork = work.substr(1);
    for (char &c : macWork)
        if (c == '/') c = ':';

    // Holds parID and fileSpecName even for fnfErr cases, because the spec is still filled in when
    // the last name is missing.
    struct Case {
        int16_t vRefNum;
        int32_t dirID;
        std::string name;
        OSErr err;
        int32_t parID;
        std::string fileSpecName;
    } cases[] = {
        {0, 0, "file", noErr, workId, "file"},
        {-1, workId, "file", noErr, workId, "file"},
        {0, 0, "missing", fnfErr, workId, "missing"},  // filled in all the same
        {0, 0, ":sub:inner", noErr, subId, "inner"},
        {0, subId, "::file", noErr, workId, "file"},
        {0, FolderId(W("sub/deeper")), ":::file", noErr, workId, "file"},
        {0, 0, ":sub:deeper::inner", noErr, subId, "inner"},
        {0, 0, ":sub:", noErr, workId, "sub"},
        {0, 0, "", noErr, rootTmpId, "work"},  // the folder itself
        {0, 0, ":sub::", noErr, rootTmpId, "work"},
        {0, 0, "Linux:" + macWork + ":file", noErr, workId, "file"},
        {0, 0, "linux:" + macWork + ":sub:nothing", fnfErr, subId, "nothing"},
        {-1, fsRtDirID, "", noErr, fsRtParID, "Linux"},
        {-1, fsRtParID, "Linux", noErr, fsRtParID, "Linux"},
        {0, 0, "Linux:", noErr, fsRtParID, "Linux"},
    };
    // Worked trace: from sub, "::file" goes up one level to work. From deeper, ":::file" goes up
    // two levels to work. A trailing colon, as in ":sub:", names the folder itself, so its parent
    // is work.
    for (const Case &c : cases) {
        FSSpec fileSpec{};
        EXPECT_EQ(FSMakeFSSpec(c.vRefNum, c.dirID, PStr(c.name), &fileSpec), c.err) << c.name;
        // Whatever reference was passed in, the filled spec carries -1.
        EXPECT_EQ(fileSpec.vRefNum, -1) << c.name;
        EXPECT_EQ(fileSpec.parID, c.parID) << c.name;
        EXPECT_EQ(FileSpecName(fileSpec), c.fileSpecName) << c.name;
    }

    // These calls fail before any spec is worth checking, so only the error code is compared.
    struct Failure {
        int16_t vRefNum;
        int32_t dirID;
        std::string name;
        OSErr err;
    } failures[] = {
        {0, 0, ":nosuch:file", dirNFErr},
        {0, 0, ":file:x", dirNFErr},  // a file on the way
        {0, 987654, "file", dirNFErr},
        {3, 0, "file", nsvErr},
        {0, 0, "Other:file", nsvErr},
        {0, fsRtDirID, "::x", dirNFErr},  // above the root
        {0, 0, std::string(64, 'n'), bdNamErr},
        {0, 0, "..", bdNamErr},
        {0, 0, std::string("nul\0here", 8), bdNamErr},
    };
    for (const Failure &c : failures) {
        FSSpec fileSpec{};
        EXPECT_EQ(FSMakeFSSpec(c.vRefNum, c.dirID, PStr(c.name), &fileSpec), c.err) << c.name;
    }
    FSSpec fileSpec{};
    // 63 bytes is the longest legal name, so it only misses (fnfErr). 64 bytes in the failures
    // above is a bad name.
    EXPECT_EQ(FSMakeFSSpec(0, 0, PStr(std::string(63, 'n')), &fileSpec), fnfErr);
    // A null name describes the default folder itself.
    EXPECT_EQ(FSMakeFSSpec(0, 0, nullptr, &fileSpec), noErr);  // no name: the folder itself
    EXPECT_EQ(FileSpecName(fileSpec), "work");
}

TEST_F(FilesSpecTest, NamesConvertBetweenMacRomanAndUtf8)
{
    // Mac name -> native name, through creating the file.
    struct Case {
        std::string mac, native;
    } cases[] = {
        {"caf\x8E", "caf\xC3\xA9"},         // é
        {"a/b", "a:b"},                     // a '/' never separates
        {"\xA5 bullet", "\xE2\x80\xA2 bullet"},
        {"Icon\r", "Icon\r"},
    };
    // Each case creates the file by its Mac name, checks the native file on disk, converts the
    // spec to a native path, and maps that path back to a spec. The round trip must give the same
    // name and parent.
    for (const Case &c : cases) {
        FSSpec fileSpec = SpecFor(c.mac);
        ASSERT_EQ(FSpCreate(&fileSpec, FourCC("ttxt"), FourCC("TEXT"), 0), noErr) << c.native;
        EXPECT_TRUE(Exists(W(c.native))) << c.native;
        std::string path;
        ASSERT_EQ(ridedu::files::NativePath(fileSpec, path), noErr);
        EXPECT_EQ(path, W(c.native));
        FSSpec back{};
        ASSERT_EQ(ridedu::files::SpecFromPath(path, back), noErr);
        EXPECT_EQ(FileSpecName(back), c.mac);
        EXPECT_EQ(back.parID, fileSpec.parID);
    }

    // Native names without a Mac form: no FSSpec can be made.
    struct Native {
        std::string name;
        OSErr err;
    } natives[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC", bdNamErr},  // no Mac Roman form
        {"bad\xFFutf8", bdNamErr},
        {std::string(64, 'x'), bdNamErr},
        {[] {  // 63 two-byte characters: 63 Mac Roman bytes
             // Sixty-three two-byte UTF-8 characters are 126 native bytes. They still fit, because
             // the 63-byte limit counts the converted Mac Roman bytes.
             std::string s;
             for (int i = 0; i < 63; ++i) s += "\xC3\xA9";
             return s;
         }(),
         noErr},
        {"c:d", noErr},
    };
    // Each file is created first, so any failure comes from the name alone.
    for (const Native &n : natives) {
        WriteFile(W(n.name), "");
        FSSpec fileSpec{};
        EXPECT_EQ(ridedu::files::SpecFromPath(W(n.name), fileSpec), n.err) << n.name;
    }
    FSSpec colon{};
    // A ':' in a native name shows up as '/' in the Mac name, the reverse of the "a/b" case above.
    ASSERT_EQ(ridedu::files::SpecFromPath(W("c:d"), colon), noErr);
    EXPECT_EQ(FileSpecName(colon), "c/d");
}

TEST_F(FilesSpecTest, NativePathsForTheHostAndTheUnixSide)
{
    WriteFile(W("image.png"), "");
    FSSpec fileSpec = SpecFor("image.png");
    char buffer[PATH_MAX];
    // Returns 0 on success and an OSErr code otherwise, writing the path into a PATH_MAX buffer.
    ASSERT_EQ(ql_ridedu_fsspec_to_native(&fileSpec, buffer), 0);
    EXPECT_EQ(std::string(buffer), W("image.png"));

    FSSpec root{};
    ASSERT_EQ(ridedu::files::SpecFromPath("/", root), noErr);
    EXPECT_EQ(root.parID, fsRtParID);
    EXPECT_EQ(FileSpecName(root), "Linux");
    ASSERT_EQ(ql_ridedu_fsspec_to_native(&root, buffer), 0);
    EXPECT_EQ(std::string(buffer), "/");

    FSSpec bad = fileSpec;
    bad.parID = 123456;
    // An unknown parID, an unknown volume reference and an empty name each give their own error.
    EXPECT_EQ(ql_ridedu_fsspec_to_native(&bad, buffer), dirNFErr);
    bad = fileSpec;
    bad.vRefNum = 4;
    EXPECT_EQ(ql_ridedu_fsspec_to_native(&bad, buffer), nsvErr);
    bad = fileSpec;
    bad.name[0] = 0;
    EXPECT_EQ(ql_ridedu_fsspec_to_native(&bad, buffer), bdNamErr);
    PStrFromView(bad.name, "a:b");
    EXPECT_EQ(ql_ridedu_fsspec_to_native(&bad, buffer), bdNamErr);  // an FSSpec names one file, not a path
    EXPECT_EQ(ql_ridedu_fsspec_to_native(nullptr, buffer), paramErr);

    // Relative native paths start at the working directory; ".." is lexical.
    FSSpec viaDots{};
    // "nothing" does not exist. ".." removes it before any lookup, so the path still resolves to
    // work.
    ASSERT_EQ(ridedu::files::SpecFromPath(work + "/nothing/../image.png", viaDots), noErr);
    EXPECT_EQ(viaDots.parID, fileSpec.parID);
    // A missing folder partway along the path is dirNFErr, not fnfErr.
    EXPECT_EQ(ridedu::files::SpecFromPath(W("no/such/file"), viaDots), dirNFErr);
}

TEST_F(FilesSpecTest, DefaultFolderFollowsTheEnvironment)
{
    WDPBRec pb{};
    Str63 volume{};
    pb.ioNamePtr = volume;
    // Without RIDEDU_DEFAULT_FOLDER set, the default folder is work.
    ASSERT_EQ(PBHGetVol(&pb, false), noErr);
    EXPECT_EQ(pb.ioResult, noErr);
    EXPECT_EQ(pb.ioVRefNum, -1);
    EXPECT_EQ(pb.ioWDDirID, FolderId(work));
    EXPECT_EQ(PStrToString(volume), "Linux");

    ASSERT_EQ(mkdir(W("other").c_str(), 0755), 0);
    // Once the variable is set, later default-folder lookups with vRefNum 0 and dirID 0 resolve
    // inside "other".
    SetEnv("RIDEDU_DEFAULT_FOLDER", W("other"));
    ASSERT_EQ(PBHGetVol(&pb), noErr);
    EXPECT_EQ(pb.ioWDDirID, FolderId(W("other")));
    FSSpec fileSpec{};
    // The name is missing, but parID still shows the new default folder.
    EXPECT_EQ(FSMakeFSSpec(0, 0, PStr("x"), &fileSpec), fnfErr);
    EXPECT_EQ(fileSpec.parID, FolderId(W("other")));
}

TEST_F(FilesSpecTest, FindFolderGivesPerUserFoldersFromTheEnvironment)
{
    int16_t vRef = 0;
    int32_t dirID = 0;
    // kDontCreateFolder reports fnfErr while the folder does not exist yet. kCreateFolder makes
    // it, and after that the first form succeeds.
    EXPECT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), fnfErr);
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &vRef, &dirID), noErr);
    EXPECT_EQ(vRef, -1);
    const std::string prefs = root + "/config/plughost/Preferences";
    EXPECT_EQ(dirID, FolderId(prefs));
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);

    // A preferences file the classic way: by name in that folder.
    ASSERT_EQ(HCreate(vRef, dirID, PStr("Module Prefs"), FourCC("8BIM"), FourCC("pref")), noErr);
    EXPECT_TRUE(Exists(prefs + "/Module Prefs"));

    // The temporary folder's name carries the effective user id, for example "plughost-1000" for
    // uid 1000.
    const std::string temp = root + "/tmp/plughost-" + std::to_string(geteuid());
    ASSERT_EQ(FindFolder(-1, kTemporaryFolderType, kCreateFolder, &vRef, &dirID), noErr);
    EXPECT_EQ(dirID, FolderId(temp));
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Someone else could write it: not ours to use.
    chmod(temp.c_str(), 0777);
    EXPECT_EQ(FindFolder(-1, kTemporaryFolderType, kCreateFolder, &vRef, &dirID), permErr);

    // An unknown folder type gives fnfErr. Volume reference 7 names no volume.
    EXPECT_EQ(FindFolder(kOnSystemDisk, FourCC("zzzz"), kCreateFolder, &vRef, &dirID), fnfErr);
    EXPECT_EQ(FindFolder(7, kPreferencesFolderType, kCreateFolder, &vRef, &dirID), nsvErr);
}

TEST_F(FilesSpecTest, AliasesAreSymbolicLinks)
{
    ASSERT_EQ(mkdir(W("folder").c_str(), 0755), 0);
    WriteFile(W("target.gif"), "GIF89a");
    // alias1 is a relative link to the target. alias2 is an absolute link to alias1, so it forms a
    // chain of two.
    ASSERT_EQ(symlink("target.gif", W("alias1").c_str()), 0);
    ASSERT_EQ(symlink(W("alias1").c_str(), W("alias2").c_str()), 0);
    ASSERT_EQ(symlink("folder", W("folder alias").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", W("broken").c_str()), 0);

    struct Case {
        std::string name;
        Boolean chains;
        OSErr err;
        std::string resolved;
        bool folder, aliased;
    } cases[] = {
        {"alias2", true, noErr, "target.gif", false, true},
        {"alias2", false, noErr, "alias1", false, true},
        {"alias1", true, noErr, "target.gif", false, true},
        {"folder alias", true, noErr, "folder", true, true},
        {"target.gif", true, noErr, "target.gif", false, false},
        {"folder", true, noErr, "folder", true, false},
        {"broken", true, fnfErr, "broken", false, false},
        {"missing", true, fnfErr, "missing", false, false},
    };
    for (const Case &c : cases) {
        FSSpec fileSpec = SpecFor(c.name);
        // 2 is neither true nor false, so an output the call never writes shows up as a mismatch.
        Boolean isFolder = 2, wasAliased = 2;
        EXPECT_EQ(ResolveAliasFile(&fileSpec, c.chains, &isFolder, &wasAliased), c.err) << c.name;
        EXPECT_EQ(FileSpecName(fileSpec), c.resolved) << c.name;
        // On failure, only the name is checked. "broken" keeps its own name.
        if (c.err != noErr) continue;
        // Every target here sits in work, so a resolved spec's parent must be work.
        EXPECT_EQ(fileSpec.parID, FolderId(work)) << c.name;
        EXPECT_EQ(isFolder, c.folder) << c.name;
        EXPECT_EQ(wasAliased, c.aliased) << c.name;
    }
    // The alias file itself reports the alias flag and its target's type.
    FSSpec alias = SpecFor("alias2");
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&alias, &info), noErr);
    EXPECT_EQ(info.fdType, FourCC("GIFf"));
    EXPECT_TRUE(info.fdFlags & kIsAlias);
}

TEST(FilesGestaltTest, ReportsTheAliasManagerAndTheSystem)
{
    struct Case {
        OSType selector;
        OSErr err;
        int32_t value;
    } cases[] = {
        {gestaltAliasMgrAttr, noErr, 1 << gestaltAliasMgrPresent},
        {gestaltSystemVersion, noErr, 0x0760},
        {gestaltQuickdrawVersion, noErr, 0x0230},
        {FourCC("nope"), gestaltUndefSelectorErr, 0},
    };
    for (const Case &c : cases) {
        int32_t response = 0;
        // FourCCString labels any failure with the selector it was asking about.
        EXPECT_EQ(Gestalt(c.selector, &response), c.err) << FourCCString(c.selector);
        if (c.err == noErr) {
            EXPECT_EQ(response, c.value) << FourCCString(c.selector);
        }
    }
    // A value set here is returned for a selector that has no built-in answer.
    ridedu::gestalt::SetValue(FourCC("test"), 42);
    int32_t response = 0;
    EXPECT_EQ(Gestalt(FourCC("test"), &response), noErr);
    EXPECT_EQ(response, 42);
    // A null response pointer is rejected with paramErr, even for a known selector.
    EXPECT_EQ(Gestalt(gestaltAliasMgrAttr, nullptr), paramErr);
}

}  // namespace
