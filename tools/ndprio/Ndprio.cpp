// The checks and the walk of ndprio: the editor's executable, the requested
// priority, then every process of /proc that runs the executable.
#include "Ndprio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ndprio {

void reportError(const Settings &s, const char *text)
{
    const int saved = errno;
    std::fflush(s.out);
    std::fprintf(s.err, "%s: %s\n", text, std::strerror(saved));
    errno = saved;
}

void fperror(const Settings &s, const char *text)
{
    const int saved = errno;
    std::fflush(s.out);
    std::fprintf(s.err, "%s: ", s.progname.c_str());
    errno = saved;
    reportError(s, text);
    throw Exit{255};
}

void fatal(const Settings &s, const char *format, ...)
{
    std::fflush(s.out);
    std::fprintf(s.err, "%s: ", s.progname.c_str());
    va_list args;
    va_start(args, format);
    std::vfprintf(s.err, format, args);
    va_end(args);
    std::fputs(".\n", s.err);
    throw Exit{255};
}

bool ParsePriority(const char *text, int &priority)
{
    if (!text || !*text) return false;
    int value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > kHighestPriority * 10) value = kHighestPriority * 10;  // no overflow on long strings
    }
    if (value < kLowestPriority || value > kHighestPriority) return false;
    priority = value;
    return true;
}

template <typename T>
static bool ParseNumber(std::string_view &rest, T &value)
{
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data()) return false;
    rest.remove_prefix(static_cast<size_t>(end - rest.data()));
    return true;
}

static bool SkipField(std::string_view &rest)
{
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return false;
    size_t end = rest.find(' ');
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return true;
}

bool ParseStat(std::string_view text, ProcStat &stat)
{
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    std::string_view head = text.substr(0, open);
    if (!ParseNumber(head, stat.pid)) return false;
    stat.comm = text.substr(open + 1, close - open - 1);
    std::string_view rest = text.substr(close + 1);
    // Fields 3 (state) to 22 (start time), counted from the pid as 1.
    if (!SkipField(rest) || !ParseNumber(rest, stat.ppid) || !ParseNumber(rest, stat.pgrp)) return false;
    for (int field = 6; field < 22; ++field)
        if (!SkipField(rest)) return false;
    return ParseNumber(rest, stat.startTime);
}

