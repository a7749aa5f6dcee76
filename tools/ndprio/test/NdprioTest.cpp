// The tool's checks on a fake /proc written by the test, with a scheduler
// that records: which processes are changed, for root and for an
// unprivileged caller of the set-user-id tool; which priorities and which
// executables are accepted; the verbose lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ndprio.h"

namespace fs = std::filesystem;

namespace {

// A folder below /tmp (whose parents root owns), removed at the end.
struct Scratch {
    fs::path path;
    Scratch()
    {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder. If it fails,
        // `path` stays empty.
        char tmpl[] = "/tmp/ndprio-test-XXXXXX";
        if (char *made = mkdtemp(tmpl)) path = made;
    }
    ~Scratch()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        fs::remove_all(path, ec);
    }
};

void WriteFile(const fs::path &p, const std::string &text, mode_t mode = 0644)
{
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // chmod runs.
    std::ofstream(p) << text;
    // The mode is set after the file is written because creation applies the umask. The trust
    // checks read these exact group and other write bits.
    chmod(p.c_str(), mode);
}

// The two streams of a run, captured.
struct Captured {
    // open_memstream stores the buffer address and size in these fields, so they must stay put for
    // the stream's life.
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE *out = open_memstream(&outText, &outSize);
    FILE *err = open_memstream(&errText, &errSize);
    ~Captured()
    {
        // The streams are closed before the buffers are freed, because closing updates the buffer
        // pointers one last time.
        std::fclose(out);
        std::fclose(err);
        std::free(outText);
        std::free(errText);
    }
    std::string outString()
    {
        // The buffer and size fields are only current after a flush. Each run's text accumulates,
        // so a later read also holds earlier runs' text.
        std::fflush(out);
        return std::string(outText, outSize);
    }
    std::string errString()
    {
        std::fflush(err);
        return std::string(errText, errSize);
    }
};

class RecordingScheduler : public ndprio::Scheduler {
public:
    std::vector<std::string> calls;
    // This runs before the ended and failWith checks, so a test can change the fake /proc at the
    // exact moment a task is being set.
    std::function<void(pid_t)> onSet;  // runs inside each round-robin call
    // ESRCH is returned without recording a call. The walk treats it as a task that ended and
    // moves on.
    std::set<pid_t> ended;             // tasks that answer ESRCH
    // Any nonzero code other than ESRCH makes the walk call fperror, which ends the run with 255.
    int failWith = 0;                  // every other call fails with this

    int setRoundRobin(pid_t tid, int rr) override
    {
        if (onSet) onSet(tid);
        if (ended.count(tid)) return ESRCH;
        // Only calls that succeed are recorded, so `calls` lists exactly the tasks whose
        // scheduling changed.
        if (failWith) return failWith;
        calls.push_back("rr " + std::to_string(tid) + " " + std::to_string(rr));
        return 0;
    }
    int setNormal(pid_t tid) override
    {
        // Putting a task back always succeeds here, so a test sees every setNormal the walk makes.
        calls.push_back("other " + std::to_string(tid));
        return 0;
    }
};

constexpr uid_t kCaller = 1000;
constexpr uid_t kOtherUser = 4321;
// kEditorName cut to kCommandNameMax characters: "ZeltoLumograph3.0" keeps its first 15, which is
// what the walk compares against.
constexpr const char *kName = "ZeltoLumograph3";  // the executable's name cut to 15

struct FakeProcess {
    pid_t pid, ppid, pgrp;
    const char *comm;
    // With "" no exe link is made, so opening exe fails and the walk reports that it cannot locate
    // the application.
    const char *exe;  // "editor", "other" or "" (no link)
    uid_t uid = kCaller;
    // The pid itself is always added as a task by add(), so this lists only the extra threads.
    std::vector<pid_t> tids = {};  // besides the pid itself
    unsigned long long start = 5000;
};

