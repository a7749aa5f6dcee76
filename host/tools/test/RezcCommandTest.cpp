// The rezc program as the build runs it: output files, determinism, the
// AppleDouble form, and failures that leave no output behind.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "RezTestSupport.h"
#include "ridedu/resources/AppleDouble.h"

using namespace reztest;
namespace rsrc = ridedu::rsrc;
namespace ad = ridedu::appledouble;

namespace {

// status is the child's exit code, or -1 when the shell did not exit normally (for example when
// killed by a signal); errors holds everything it wrote to standard error.
struct RunResult {
    int status;
    std::string errors;
};

// Runs rezc through the shell from inside dir, so relative paths in arguments resolve against the
// temporary folder; arguments are pasted unquoted, so the shell splits them and strips quotes such
// as those around 'WXYZ'.
RunResult Rezc(const TempDir &dir, const std::string &arguments)
{
    const std::string errFile = dir / "stderr.txt";
    // REZC_PATH must be a string literal, since it is joined to the neighbouring literals at
    // compile time.
    const std::string command = "cd '" + dir.path() + "' && '" REZC_PATH "' " + arguments + " 2>'" + errFile + "'";
    const int raw = std::system(command.c_str());
    const std::vector<uint8_t> err = ReadFile(errFile);
    ::unlink(errFile.c_str());
    return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
}

// Returns the sorted entry names of a folder, or an empty list when it cannot be opened; sorting
// is needed because readdir gives no fixed order.
std::vector<std::string> Listing(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(path.c_str())) {
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Four resources, the last pulling blob.bin from disk: it is found through -I inc in the first
// test and next to the source in the second; "Twirl…" exercises non-ASCII source text.
const char kSource[] = R"(resource 'DLOG' 16001 "Twirl"
  bounds 40 40 330 420
  items 16001
  title "Twirl"
end
resource 'STR#' 128
  "Angle"
end
resource 'MENU' 200
  title "Filter"
  item "Twirl…"
end
resource 'TEXT' 7 include "blob.bin"
)";

}  // namespace

TEST(RezcCommandTest, OutputIsAResourceFileAndTheSameEveryTime)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "inc").c_str(), 0755), 0);
    WriteFile(dir / "inc/blob.bin", std::string("BLOB"));
    WriteFile(dir / "Twirl.r", kSource);

    // --depfile asks for a Make-style rule listing the source and every included file.
    RunResult first = Rezc(dir, "-I inc --depfile Twirl.d Twirl.r");
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(first.errors, "");
    // With no -o the output takes the source's base name with .rsrc.
    const std::vector<uint8_t> bytes = ReadFile(dir / "Twirl.rsrc");  // default name
    rsrc::ResourceFile file;
    std::string error;
    ASSERT_EQ(rsrc::ParseResourceFork(bytes.data(), bytes.size(), file, &error), rsrc::ParseStatus::ok) << error;
    EXPECT_EQ(file.resources.size(), 4u);
    EXPECT_EQ(DataOf(file, "TEXT", 7), Bytes().str("BLOB").v);
    EXPECT_EQ(DataOf(file, "STR#", 128), Bytes().u16(1).pstr("Angle").v);
    // The name was written "Twirl"; finding it as "twirl" means the named lookup ignores case.
    EXPECT_EQ(rsrc::FindNamedResource(file, FourCC("DLOG"), "twirl")->id, 16001);
    const std::vector<uint8_t> dep = ReadFile(dir / "Twirl.d");
    // The included file is listed by the path it was found under, relative to the working folder.
    EXPECT_EQ(std::string(dep.begin(), dep.end()), "Twirl.rsrc: \\\n  Twirl.r \\\n  inc/blob.bin\n");

    // The joined -Iinc form and another output name must give byte-identical output, which checks
    // both determinism and the two spellings of -I.
    ASSERT_EQ(Rezc(dir, "-Iinc -o again.rsrc Twirl.r").status, 0);
    EXPECT_EQ(ReadFile(dir / "again.rsrc"), bytes);
}

TEST(RezcCommandTest, AppleDoubleOutputCarriesTypeCreatorAndFork)
{
    TempDir dir;
    WriteFile(dir / "blob.bin", std::string("BLOB"));
    WriteFile(dir / "fixture.r", kSource);
    // The "._" name is the AppleDouble companion of picture.pct, which is why the fork is read
    // back through the data file's path.
    RunResult run = Rezc(dir, "--appledouble --type PICT --creator 'WXYZ' -o ._picture.pct fixture.r");
    ASSERT_EQ(run.status, 0) << run.errors;

    std::string error;
    std::vector<uint8_t> fork;
    ASSERT_EQ(ad::ReadResourceFork(dir / "picture.pct", fork, &error), ad::CompanionStatus::ok) << error;
    const ad::TypeCreator tc = ad::FileTypeCreator(dir / "picture.pct");
    EXPECT_EQ(tc.type, FourCC("PICT"));
    EXPECT_EQ(tc.creator, FourCC("WXYZ"));
    ASSERT_EQ(Rezc(dir, "-o plain.rsrc fixture.r").status, 0);
    // The fork stored in the companion must equal the plain resource file built from the same
    // source.
    EXPECT_EQ(fork, ReadFile(dir / "plain.rsrc"));
}

TEST(RezcCommandTest, FailuresNameTheLineAndLeaveNoOutput)
{
    TempDir dir;
    WriteFile(dir / "bad.r", "resource 'STR ' 1 \"fine\"\nresource 'DLOG' 2\n  bounds 1 2 3 4\n  itemz 5\nend\n");
    // An existing output that a failed run must leave untouched.
    WriteFile(dir / "kept.rsrc", std::string("previous output"));
    // Snapshot taken before any run, so later listings prove nothing was added, not even a
    // temporary file.
    const std::vector<std::string> before = Listing(dir.path());

    RunResult run = Rezc(dir, "-o fresh.rsrc bad.r");
    // Errors in the source or its input exit with 1; usage mistakes below exit with 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("bad.r:4: error: unknown field 'itemz'"), std::string::npos) << run.errors;
    run = Rezc(dir, "-o kept.rsrc bad.r");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(dir / "kept.rsrc"), Bytes().str("previous output").v);
    EXPECT_EQ(Listing(dir.path()), before);  // no output, no temporary file

    // A source that cannot be read, and command-line mistakes.
    run = Rezc(dir, "-o x.rsrc missing.r");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("missing.r"), std::string::npos) << run.errors;
    EXPECT_EQ(Rezc(dir, "").status, 2);
    EXPECT_EQ(Rezc(dir, "--bogus bad.r").status, 2);
    // --type is only accepted together with --appledouble.
    EXPECT_EQ(Rezc(dir, "--type TEXT bad.r").status, 2);
    // A type code must fit four characters.
    EXPECT_EQ(Rezc(dir, "--appledouble --type TOOLONG bad.r").status, 2);
    EXPECT_EQ(Rezc(dir, "-o").status, 2);
    EXPECT_EQ(Listing(dir.path()), before);
}