namespace {

// Reads a small /proc file relative to a held directory into `buf`; the
// length read, or -1 with errno set (ENOENT or ESRCH once the process is
// gone).
ssize_t ReadAt(int dirfd, const char *name, char *buf, size_t size)
{
    int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    return static_cast<ssize_t>(got);
}

bool ReadStat(int dirfd, char (&buf)[1024], ProcStat &stat)
{
    ssize_t n = ReadAt(dirfd, "stat", buf, sizeof buf);
    if (n < 0) return false;
    if (!ParseStat(std::string_view(buf, static_cast<size_t>(n)), stat)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool StartTime(int dirfd, unsigned long long &start)
{
    char buf[1024];
    ProcStat stat;
    if (!ReadStat(dirfd, buf, stat)) return false;
    start = stat.startTime;
    return true;
}

// The real uid, the first number of the "Uid:" line of the status file.
bool RealUid(int dirfd, uid_t &uid)
{
    char buf[4096];
    ssize_t n = ReadAt(dirfd, "status", buf, sizeof buf);
    if (n < 0) return false;
    std::string_view text(buf, static_cast<size_t>(n));
    size_t at = text.find("\nUid:");
    if (at == std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    std::string_view rest = text.substr(at + 5);
    while (!rest.empty() && rest.front() == '\t') rest.remove_prefix(1);
    if (!ParseNumber(rest, uid)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// The numeric entries of a directory, in ascending order.
std::vector<pid_t> NumericEntries(DIR *dir)
{
    std::vector<pid_t> ids;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        pid_t id = 0;
        const char *end = e->d_name + std::strlen(e->d_name);
        auto [stop, ec] = std::from_chars(e->d_name, end, id);
        if (ec == std::errc() && stop == end && id > 0) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

bool OwnerTrusted(const struct stat &st, uid_t trustedOwner) { return st.st_uid == 0 || st.st_uid == trustedOwner; }

bool WritableByOthers(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Opens the executable as an unprivileged caller names it: the path is
// walked exactly as given, one component at a time from "/", each opened
// without following a link and checked on its own descriptor. A link
// anywhere in it is refused, so what is checked is what the path names:
// every folder (the root given included) owned by a trusted owner and
// writable by nobody else (a folder others may write only with the sticky
// bit), and at the end a regular file of the same kind. A relative path
// is refused: the folder it starts from is not checked. Returns 0 with the
// file's status, or an errno (EPERM for an untrusted step).
int OpenTrusted(const std::string &path, uid_t trustedOwner, struct stat &st)
{
    if (path.empty() || path.front() != '/') return EPERM;
    std::vector<std::string> names;
    for (size_t pos = 0; pos < path.size();) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        if (slash > pos) names.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    if (names.empty()) return EPERM;

    int dirfd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return errno;
    for (size_t i = 0;; ++i) {
        Fd current(dirfd);
        struct stat dirSt;
        if (fstat(current.fd, &dirSt) != 0) return errno;
        if (!S_ISDIR(dirSt.st_mode) || !OwnerTrusted(dirSt, trustedOwner) ||
            (WritableByOthers(dirSt) && !(dirSt.st_mode & S_ISVTX)))
            return EPERM;
        // With O_PATH and O_NOFOLLOW a link opens as itself: refused below.
        int next = openat(current.fd, names[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno == ELOOP ? EPERM : errno;
        if (i + 1 == names.size()) {
            Fd file(next);
            if (fstat(file.fd, &st) != 0) return errno;
            if (!S_ISREG(st.st_mode) || !OwnerTrusted(st, trustedOwner) || WritableByOthers(st)) return EPERM;
            return 0;
        }
        dirfd = next;
    }
}

// The executable as the run may use it; 0 or an errno.
int OpenEditor(const Settings &s, const std::string &path, struct stat &st)
{
    if (s.restricted) return OpenTrusted(path, s.trustedOwner, st);
    Fd fd(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0) return errno;
    return 0;
}

class Walk {
public:
    Walk(const Settings &s, Scheduler &scheduler, const struct stat &editor, int priority)
        : s_(s), scheduler_(scheduler), dev_(editor.st_dev), ino_(editor.st_ino), priority_(priority)
    {
        std::string_view base(kEditorName);
        name_ = base.substr(0, std::min(base.size(), kCommandNameMax));
    }

    void run()
    {
        DIR *dir = opendir(s_.procRoot.c_str());
        if (!dir) fatal(s_, "Unable to open %s directory", s_.procRoot.c_str());
        std::vector<pid_t> pids = NumericEntries(dir);
        closedir(dir);
        for (pid_t pid : pids) visit(pid);
    }

private:
    template <typename... Args>
    void say(const char *format, Args... args)
    {
        if (s_.verbose) std::fprintf(s_.out, format, args...);
    }

    void visit(pid_t pid)
    {
        const std::string path = s_.procRoot + "/" + std::to_string(pid);
        // The open folder holds the process: once it is gone, reads through
        // the folder fail even if its pid is taken again.
        Fd proc(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (proc.fd < 0) {
            if (s_.verbose) reportError(s_, path.c_str());
            return;
        }
        char buf[1024];
        ProcStat stat;
        if (!ReadStat(proc.fd, buf, stat)) {
            if (s_.verbose) reportError(s_, "ioctl(PIOCPSINFO)");
            return;
        }
        if (stat.comm != name_) return;
        if (s_.restricted) {
            uid_t uid = 0;
            if (!RealUid(proc.fd, uid) || uid != s_.caller) return;
        }
        if (!verifyProcess(proc.fd)) return;
        const unsigned id = static_cast<unsigned>(pid);
        if (stat.pgrp == pid) {
            say("%5u: process group leader\n", id);
        } else if (stat.pgrp == stat.ppid) {
            say("%5u: looks like compute thread\n", id);
        } else {
            say("%5u: set priority %u\n", id, static_cast<unsigned>(priority_));
            raise(pid, proc.fd, stat.startTime);
        }
    }

    // True when the process's exe link names a file with the executable's
    // device and inode; `st` is that file's status.
    bool runsEditor(int procfd, struct stat &st, bool &located)
    {
        Fd exe(openat(procfd, "exe", O_PATH | O_CLOEXEC));
        located = exe.fd >= 0 && fstat(exe.fd, &st) == 0;
        return located && st.st_dev == dev_ && st.st_ino == ino_;
    }

    // Accepts a process that runs the editor's executable.
    bool verifyProcess(int procfd)
    {
        struct stat st;
        bool located = false;
        if (runsEditor(procfd, st, located)) return true;
        if (!located) {
            say("Unable to locate application segment in region maps.\n");
            return false;
        }
        say("Unacceptable process; application does not appear to be mapped from\n");
        say("required file; (dev,ino) mismatch: (%llu,%llu) != (%llu,%llu)\n", static_cast<unsigned long long>(dev_),
            static_cast<unsigned long long>(ino_), static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino));
        return false;
    }

    // One thread of a held process, held by its open /proc folder from
    // the check to the last scheduler call that names it, with what the
    // check read: its start time and real uid.
    struct Task {
        pid_t tid;
        std::unique_ptr<Fd> dir;
        unsigned long long start;
        uid_t uid;
    };

    // The task's start time and real uid, read again through its folder.
    // False once the task has ended (the folder then reads nothing, even if
    // its id is taken again) or when either changed.
    static bool Unchanged(const Task &task)
    {
        unsigned long long start = 0;
        uid_t uid = 0;
        return StartTime(task.dir->fd, start) && RealUid(task.dir->fd, uid) && start == task.start && uid == task.uid;
    }

    // Puts a task back to normal scheduling, unless it is no longer the
    // task that was set: its id would then name another (anyone's) task.
    void putBack(pid_t pid, const Task &task)
    {
        const unsigned id = static_cast<unsigned>(pid), tid = static_cast<unsigned>(task.tid);
        if (!Unchanged(task)) {
            say("%5u: thread %u replaced; not put back\n", id, tid);
            return;
        }
        scheduler_.setNormal(task.tid);
        say("%5u: thread %u put back to normal priority\n", id, tid);
    }

    // Sets every task of the held process. The scheduler names a task by
    // its id alone, so each task's start time and owner are read again
    // through its held folder right before every call that names it: a
    // task that changed since the check is skipped. One that changed by
    // the time it was set, and every task set when the process no longer
    // runs the editor from the same start, is put back the same way.
    void raise(pid_t pid, int procfd, unsigned long long startTime)
    {
        const unsigned id = static_cast<unsigned>(pid);
        Fd tasksDir(openat(procfd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (tasksDir.fd < 0) return;  // ended meanwhile
        int listing = dup(tasksDir.fd);
        DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0) close(listing);
            return;
        }
        std::vector<pid_t> tids = NumericEntries(dir);
        closedir(dir);

        // The check: every task that is there, of the right owner.
        std::vector<Task> tasks;
        for (pid_t tid : tids) {
            Task task{tid, std::make_unique<Fd>(openat(tasksDir.fd, std::to_string(tid).c_str(),
                                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                      0, 0};
            if (task.dir->fd < 0 || !StartTime(task.dir->fd, task.start) || !RealUid(task.dir->fd, task.uid)) continue;
            if (s_.restricted && task.uid != s_.caller) continue;
            tasks.push_back(std::move(task));
        }

        const int rr = RoundRobinPriority(priority_);
        std::vector<const Task *> set;
        for (const Task &task : tasks) {
            const unsigned tid = static_cast<unsigned>(task.tid);
            if (!Unchanged(task)) {
                say("%5u: thread %u changed before being set; skipped\n", id, tid);
                continue;
            }
            if (int e = scheduler_.setRoundRobin(task.tid, rr)) {
                if (e == ESRCH) continue;
                errno = e;
                fperror(s_, "schedctl");
            }
            if (!Unchanged(task)) {
                say("%5u: thread %u changed while being set\n", id, tid);
                putBack(pid, task);
                continue;
            }
            set.push_back(&task);
        }
        unsigned long long now = 0;
        struct stat st;
        bool located = false;
        if (!StartTime(procfd, now) || now != startTime || !runsEditor(procfd, st, located)) {
            say("%5u: changed while being set; its threads go back to normal priority\n", id);
            for (const Task *task : set) putBack(pid, *task);
        }
    }

    const Settings &s_;
    Scheduler &scheduler_;
    dev_t dev_;
    ino_t ino_;
    int priority_;
    std::string_view name_;
};

}  // namespace

int Run(const Settings &s, const char *lumographRoot, const char *requestedPriority, Scheduler &scheduler)
{
    try {
        if (!lumographRoot) {
            if (s.verbose) std::fprintf(s.err, "%s: LUMOGRAPH_ROOT is not set.\n", s.progname.c_str());
            return 255;
        }
        const std::string path = std::string(lumographRoot) + "/" + kEditorDir + "/" + kEditorName;
        struct stat editor;
        if (int e = OpenEditor(s, path, editor)) {
            if (!s.verbose) return 255;
            errno = e;
            fperror(s, path.c_str());
        }
        if (!requestedPriority) return 0;
        int priority = 0;
        if (!ParsePriority(requestedPriority, priority)) fatal(s, "priority must be in the range [30, 39]");
        Walk(s, scheduler, editor, priority).run();
        std::fflush(s.out);
        return 0;
    } catch (const Exit &e) {
        return e.status;
    }
}

}  // namespace ndprio