std::string StatLine(pid_t pid, const std::string &comm, pid_t ppid, pid_t pgrp, unsigned long long start)
{
    char line[512];
    // The fields run in /proc order: state S, ppid, pgrp, and pgrp again as session. The %llu
    // falls on field 22, the start time ParseStat reads.
    std::snprintf(line, sizeof line,
                  "%d (%s) S %d %d %d 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 2 0 %llu 12345678 300 "
                  "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n",
                  pid, comm.c_str(), ppid, pgrp, pgrp, start);
    return line;
}

std::string StatusText(const std::string &comm, pid_t tgid, uid_t uid)
{
    const std::string u = std::to_string(uid);
    // "Name:" comes first so that RealUid's search for "\nUid:" finds the line. RealUid takes the
    // first of the four equal uids after the tab.
    return "Name:\t" + comm + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + std::to_string(tgid) + "\nUid:\t" + u +
           "\t" + u + "\t" + u + "\t" + u + "\nGid:\t100\t100\t100\t100\n";
}

// A fake /proc with the editor's installation and another file of the same
// name beside it.
struct FakeSystem {
    Scratch scratch;
    // These members are initialized in declaration order, so `scratch` must come first: its folder
    // is made before these paths are built from it.
    fs::path proc = scratch.path / "proc";
    fs::path root = scratch.path / "lumograph";
    fs::path editor = root / ".system" / "ZeltoLumograph3.0";
    fs::path other = scratch.path / "elsewhere" / "ZeltoLumograph3.0";

    FakeSystem()
    {
        // WriteFile makes the parent folders with the umask applied; the chmod calls below pin
        // them to 0755 so group write bits cannot make OpenTrusted refuse them.
        WriteFile(editor, "editor\n", 0755);
        WriteFile(other, "another program\n", 0755);
        chmod(root.c_str(), 0755);
        chmod((root / ".system").c_str(), 0755);
        // "sys" and the "self" link are non-numeric entries, which NumericEntries must skip.
        fs::create_directories(proc / "sys");
        fs::create_directory_symlink(proc / "100", proc / "self");
    }

    void add(const FakeProcess &p)
    {
        fs::path dir = proc / std::to_string(p.pid);
        // The process's own stat carries the pgrp and ppid the walk classifies by. Its task
        // folders below always use ppid 101 and pgrp 100, but only their start time and uid are
        // read.
        WriteFile(dir / "stat", StatLine(p.pid, p.comm, p.ppid, p.pgrp, p.start));
        WriteFile(dir / "status", StatusText(p.comm, p.pid, p.uid));
        if (std::string(p.exe) == "editor") fs::create_symlink(editor, dir / "exe");
        if (std::string(p.exe) == "other") fs::create_symlink(other, dir / "exe");
        std::vector<pid_t> tids = {p.pid};
        tids.insert(tids.end(), p.tids.begin(), p.tids.end());
        for (pid_t tid : tids) setTask(p.pid, tid, p.start, p.uid, p.comm);
    }

    // A task as the check or a later read finds it (a task whose id was
    // taken again has another start time, often another owner).
    void setTask(pid_t pid, pid_t tid, unsigned long long start, uid_t uid = kCaller, const char *comm = kName)
    {
        fs::path dir = proc / std::to_string(pid) / "task" / std::to_string(tid);
        // A task's stat is only read for its start time; `pid` in its status is the tgid and is
        // not checked.
        WriteFile(dir / "stat", StatLine(tid, comm, 101, 100, start));
        WriteFile(dir / "status", StatusText(comm, pid, uid));
    }

    // The process runs another program from now on (as after exec).
    void runOther(pid_t pid)
    {
        fs::path exe = proc / std::to_string(pid) / "exe";
        // The old link is removed first because create_symlink fails on an existing name. The new
        // target has another device and inode, so runsEditor then fails.
        fs::remove(exe);
        fs::create_symlink(other, exe);
    }

    ndprio::Settings settings(Captured &io, bool restricted) const
    {
        ndprio::Settings s;
        s.verbose = true;
        s.restricted = restricted;
        // Fake processes default to uid kCaller, so in a restricted run they match the caller
        // unless given another owner.
        s.caller = restricted ? kCaller : 0;
        // The test owns the tree it writes, so its own euid stands in as the trusted owner.
        s.trustedOwner = geteuid();
        s.procRoot = proc.string();
        s.out = io.out;
        s.err = io.err;
        return s;
    }
};

