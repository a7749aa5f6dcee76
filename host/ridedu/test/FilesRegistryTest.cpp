// The folder-id registry: ids shared by processes, safe against concurrent
// writers, tolerant of damage, never given to a second path.
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "FilesTestSupport.h"

namespace {

using namespace filestest;
namespace dirids = ridedu::files::dirids;

// Runs `body` in a child process and returns the integers it reports.
template <typename Body> std::vector<int32_t> InChild(Body body)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dirids::ForgetCache();  // what a fresh process knows
        std::vector<int32_t> out = body();
        ssize_t size = ssize_t(out.size() * sizeof(int32_t));
        _exit(write(fds[1], out.data(), size_t(size)) == size ? 0 : 1);
    }
    close(fds[1]);
    std::vector<int32_t> got;
    int32_t value;
    while (read(fds[0], &value, sizeof value) == sizeof value) got.push_back(value);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return got;
}

class FilesRegistryTest : public FilesFixture {};

TEST_F(FilesRegistryTest, FoldersKeepTheirIdsAcrossProcesses)
{
    ASSERT_EQ(mkdir(W("shared").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(W("later").c_str(), 0755), 0);
    WriteFile(W("shared/file"), "contents");
    FSSpec mine{};
    ASSERT_EQ(ridedu::files::SpecFromPath(W("shared/file"), mine), noErr);
    ASSERT_GE(mine.parID, dirids::kFirstRegisteredId);

    // A second process finds the same id, and registers a folder of its own
    // that this process, which has read the registry already, must find too.
    std::vector<int32_t> child = InChild([&] {
        FSSpec fileSpec{};
        ridedu::files::SpecFromPath(W("shared/file"), fileSpec);
        int32_t later = 0;
        dirids::IdForFolder(W("later"), later);
        return std::vector<int32_t>{fileSpec.parID, later};
    });
    ASSERT_EQ(child.size(), 2u);
    EXPECT_EQ(child[0], mine.parID);
    std::string path;
    ASSERT_TRUE(dirids::FolderForId(child[1], path));
    EXPECT_EQ(path, W("later"));
    EXPECT_EQ(FolderId(W("later")), child[1]);
    EXPECT_NE(child[1], mine.parID);
}

TEST_F(FilesRegistryTest, AStoredSpecReopensItsFileAndSaysWhenItMoved)
{
    ASSERT_EQ(mkdir(W("docs").c_str(), 0755), 0);
    WriteFile(W("docs/picture"), "pixels");
    FSSpec fileSpec{};
    ASSERT_EQ(ridedu::files::SpecFromPath(W("docs/picture"), fileSpec), noErr);
    unsigned char stored[sizeof(FSSpec)];
    std::memcpy(stored, &fileSpec, sizeof fileSpec);

    dirids::ForgetCache();  // a later run
    FSSpec again{};
    std::memcpy(&again, stored, sizeof again);
    int16_t ref = 0;
    ASSERT_EQ(FSpOpenDF(&again, fsRdPerm, &ref), noErr);
    char buffer[16] = {};
    int32_t count = 6;
    EXPECT_EQ(FSRead(ref, &count, buffer), noErr);
    EXPECT_EQ(std::string(buffer, 6), "pixels");
    FSClose(ref);

    ASSERT_EQ(rename(W("docs/picture").c_str(), W("moved").c_str()), 0);
    dirids::ForgetCache();
    EXPECT_EQ(FSpOpenDF(&again, fsRdPerm, &ref), fnfErr);
    // The folder itself moving away is the same to the caller: the file is gone.
    WriteFile(W("docs/picture"), "x");
    ASSERT_EQ(rename(W("docs").c_str(), W("docs2").c_str()), 0);
    EXPECT_EQ(FSpOpenDF(&again, fsRdPerm, &ref), fnfErr);
    FInfo info{};
    EXPECT_EQ(FSpGetFInfo(&again, &info), fnfErr);
}

TEST_F(FilesRegistryTest, ConcurrentWritersAgreeOnEveryId)
{
    std::vector<std::string> folders;
    for (int i = 0; i < 64; ++i) {
        folders.push_back(W("f" + std::to_string(i)));
        ASSERT_EQ(mkdir(folders.back().c_str(), 0755), 0);
    }
    // Two processes register the same folders at once, in opposite orders.
    auto run = [&](bool reverse) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            dirids::ForgetCache();
            std::vector<int32_t> ids(folders.size());
            for (size_t k = 0; k < folders.size(); ++k) {
                size_t i = reverse ? folders.size() - 1 - k : k;
                if (dirids::IdForFolder(folders[i], ids[i]) != noErr) _exit(2);
            }
            ssize_t size = ssize_t(ids.size() * sizeof(int32_t));
            _exit(write(fds[1], ids.data(), size_t(size)) == size ? 0 : 1);
        }
        close(fds[1]);
        return std::make_pair(pid, fds[0]);
    };
    auto a = run(false), b = run(true);
    auto collect = [&](std::pair<pid_t, int> child) {
        std::vector<int32_t> ids(folders.size());
        size_t want = ids.size() * sizeof(int32_t), got = 0;
        while (got < want) {
            ssize_t n = read(child.second, reinterpret_cast<char *>(ids.data()) + got, want - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        close(child.second);
        int status = 0;
        waitpid(child.first, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(got, want);
        return ids;
    };
    std::vector<int32_t> idsA = collect(a), idsB = collect(b);
    EXPECT_EQ(idsA, idsB);
    EXPECT_EQ(std::set<int32_t>(idsA.begin(), idsA.end()).size(), folders.size());

    // The file holds each folder once: no id, and no path, twice.
    std::istringstream lines(ReadFile(dirids::RegistryPath()));
    std::set<std::string> ids, paths;
    int entries = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        ++entries;
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        ids.insert(line.substr(0, tab));
        paths.insert(line.substr(tab + 1));
    }
    EXPECT_EQ(entries, int(folders.size()));
    EXPECT_EQ(ids.size(), folders.size());
    EXPECT_EQ(paths.size(), folders.size());
}

TEST_F(FilesRegistryTest, DamagedLinesAreIgnoredAndTheirIdsNeverReused)
{
    const std::string file = dirids::RegistryPath();
    ASSERT_EQ(file, root + "/data/plughost/dirids");
    ASSERT_TRUE(ridedu::files::MakeFolders(ridedu::files::ParentPath(file), 0700));
    WriteFile(file,
              "# comment\n"
              "garbage without an id\n"
              "17\trelative/path\n"
              "18\t/not/../normal\n"
              "19\t/bad\\qescape\n"
              "3\t/below/the/first/id\n"
              "99999999999999\t/too/large\n"
              "20\t/first/wins\n"
              "20\t/second/loses\n"
              "21\t/first/wins\n"
              "\n"
              "\t/no/id\n"
              "400 no tab\n"
              "500\t/cut/sh");  // a write cut short: no newline
    std::string path;
    EXPECT_TRUE(dirids::FolderForId(20, path));
    EXPECT_EQ(path, "/first/wins");
    EXPECT_TRUE(dirids::FolderForId(21, path));  // the same path under a second id still resolves
    for (int32_t id : {3, 17, 18, 19, 400, 500}) EXPECT_FALSE(dirids::FolderForId(id, path)) << id;

    ASSERT_EQ(mkdir(W("new").c_str(), 0755), 0);
    EXPECT_EQ(FolderId(W("new")), 501);  // past every id any line mentions
    dirids::ForgetCache();
    EXPECT_EQ(FolderId(W("new")), 501);
    // The new entry starts a line of its own after the cut one.
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("500\t/cut/sh\n501\t" + W("new") + "\n"), std::string::npos) << text;
}

