// prnsetup's file rules without a display: map lines read into entries,
// their order, the entry limit; the description file replaced whole or not
// at all, through links, with its mode, and when a write or the close fails.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PrinterList.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;
using prnsetup::Entry;

namespace {

// Writes the text to an unnamed temporary file and rewinds it, so that ReadMap reads from the
// first byte. It expects ReadMap to report success and returns the entries it filled in map order.
std::vector<Entry> Read(const std::string &text)
{
    std::vector<Entry> list;
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    // fwrite leaves the position at the end, so without the rewind ReadMap would see no lines at
    // all.
    rewind(f);
    EXPECT_TRUE(prnsetup::ReadMap(f, list));
    fclose(f);
    return list;
}

// Reads in binary, so the bytes of the file compare exactly with no newline translation.
std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The unnamed stream truncates the file and is destroyed at the end of the statement, so the file
// is complete and closed before the next line runs.
void Spit(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Lists only the top level of the folder. The writer tests use it to show that no temporary or
// extra file is left beside the target.
std::set<std::string> Names(const fs::path &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(PrinterMap, LinesBecomeEntries)
{
    // "long.ppd x " is 11 bytes, so with these 1489 bytes the line is exactly 1500 bytes before
    // its newline.
    const std::string longDescription(1489, 'D');
    // sizeof counts the literal's closing NUL, which the "- 1" drops while keeping the two inner
    // NULs. Reading stops at the first one, so "here" and the b.ppd line give nothing.
    const char withNul[] = "a.ppd x Cut\0here\nb.ppd\0x y z\n";
    struct Case {
        const char *what;
        std::string text;
        std::vector<Entry> want;
    } cases[] = {
        {"name, word, three-word description", "laser.ppd LW Big Laser Printer\n",
         {{"laser.ppd", "Big Laser Printer"}}},
        {"two fields only", "laser.ppd LW\n", {}},
        {"two fields and trailing blanks", "laser.ppd LW  \t\n", {}},
        {"one field", "laser.ppd\n", {}},
        {"empty line", "\n", {}},
        {"leading blank: empty name", " LW Some Printer\n", {{"", "Some Printer"}}},
        {"tabs between fields", "a.ppd\tLW\t\tTab Printer\tv2\n", {{"a.ppd", "Tab Printer\tv2"}}},
        {"description keeps inner and trailing blanks", "a.ppd x  Wide  gap  \n", {{"a.ppd", "Wide  gap  "}}},
        {"last line without newline", "a.ppd x End\nb.ppd x Last", {{"a.ppd", "End"}, {"b.ppd", "Last"}}},
        {"a 1500-byte line is one entry, whole", "long.ppd x " + longDescription + "\nnext.ppd x N\n",
         {{"long.ppd", longDescription}, {"next.ppd", "N"}}},
        {"text ends at a NUL byte", std::string(withNul, sizeof withNul - 1), {{"a.ppd", "Cut"}}},
    };
    // ASSERT_EQ on the sizes ends this test before the loop could index past either vector.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Entry> got = Read(c.text);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].file, c.want[i].file);
            EXPECT_EQ(got[i].description, c.want[i].description);
        }
    }
}

TEST(PrinterMap, SortedByDescriptionBytesTiesInMapOrder)
{
    // Three descriptions, many ties: an unstable sort would reorder some.
    const char *descriptions[] = {"Zeta", "Alpha", "alpha", "Zeta", "\xe9t\xe9", "Alpha"};
    std::string text;
    // Line i gets description i % 6, so Zeta (0, 3) and Alpha (1, 5) appear 40 times each, and
    // alpha and the é-word 20 times each. The number in the file name f<i> records map order.
    for (int i = 0; i < 120; ++i) text += "f" + std::to_string(i) + ".ppd x " + descriptions[i % 6] + "\n";
    std::vector<Entry> list = Read(text);
    prnsetup::SortList(list);
    ASSERT_EQ(list.size(), 120u);
    // Byte order: capitals, then small letters, then bytes above 127.
    const char *order[] = {"Alpha", "Zeta", "alpha", "\xe9t\xe9"};
    // at walks the sorted list one description group at a time. Each group must be contiguous and
    // come in the order above. Strictly rising indices inside a group show that ties keep their
    // map order.
    size_t at = 0;
    for (const char *d : order) {
        int lastIndex = -1;
        size_t count = 0;
        for (; at < list.size() && list[at].description == d; ++at, ++count) {
            // substr(1) drops the leading 'f', and stoi stops at ".ppd", so "f17.ppd" gives 17.
            const int index = std::stoi(list[at].file.substr(1));
            EXPECT_GT(index, lastIndex) << d;
            lastIndex = index;
        }
        EXPECT_EQ(count, std::string(d) == "Alpha" || std::string(d) == "Zeta" ? 40u : 20u) << d;
    }
    // Reaching the end proves that no entry has a description outside the four groups.
    EXPECT_EQ(at, list.size());
    // The chosen description is the first such entry of the map.
    ASSERT_NE(prnsetup::FindDescription(list, "Zeta"), nullptr);
    // Zeta first occurs at i = 0 and Alpha at i = 1, hence f0.ppd and f1.ppd.
    EXPECT_EQ(prnsetup::FindDescription(list, "Zeta")->file, "f0.ppd");
    EXPECT_EQ(prnsetup::FindDescription(list, "Alpha")->file, "f1.ppd");
    // A prefix of a description does not match.
    EXPECT_EQ(prnsetup::FindDescription(list, "Zet"), nullptr);
}

TEST(PrinterMap, AtMostAThousandEntries)
{
    // Lines without a description do not count; the 1001st entry is left.
    std::string text;
    for (int i = 1; i <= 1001; ++i) {
        // At i = 200, 400, 600, 800 and 1000, a line with no description goes in before p<i>. So
        // the map holds 1006 lines but only 1001 entries.
        if (i % 200 == 0) text += "skipped.ppd x\n";
        text += "p" + std::to_string(i) + ".ppd x Printer " + std::to_string(i) + "\n";
    }
    const std::vector<Entry> list = Read(text);
    ASSERT_EQ(list.size(), prnsetup::kMaxEntries);
    EXPECT_EQ(list.back().file, "p1000.ppd");
}

TEST(PrinterName, OnlyNamesInsideTheFolder)
{
    EXPECT_TRUE(prnsetup::ValidPrinterName("laser1"));
    EXPECT_TRUE(prnsetup::ValidPrinterName(".."));  // "...ppd", inside the folder
    EXPECT_FALSE(prnsetup::ValidPrinterName(""));
    EXPECT_FALSE(prnsetup::ValidPrinterName("../x"));
    EXPECT_FALSE(prnsetup::ValidPrinterName("a/b"));
    EXPECT_FALSE(prnsetup::ValidPrinterName("/etc/passwd"));
    // The file name is the folder, a slash, the printer name and ".ppd".
    EXPECT_EQ(prnsetup::PpdPath("/ppd", "laser1"), "/ppd/laser1.ppd");
}

class Writer : public ::testing::Test {
protected:
    // A fixed mask of 022 makes the mode of a newly created file predictable. The previous mask is
    // kept for TearDown.
    void SetUp() override { oldMask_ = umask(022); }
    void TearDown() override { umask(oldMask_); }
    testsupport::TempDir dir_{"prnsetup"};
    mode_t oldMask_ = 0;
};

TEST_F(Writer, NewFileHoldsExactlyTheIncludeLine)
{
    const std::string path = dir_.file("laser1.ppd");
    // IncludeLine("file.ppd") is expected to give the line: *Include: "file.ppd" followed by a
    // newline.
    ASSERT_TRUE(prnsetup::ReplaceFile(path, prnsetup::IncludeLine("file.ppd")));
    EXPECT_EQ(Slurp(path), "*Include: \"file.ppd\"\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // 0666 less the umask, as a created file
    EXPECT_EQ(Names(dir_.path), std::set<std::string>{"laser1.ppd"});
}

TEST_F(Writer, NameOfTheLongestLength)
{
    // The 4-byte ".ppd" brings the name to exactly NAME_MAX bytes, the longest a single name may
    // be.
    const std::string name = std::string(NAME_MAX - 4, 'p') + ".ppd";
    ASSERT_TRUE(prnsetup::ReplaceFile(dir_.file(name), "x\n"));
    EXPECT_EQ(Names(dir_.path), std::set<std::string>{name});
}

TEST_F(Writer, ExistingFileReplacedWithItsMode)
{
    const std::string path = dir_.file("laser1.ppd");
    // The old content is longer than the new, so an overwrite in place that kept the old tail
    // would fail the comparison below.
    Spit(path, "*Include: \"old.ppd\"\nsome longer old content\n");
    // 0640 differs from the 0644 a new file would get, so the check below shows the old mode was
    // carried over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(prnsetup::ReplaceFile(path, prnsetup::IncludeLine("new.ppd")));
    EXPECT_EQ(Slurp(path), "*Include: \"new.ppd\"\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir_.path), std::set<std::string>{"laser1.ppd"});
}

TEST_F(Writer, SymbolicLinkTargetReplacedLinkKept)
{
    fs::create_directory(dir_.path / "real");
    Spit(dir_.file("real/shared.ppd"), "old\n");
    ASSERT_EQ(chmod(dir_.file("real/shared.ppd").c_str(), 0600), 0);
    fs::create_symlink("real/shared.ppd", dir_.path / "laser1.ppd");  // relative to the link's folder
    // This link is dangling, so replacing through it must create real/absent.ppd.
    fs::create_symlink(dir_.path / "real/absent.ppd", dir_.path / "laser2.ppd");  // leads nowhere yet

    ASSERT_TRUE(prnsetup::ReplaceFile(dir_.file("laser1.ppd"), "one\n"));
    ASSERT_TRUE(prnsetup::ReplaceFile(dir_.file("laser2.ppd"), "two\n"));
    EXPECT_TRUE(fs::is_symlink(dir_.path / "laser1.ppd"));
    EXPECT_TRUE(fs::is_symlink(dir_.path / "laser2.ppd"));
    EXPECT_EQ(Slurp(dir_.file("real/shared.ppd")), "one\n");
    EXPECT_EQ(Slurp(dir_.file("real/absent.ppd")), "two\n");
    // Only the owner bits (0600) remain, as set on the target before the replace.
    EXPECT_EQ(fs::status(dir_.path / "real/shared.ppd").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(dir_.path / "real"), (std::set<std::string>{"shared.ppd", "absent.ppd"}));
}

// Replacements of the write, flush and close calls that fail as a full disk
// or a lost server would. The descriptor is really closed where the fake
// close fails, as close(2) does.
namespace fakes {
ssize_t WriteFails(int, const void *, size_t)
{
    errno = ENOSPC;
    return -1;
}
ssize_t WriteNothing(int, const void *, size_t) { return 0; }
// The static flag makes the first call with more than one byte really write half. The next call
// fails and resets the flag, so a later case starts over. For the 20-byte include line sent in one
// call, that is 10 bytes, then EDQUOT.
ssize_t WriteHalfThenFail(int fd, const void *data, size_t size)
{
    static bool first = true;
    if (first && size > 1) {
        first = false;
        return write(fd, data, size / 2);
    }
    first = true;
    errno = EDQUOT;
    return -1;
}
// Writes one byte per call, or nothing when asked for zero, so ReplaceFile has to keep calling
// until all bytes are written.
ssize_t WriteOneByte(int fd, const void *data, size_t size) { return write(fd, data, size ? 1 : 0); }
int FsyncFails(int)
{
    errno = EIO;
    return -1;
}
int CloseFails(int fd)
{
    close(fd);
    errno = EIO;
    return -1;
}
}  // namespace fakes

TEST_F(Writer, FailureLeavesOldFileAndNoTemporary)
{
    // Each case below swaps exactly one of the real calls for a fake and keeps the others.
    const prnsetup::FileOps real = prnsetup::SystemFileOps();
    struct Case {
        const char *what;
        prnsetup::FileOps ops;
    } cases[] = {
        {"write fails", {fakes::WriteFails, real.fsync, real.close}},
        {"write makes no progress", {fakes::WriteNothing, real.fsync, real.close}},
        {"a short write, then a failure", {fakes::WriteHalfThenFail, real.fsync, real.close}},
        {"flush fails", {real.write, fakes::FsyncFails, real.close}},
        {"close fails", {real.write, real.fsync, fakes::CloseFails}},
    };
    const std::string path = dir_.file("laser1.ppd");
    const std::string old = "*Include: \"old.ppd\"\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same old content, so an earlier case cannot hide a later
        // one's damage.
        Spit(path, old);
        // Clearing errno first lets the check below show that a failed ReplaceFile leaves errno
        // set.
        errno = 0;
        EXPECT_FALSE(prnsetup::ReplaceFile(path, prnsetup::IncludeLine("new.ppd"), c.ops));
        EXPECT_NE(errno, 0);
        EXPECT_EQ(Slurp(path), old);
        EXPECT_EQ(Names(dir_.path), std::set<std::string>{"laser1.ppd"});
    }
    // Writes of one byte at a time still give the whole line.
    ASSERT_TRUE(prnsetup::ReplaceFile(path, prnsetup::IncludeLine("new.ppd"),
                                      {fakes::WriteOneByte, real.fsync, real.close}));
    EXPECT_EQ(Slurp(path), "*Include: \"new.ppd\"\n");
}

TEST_F(Writer, RefusesWhatIsNotARegularFile)
{
    // A folder takes the target's name, and laser2.ppd is a link to that folder.
    fs::create_directory(dir_.path / "laser1.ppd");
    fs::create_symlink("laser1.ppd", dir_.path / "laser2.ppd");
    EXPECT_FALSE(prnsetup::ReplaceFile(dir_.file("laser1.ppd"), "x\n"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(prnsetup::ReplaceFile(dir_.file("laser2.ppd"), "x\n"));
    // /dev/null is a device, not a regular file.
    EXPECT_FALSE(prnsetup::ReplaceFile("/dev/null", "x\n"));
    EXPECT_FALSE(prnsetup::ReplaceFile(dir_.file("missing/laser1.ppd"), "x\n"));
    // The refused replaces put nothing into the folder and, as the next line shows, leave no
    // temporary beside it.
    EXPECT_TRUE(fs::is_empty(dir_.path / "laser1.ppd"));
    EXPECT_EQ(Names(dir_.path), (std::set<std::string>{"laser1.ppd", "laser2.ppd"}));
}