std::string DevIno(const fs::path &p)
{
    struct stat st;
    // stat follows links, giving the file's own device and inode in the "dev,ino" form of the
    // mismatch line.
    stat(p.c_str(), &st);
    return std::to_string(st.st_dev) + "," + std::to_string(st.st_ino);
}

// Every kind of process the walk meets, run as root and as an unprivileged
// caller through the set-user-id tool.
TEST(NdprioWalk, ChangesOnlyTheEditorsRaisedProcessesOfTheRightUser)
{
    struct Case {
        const char *name;
        bool restricted;
        std::vector<std::string> calls;
        const char *otherUsersLine;  // the verbose line of the other user's process
    };
    // With priority 35, RoundRobinPriority gives 40 - 35 = 5 for every "rr" call.
    const std::vector<std::string> raisedByBoth = {"rr 150 5", "other 150", "rr 170 5", "rr 171 5",
                                                    "rr 180 5", "rr 190 5", "rr 191 5", "other 191"};
    auto calls = [&](std::vector<std::string> first) {
        first.insert(first.end(), raisedByBoth.begin(), raisedByBoth.end());
        return first;
    };
    const Case cases[] = {
        {"root", false, calls({"rr 102 5", "rr 104 5", "rr 130 5"}), "  130: set priority 35\n"},
        {"set-user-id caller", true, calls({"rr 102 5", "rr 104 5"}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem sys;
        const FakeProcess processes[] = {
            {100, 1, 100, kName, "editor"},                          // group leader
            {101, 100, 100, kName, "editor"},                        // compute thread
            {102, 101, 100, kName, "editor", kCaller, {104, 105, 106}},  // raised; 105 has ended, 106 ends when set
            {110, 101, 100, "ZeltoLumograph3.0", "editor"},          // 17 characters: never what Linux shows
            {111, 101, 100, "ZeltoLumograph", "editor"},             // 14 characters
            {112, 101, 100, "Zelto) 1 1 (x", "editor"},              // spaces and ')' in the name
            {120, 101, 100, kName, "other"},                         // the editor's name, another file
            {130, 101, 100, kName, "editor", kOtherUser},            // another user's
            {140, 101, 100, kName, "editor"},                        // gone while the walk runs
            {150, 101, 100, kName, "editor"},                        // runs another program once set
            {160, 101, 100, kName, ""},                              // no executable to look at
            {170, 101, 100, kName, "editor", kCaller, {171}},        // thread 171 replaced while being set
            {180, 101, 100, kName, "editor", kCaller, {181, 182}},   // 181 replaced, 182 another user's, before set
            {190, 101, 100, kName, "editor", kCaller, {191}},        // runs another program and 190 is replaced
        };
        for (const auto &p : processes) sys.add(p);
        // With its stat gone, task 105 fails StartTime at the check and is dropped without a
        // scheduler call.
        fs::remove(sys.proc / "102" / "task" / "105" / "stat");

        Captured io;
        RecordingScheduler sched;
        // Task 106 passes the check but answers ESRCH when set, so nothing is recorded for it.
        sched.ended = {106};
        sched.onSet = [&](pid_t tid) {
            // Process 140 was already listed, so its open folder fails later and reportError
            // writes the path with strerror to the error stream.
            if (tid == 102) fs::remove_all(sys.proc / "140");
            if (tid == 150) sys.runOther(150);
            // 171's start time changes during its own call, so "rr 171 5" is recorded but the
            // re-read fails. putBack then sees the change too and skips the setNormal.
            if (tid == 171) sys.setTask(170, 171, 7777);
            if (tid == 180) {
                // The check has already accepted 181 and 182 by this point. The re-read before
                // their calls sees the new start time and the new owner, and both are skipped.
                sys.setTask(180, 181, 7777);
                sys.setTask(180, 182, 5000, kOtherUser);
            }
            if (tid == 191) {
                sys.runOther(190);
                // This rewrites task 190's files only, not process 190's own stat, so the process
                // start time still matches. The exe link now fails, so 191 is put back and task
                // 190, whose start changed, is not.
                sys.setTask(190, 190, 8888, kOtherUser);
            }
        };
        const std::string root = sys.root.string();
        EXPECT_EQ(ndprio::Run(sys.settings(io, c.restricted), root.c_str(), "35", sched), 0);
        EXPECT_EQ(sched.calls, c.calls);
        EXPECT_EQ(io.outString(), std::string("  100: process group leader\n"
                                              "  101: looks like compute thread\n"
                                              "  102: set priority 35\n"
                                              "Unacceptable process; application does not appear to be mapped from\n"
                                              "required file; (dev,ino) mismatch: (") +
                                      DevIno(sys.editor) + ") != (" + DevIno(sys.other) + ")\n" + c.otherUsersLine +
                                      "  150: set priority 35\n"
                                      "  150: changed while being set; its threads go back to normal priority\n"
                                      "  150: thread 150 put back to normal priority\n"
                                      "Unable to locate application segment in region maps.\n"
                                      "  170: set priority 35\n"
                                      "  170: thread 171 changed while being set\n"
                                      "  170: thread 171 replaced; not put back\n"
                                      "  180: set priority 35\n"
                                      "  180: thread 181 changed before being set; skipped\n"
                                      "  180: thread 182 changed before being set; skipped\n"
                                      "  190: set priority 35\n"
                                      "  190: changed while being set; its threads go back to normal priority\n"
                                      "  190: thread 190 replaced; not put back\n"
                                      "  190: thread 191 put back to normal priority\n");
        // Only process 140's open failure reaches the error stream. reportError gives the path and
        // strerror without the program name.
        EXPECT_EQ(io.errString(), (sys.proc / "140").string() + ": No such file or directory\n");
    }
}

TEST(NdprioWalk, QuietWithoutVerboseAndFatalWhenTheSchedulerRefuses)
{
    FakeSystem sys;
    // With pgrp 50 being neither the pid nor the ppid 1, process 100 is raised.
    sys.add({100, 1, 50, kName, "editor"});
    sys.add({120, 1, 50, kName, "other"});
    Captured io;
    auto s = sys.settings(io, false);
    s.verbose = false;
    RecordingScheduler sched;
    const std::string root = sys.root.string();
    EXPECT_EQ(ndprio::Run(s, root.c_str(), "30", sched), 0);
    // Priority 30 becomes 40 - 30 = 10. Process 120 fails the device and inode check and, being
    // quiet, prints nothing.
    EXPECT_EQ(sched.calls, std::vector<std::string>{"rr 100 10"});
    EXPECT_EQ(io.outString(), "");
    EXPECT_EQ(io.errString(), "");

    sched.failWith = EPERM;
    EXPECT_EQ(ndprio::Run(s, root.c_str(), "30", sched), 255);
    // The error stream was still empty from the first run, so the whole text is just this one
    // fperror line.
    EXPECT_EQ(io.errString(), "ndprio: schedctl: Operation not permitted\n");

    s.procRoot = (sys.scratch.path / "no-proc").string();
    EXPECT_EQ(ndprio::Run(s, root.c_str(), "30", sched), 255);
    // find is used because the error stream still holds the schedctl line from the previous run.
    EXPECT_NE(io.errString().find("ndprio: Unable to open " + s.procRoot + " directory.\n"), std::string::npos);
}

TEST(NdprioPriority, OnlyWholeNumbersFrom30To39WithOrWithoutVerbose)
{
    struct Case {
        const char *text;  // null: unset
        int status;
        std::vector<std::string> calls;
    };
    // "039" passes because only digits are checked, giving 39 and so rr 1. Long digit strings are
    // capped at 390 while parsing, so they fail the range check. An unset priority returns 0 after
    // the executable check, with no call.
    const Case cases[] = {
        {"29", 255, {}},        {"30", 0, {"rr 100 10"}}, {"35", 0, {"rr 100 5"}}, {"039", 0, {"rr 100 1"}},
        {"40", 255, {}},        {"35x", 255, {}},         {"", 255, {}},           {" 35", 255, {}},
        {"-35", 255, {}},       {"+35", 255, {}},         {"99999999999", 255, {}}, {"4294967326", 255, {}},
        {nullptr, 0, {}},
    };
    FakeSystem sys;
    sys.add({100, 1, 50, kName, "editor"});
    const std::string root = sys.root.string();
    for (bool verbose : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text ? c.text : "(unset)") + (verbose ? " -v" : ""));
            Captured io;
            // Restricted with caller kCaller, which matches process 100's default owner, so only
            // the priority decides.
            auto s = sys.settings(io, true);
            s.verbose = verbose;
            RecordingScheduler sched;
            EXPECT_EQ(ndprio::Run(s, root.c_str(), c.text, sched), c.status);
            EXPECT_EQ(sched.calls, c.calls);
            // fatal prints whether verbose or not, adding the ".\n".
            EXPECT_EQ(io.errString(), c.status ? "ndprio: priority must be in the range [30, 39].\n" : "");
        }
}

