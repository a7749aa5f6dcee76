// Catalogue and volume information: the order and visibility of folder
// listings, the attribute bits, lengths that do not fit 32 bits, and the
// volume's lock.
#include <sys/stat.h>

#include <cstring>

#include "FilesTestSupport.h"
#include "ridedu/resources/AppleDouble.h"

namespace {

using namespace filestest;

// Wraps PBGetCatInfo in two helpers: one looks an entry up by its position in a folder, the other
// by a Mac name. Each helper clears ioNamePtr before it returns, so the block handed back never
// points into the helper's own storage.
class FilesCatalogTest : public FilesFixture {
protected:
    // Index 1 and up walks the folder's visible entries in listing order. Index -1 describes the
    // folder that dirID names. The entry's name comes back in a local Str63 and is copied out as a
    // std::string.
    OSErr ByIndex(int32_t dirID, int16_t index, CInfoPBRec &pb, std::string &name)
    {
        Str63 buffer{};
        pb = CInfoPBRec{};
        pb.hFileInfo.ioNamePtr = buffer;
        // -1 is the volume reference number that every spec and lookup in these tests reports for
        // the single volume.
        pb.hFileInfo.ioVRefNum = -1;
        pb.hFileInfo.ioDirID = dirID;
        pb.hFileInfo.ioFDirIndex = index;
        OSErr err = PBGetCatInfo(&pb, false);
        // On every call, the value PBGetCatInfo returns and the ioResult it stores must match.
        EXPECT_EQ(pb.hFileInfo.ioResult, err);
        name = PStrToString(buffer);
        // buffer dies at return, so the pointer is cleared rather than left dangling in the
        // caller's block.
        pb.hFileInfo.ioNamePtr = nullptr;
        return err;
    }
    // ioVRefNum and ioFDirIndex stay zero, so the lookup goes by name relative to dirID. A dirID
    // of 0 means the default folder, which is how ":sub:one" finds the sub folder below.
    OSErr ByName(int32_t dirID, const std::string &macName, CInfoPBRec &pb)
    {
        PStr name(macName);
        pb = CInfoPBRec{};
        pb.hFileInfo.ioNamePtr = const_cast<unsigned char *>(name.bytes);
        pb.hFileInfo.ioDirID = dirID;
        OSErr err = PBGetCatInfo(&pb, false);
        pb.hFileInfo.ioNamePtr = nullptr;
        return err;
    }
};

// The listing is expected in byte order of the names, uppercase before lowercase. It must leave
// out the dot name, the 64-character name, the FIFO and any name that does not appear in expected.
TEST_F(FilesCatalogTest, ListingIsBytewiseAndHidesWhatIsNotAFile)
{
    // HCreate gives "a" its type and creator. The loop checks these later, and "link" borrows
    // them.
    ASSERT_EQ(HCreate(0, 0, PStr("a"), FourCC("crea"), FourCC("8BCO")), noErr);  // with its companion
    for (const char *name : {"b", "B", "Z", "caf\xC3\xA9", ".hidden", "\xE6\x97\xA5", "c:d"}) WriteFile(W(name), "");
    // 64 bytes is one more than a Str63 name can hold, so this entry must stay out of the listing.
    WriteFile(W(std::string(64, 'l')), "");
    ASSERT_EQ(mkdir(W("sub").c_str(), 0755), 0);
    WriteFile(W("sub/one"), "");
    // A FIFO is neither a file nor a folder, so it is left out. The symlink below is listed, as an
    // alias.
    ASSERT_EQ(mkfifo(W("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("a", W("link").c_str()), 0);

    const int32_t workId = FolderId(work);
    // Worked order: "B" (0x42) < "Z" (0x5A) < "a" < "b" < "c/d" < "caf\x8E". The last two compare
    // '/' or ':' (below 0x61) against 'a' at the second byte. The native "c:d" is listed under its
    // Mac name "c/d".
    const std::vector<std::string> expected = {"B", "Z", "a", "b", "c/d", "caf\x8E", "link", "sub"};
    std::vector<std::string> listed;
    CInfoPBRec pb{};
    std::string name;
    // The index grows until the call answers fnfErr, which marks the end of the listing rather
    // than a failure.
    for (int16_t i = 1;; ++i) {
        OSErr err = ByIndex(workId, i, pb, name);
        if (err == fnfErr) break;
        ASSERT_EQ(err, noErr);
        listed.push_back(name);
        if (name == "a") {
            EXPECT_EQ(pb.hFileInfo.ioFlFndrInfo.fdType, FourCC("8BCO"));
            EXPECT_EQ(pb.hFileInfo.ioFlFndrInfo.fdCreator, FourCC("crea"));
            EXPECT_EQ(pb.hFileInfo.ioFlAttrib, 0);
            EXPECT_EQ(pb.hFileInfo.ioFlParID, workId);
        } else if (name == "sub") {
            // ioFlAttrib is a signed byte, so the mask is cast to match before comparing.
            EXPECT_EQ(pb.dirInfo.ioFlAttrib, int8_t(kioFlAttribDirMask));
            EXPECT_EQ(pb.dirInfo.ioDrDirID, FolderId(W("sub")));
            // One entry, "one", was written into sub.
            EXPECT_EQ(pb.dirInfo.ioDrNmFls, 1);
            EXPECT_EQ(pb.dirInfo.ioDrParID, workId);
        } else if (name == "link") {
            // The link to "a" carries the alias flag plus the type of its target.
            EXPECT_TRUE(pb.hFileInfo.ioFlFndrInfo.fdFlags & kIsAlias);
            EXPECT_EQ(pb.hFileInfo.ioFlFndrInfo.fdType, FourCC("8BCO"));
        }
    }
    EXPECT_EQ(listed, expected);

    // The folder itself, by index -1 and by an empty name.
    ASSERT_EQ(ByIndex(workId, -1, pb, name), noErr);
    EXPECT_EQ(name, "work");
    // The folder's count equals the eight listed names, so hidden entries are not counted.
    EXPECT_EQ(pb.dirInfo.ioDrNmFls, expected.size());
    EXPECT_EQ(pb.dirInfo.ioDrDirID, workId);
    EXPECT_EQ(pb.dirInfo.ioDrParID, FolderId(root));
    // An empty name with a dirID resolves to that folder itself.
    ASSERT_EQ(ByName(workId, "", pb), noErr);
    EXPECT_EQ(pb.dirInfo.ioDrDirID, workId);

    // Hidden names are there when asked for by name, and say they are invisible.
    ASSERT_EQ(ByName(workId, ".hidden", pb), noErr);
    EXPECT_TRUE(pb.hFileInfo.ioFlFndrInfo.fdFlags & kIsInvisible);
    // dirID 0 with a leading colon is a partial path from the default folder, here work.
    ASSERT_EQ(ByName(0, ":sub:one", pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioFlParID, FolderId(W("sub")));
    EXPECT_EQ(ByName(workId, "none", pb), fnfErr);
    // An unknown folder id is a missing directory (dirNFErr), not a missing file.
    EXPECT_EQ(ByIndex(12345, 1, pb, name), dirNFErr);

    // The root: its parent is the volume's.
    ASSERT_EQ(ByIndex(fsRtDirID, -1, pb, name), noErr);
    // The root folder carries the volume's name, and its parent is the fixed id above the root.
    EXPECT_EQ(name, "Linux");
    EXPECT_EQ(pb.dirInfo.ioDrParID, fsRtParID);
}

TEST_F(FilesCatalogTest, LengthsAndLocks)
{
    ASSERT_EQ(HCreate(0, 0, PStr("forked"), 0, 0), noErr);
    // HCreate left the data fork empty. This gives it 1000 bytes before the companion's resource
    // fork is set to 300.
    WriteFile(W("forked"), std::string(1000, 'd'));
    ridedu::appledouble::AppleDoubleFile companion;
    ASSERT_EQ(ridedu::appledouble::ReadCompanion(W("forked"), companion), ridedu::appledouble::CompanionStatus::ok);
    companion.resourceFork = std::vector<uint8_t>(300, 1);
    ASSERT_TRUE(ridedu::appledouble::WriteCompanion(W("forked"), companion));

    // Sparse: five gigabytes that cost no disk.
    int16_t ref = 0;
    ASSERT_EQ(ridedu::files::CreateDataFork(W("huge"), &ref), noErr);
    // 5 << 30 = 5368709120, plus 17 = 5368709137, which is far above INT32_MAX (2147483647). The
    // extra 17 keeps the low bits nonzero.
    const int64_t huge = (int64_t(5) << 30) + 17;
    ASSERT_EQ(SetEOF64(ref, huge), noErr);
    ASSERT_EQ(FSClose(ref), noErr);

    WriteFile(W("locked"), "");
    // Without a write bit, the file reports the locked attribute.
    ASSERT_EQ(chmod(W("locked").c_str(), 0444), 0);
    // A folder of mode 0555 reports both the directory bit and the locked bit.
    ASSERT_EQ(mkdir(W("shut").c_str(), 0555), 0);

    const int32_t workId = FolderId(work);
    CInfoPBRec pb{};
    ASSERT_EQ(ByName(workId, "forked", pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioFlLgLen, 1000);
    // The physical length is allowed to round up past the logical one.
    EXPECT_GE(pb.hFileInfo.ioFlPyLen, 1000);
    EXPECT_EQ(pb.hFileInfo.ioFlRLgLen, 300);
    EXPECT_EQ(pb.hFileInfo.ioFlAttrib, 0);

    ASSERT_EQ(ByName(workId, "huge", pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioFlLgLen, 0x7FFFFFFF);  // the most the field holds, never a wrapped size
    FSSpec fileSpec = SpecFor("huge");
    ASSERT_EQ(FSpOpenDF(&fileSpec, fsRdPerm, &ref), noErr);
    int64_t eof64 = 0;
    EXPECT_EQ(GetEOF64(ref, &eof64), noErr);
    EXPECT_EQ(eof64, huge);
    int32_t eof32 = 0;
    // The 32-bit call cannot hold 5368709137, so it must fail rather than report a cut-down
    // length.
    EXPECT_NE(GetEOF(ref, &eof32), noErr);
    // Open files say so.
    ASSERT_EQ(ByName(workId, "huge", pb), noErr);
    // The cast to unsigned keeps the open bits comparable to the unsigned masks.
    EXPECT_EQ(uint8_t(pb.hFileInfo.ioFlAttrib), kioFlAttribFileOpenMask | kioFlAttribDataOpenMask);
    EXPECT_EQ(pb.hFileInfo.ioFRefNum, ref);
    FSClose(ref);

    ASSERT_EQ(ByName(workId, "locked", pb), noErr);
    EXPECT_EQ(pb.hFileInfo.ioFlAttrib, kioFlAttribLockedMask);
    ASSERT_EQ(ByName(workId, "shut", pb), noErr);
    EXPECT_EQ(pb.dirInfo.ioFlAttrib, kioFlAttribDirMask | kioFlAttribLockedMask);
}

// Reports every mount as read-only, whatever path it is given.
bool AllReadOnly(const std::string &) { return true; }

TEST_F(FilesCatalogTest, VolumeInformation)
{
    HParamBlockRec pb{};
    Str63 name{};
    pb.volumeParam.ioNamePtr = name;
    // A volume reference of -1 with index 0 picks the volume by reference.
    pb.volumeParam.ioVRefNum = -1;
    ASSERT_EQ(PBHGetVInfo(&pb, false), noErr);
    const HVolumeParam &v = pb.volumeParam;
    EXPECT_EQ(PStrToString(name), "Linux");
    EXPECT_EQ(v.ioVRefNum, -1);
    EXPECT_EQ(v.ioVAtrb & (kHFSVolumeSoftwareLockMask | kHFSVolumeHardwareLockMask), 0);
    // The block size must be a positive multiple of 512.
    EXPECT_GE(v.ioVAlBlkSiz, 512);
    EXPECT_EQ(v.ioVAlBlkSiz % 512, 0);
    EXPECT_LE(v.ioVFrBlk, v.ioVNmAlBlks);

    // A read-only root mount is a software-locked volume.
    ridedu::files::SetReadOnlyMountCheck(AllReadOnly);
    pb = HParamBlockRec{};
    pb.volumeParam.ioVolIndex = 1;
    // Index 1 is the only volume. Index 2 in the cases below gives nsvErr.
    ASSERT_EQ(PBHGetVInfo(&pb), noErr);
    EXPECT_EQ(pb.volumeParam.ioVAtrb & kHFSVolumeSoftwareLockMask, kHFSVolumeSoftwareLockMask);
    EXPECT_EQ(pb.volumeParam.ioVAtrb & kHFSVolumeHardwareLockMask, 0);
    // ... and every folder on it is locked.
    EXPECT_EQ(HCreate(0, 0, PStr("new"), 0, 0), vLckdErr);
    ridedu::files::SetReadOnlyMountCheck(nullptr);

    // A positive index picks a volume by position. Index 0 goes by the volume part of a full path,
    // so "Linux:some:path" succeeds and "Floppy" does not. Index -1 goes by vRefNum, where 0 means
    // the default volume and 8 means none.
    struct Case {
        int16_t index, vRefNum;
        const char *name;
        OSErr err;
    } cases[] = {
        {2, 0, nullptr, nsvErr},
        {0, 0, "Linux:some:path", noErr},
        {0, 0, "Floppy", nsvErr},
        {-1, 8, nullptr, nsvErr},
        {-1, 0, nullptr, noErr},
    };
    for (const Case &c : cases) {
        pb = HParamBlockRec{};
        PStr given(c.name ? c.name : "");
        Str63 buffer{};
        // Copies the length byte plus the characters, for example 7 bytes for "Floppy".
        if (c.name) std::memcpy(buffer, given.bytes, given.bytes[0] + 1u);
        pb.volumeParam.ioVolIndex = c.index;
        pb.volumeParam.ioVRefNum = c.vRefNum;
        pb.volumeParam.ioNamePtr = c.name ? buffer : nullptr;
        EXPECT_EQ(PBHGetVInfo(&pb), c.err) << c.index << " " << (c.name ? c.name : "");
        // The stored ioResult must match the returned code for failures as well as successes.
        EXPECT_EQ(pb.volumeParam.ioResult, c.err);
    }
}

}  // namespace