TEST_F(FilesRegistryTest, PathsWithTabsAndNewlinesSurviveTheTextFile)
{
    const std::string odd = W("tab\there\nnewline\\back");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    const int32_t id = FolderId(odd);
    dirids::ForgetCache();
    std::string path;
    ASSERT_TRUE(dirids::FolderForId(id, path));
    EXPECT_EQ(path, odd);
    EXPECT_EQ(FolderId(odd), id);
}

TEST_F(FilesRegistryTest, EnvironmentChoosesTheRegistryAndAnUnwritableOneStillWorks)
{
    EXPECT_EQ(dirids::RegistryPath(), root + "/data/plughost/dirids");
    SetEnv("RIDEDU_DATA_HOME", root + "/own");
    EXPECT_EQ(dirids::RegistryPath(), root + "/own/dirids");
    ASSERT_EQ(mkdir(W("a").c_str(), 0755), 0);
    const int32_t id = FolderId(W("a"));
    EXPECT_LT(id, dirids::kFirstProcessId);
    EXPECT_TRUE(Exists(root + "/own/dirids"));

    // A registry that cannot be made: ids still work, for this process only.
    WriteFile(root + "/blocker", "");
    SetEnv("RIDEDU_DATA_HOME", root + "/blocker/sub");
    const int32_t local = FolderId(W("a"));
    EXPECT_GE(local, dirids::kFirstProcessId);
    std::string path;
    ASSERT_TRUE(dirids::FolderForId(local, path));
    EXPECT_EQ(path, W("a"));
    EXPECT_EQ(FolderId(W("a")), local);

    // Fixed ids need no file at all.
    EXPECT_EQ(FolderId("/"), fsRtDirID);
    int32_t unused = 0;
    EXPECT_EQ(dirids::IdForFolder(W("missing"), unused), dirNFErr);
    EXPECT_EQ(dirids::IdForFolder("relative", unused), paramErr);
    EXPECT_EQ(dirids::IdForFolder(W("a/../a"), unused), paramErr);
}

}  // namespace