// Which installations an unprivileged caller may name: the path as given,
// with no link anywhere in it, must be a regular file and folders that only
// the trusted owner (or root) can change.
TEST(NdprioExecutable, AnUnprivilegedCallerMayNameOnlyATrustedInstallation)
{
    const bool asRoot = geteuid() == 0;
    struct Case {
        const char *name;
        std::function<void(const fs::path &tree)> prepare;
        const char *rootVariable;  // relative to the scratch folder; null: unset
        bool restricted;
        int status;
        const char *error;  // the end of the error text
    };
    const Case cases[] = {
        {"trusted tree", nullptr, "tree", true, 0, ""},
        {"file of another owner",
         [](const fs::path &t) { (void)!chown((t / ".system/ZeltoLumograph3.0").c_str(), 65534, 65534); }, "tree", true,
         255, ": Operation not permitted\n"},
        {"group-writable folder", [](const fs::path &t) { chmod((t / ".system").c_str(), 0775); }, "tree", true, 255,
         ": Operation not permitted\n"},
        {"group-writable file", [](const fs::path &t) { chmod((t / ".system/ZeltoLumograph3.0").c_str(), 0775); },
         "tree", true, 255, ": Operation not permitted\n"},
        {"world-writable folder without the sticky bit", [](const fs::path &t) { chmod(t.c_str(), 0777); }, "tree",
         true, 255, ": Operation not permitted\n"},
        {"sticky world-writable folder", [](const fs::path &t) { chmod(t.c_str(), 01777); }, "tree", true, 0, ""},
        {"link to a group-writable folder", [](const fs::path &t) { chmod((t / ".system").c_str(), 0775); }, "link",
         true, 255, ": Operation not permitted\n"},
        // Links are refused wherever they are, even to a trusted file.
        {"the root a link to a trusted tree", nullptr, "link", true, 255, ": Operation not permitted\n"},
        {"the executable a link to a trusted file",
         [](const fs::path &t) {
             // The real file stays trusted; only the final component becomes a link. With
             // O_NOFOLLOW and O_PATH it opens as the link itself, which is not regular, so it is
             // refused.
             fs::rename(t / ".system/ZeltoLumograph3.0", t / ".system/real");
             fs::create_symlink("real", t / ".system/ZeltoLumograph3.0");
         },
         "tree", true, 255, ": Operation not permitted\n"},
        {"the folder a link to a trusted folder",
         [](const fs::path &t) {
             fs::rename(t / ".system", t / "real");
             fs::create_directory_symlink("real", t / ".system");
         },
         "tree", true, 255, ": Operation not permitted\n"},
        {"dots and doubled slashes walk as given", nullptr, "./tree//", true, 0, ""},
        {"root follows links", nullptr, "link", false, 0, ""},
        {"no executable", [](const fs::path &t) { fs::remove(t / ".system/ZeltoLumograph3.0"); }, "tree", true, 255,
         ": No such file or directory\n"},
        {"a folder as the executable",
         [](const fs::path &t) {
             fs::remove(t / ".system/ZeltoLumograph3.0");
             fs::create_directory(t / ".system/ZeltoLumograph3.0");
         },
         "tree", true, 255, ": Operation not permitted\n"},
        {"root keeps its reach", [](const fs::path &t) { chmod((t / ".system").c_str(), 0777); }, "tree", false, 0,
         ""},
        {"unset", nullptr, nullptr, true, 255, "ndprio: LUMOGRAPH_ROOT is not set.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // chown to another uid needs root, so this case is skipped for other users.
        if (std::string(c.name) == "file of another owner" && !asRoot) {
            std::printf("skipped '%s': giving a file away needs root\n", c.name);
            continue;
        }
        Scratch scratch;
        fs::path tree = scratch.path / "tree";
        WriteFile(tree / ".system" / "ZeltoLumograph3.0", "editor\n", 0755);
        chmod(tree.c_str(), 0755);
        chmod((tree / ".system").c_str(), 0755);
        // The "link" root names the same tree through a link, which OpenTrusted refuses and a
        // plain open follows.
        fs::create_directory_symlink(tree, scratch.path / "link");
        if (c.prepare) c.prepare(tree);

        Captured io;
        ndprio::Settings s;
        s.verbose = true;
        s.restricted = c.restricted;
        s.caller = kCaller;
        s.trustedOwner = geteuid();
        s.out = io.out;
        s.err = io.err;
        RecordingScheduler sched;
        // `root` is only built when the variable is set; an unset case passes null to Run.
        const std::string root = c.rootVariable ? (scratch.path / c.rootVariable).string() : "";
        EXPECT_EQ(ndprio::Run(s, c.rootVariable ? root.c_str() : nullptr, nullptr, sched), c.status);
        const std::string err = io.errString();
        // A refused executable goes through fperror: the program name, the full path, then
        // strerror.
        if (c.rootVariable && c.status)
            EXPECT_EQ(err, "ndprio: " + root + "/.system/ZeltoLumograph3.0" + c.error);
        else
            EXPECT_EQ(err, c.error);
    }
    // A relative root starts from a folder nobody checked.
    Captured io;
    ndprio::Settings s;
    s.restricted = true;
    s.verbose = true;
    s.caller = kCaller;
    s.trustedOwner = geteuid();
    s.out = io.out;
    s.err = io.err;
    RecordingScheduler sched;
    // A relative root is refused with EPERM by OpenTrusted before any folder is opened.
    EXPECT_EQ(ndprio::Run(s, "tmp", nullptr, sched), 255);
    EXPECT_EQ(io.errString(), "ndprio: tmp/.system/ZeltoLumograph3.0: Operation not permitted\n");
}

TEST(NdprioStat, FieldsAroundAnyCommandName)
{
    // ParseStat takes the name between the first '(' and the last ')', so names holding spaces or
    // parentheses still leave the fields after them in place. "" gives "()".
    for (const char *comm : {"ZeltoLumograph3", "a b", "x) 7 7 (y", ")", "(", ""}) {
        SCOPED_TRACE(comm);
        const std::string line = StatLine(4242, comm, 17, 23, 987654321);
        ndprio::ProcStat st;
        ASSERT_TRUE(ndprio::ParseStat(line, st));
        EXPECT_EQ(st.pid, 4242);
        EXPECT_EQ(st.comm, comm);
        EXPECT_EQ(st.ppid, 17);
        EXPECT_EQ(st.pgrp, 23);
        EXPECT_EQ(st.startTime, 987654321ull);
    }
    ndprio::ProcStat st;
    // These fail in turn on no '(', on no ')', on too few fields before field 22, and on no pid
    // before the '('.
    for (const char *bad : {"", "12 (x S 1 2", "12 (x) S 1 2 3", "(x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20"})
        EXPECT_FALSE(ndprio::ParseStat(bad, st)) << bad;
}

}  // namespace
