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

// Opens the executable as an unprivileged caller may name it: its resolved
// path must be a regular file owned by a trusted owner and writable by
// nobody else, in folders of the same kind (a folder others may write only
// with the sticky bit). Each step is opened without following links and
// checked on its own descriptor. Returns 0 with the file's status, or an
// errno (EPERM for an untrusted step).
int OpenTrusted(const std::string &path, uid_t trustedOwner, struct stat &st)
{
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return errno;
    std::string real(resolved);
    std::free(resolved);

    int dirfd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return errno;
    size_t pos = 1;
    while (true) {
        Fd current(dirfd);
        struct stat dirSt;
        if (fstat(current.fd, &dirSt) != 0) return errno;
        if (!S_ISDIR(dirSt.st_mode) || !OwnerTrusted(dirSt, trustedOwner) ||
            (WritableByOthers(dirSt) && !(dirSt.st_mode & S_ISVTX)))
            return EPERM;
        size_t slash = real.find('/', pos);
        std::string name = real.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        int next = openat(current.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return errno == ELOOP ? EPERM : errno;
        if (slash == std::string::npos) {
            Fd file(next);
            if (fstat(file.fd, &st) != 0) return errno;
            if (!S_ISREG(st.st_mode) || !OwnerTrusted(st, trustedOwner) || WritableByOthers(st)) return EPERM;
            return 0;
        }
        dirfd = next;
        pos = slash + 1;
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
            if (!raise(proc.fd, stat.startTime)) say("%5u: changed while being set; left at normal priority\n", id);
        }
    }

    // Accepts a process that runs the editor's executable: the file its
    // exe link names has the executable's device and inode.
    bool verifyProcess(int procfd)
    {
        Fd exe(openat(procfd, "exe", O_PATH | O_CLOEXEC));
        struct stat st;
        if (exe.fd < 0 || fstat(exe.fd, &st) != 0) {
            say("Unable to locate application segment in region maps.\n");
            return false;
        }
        if (st.st_dev == dev_ && st.st_ino == ino_) return true;
        say("Unacceptable process; application does not appear to be mapped from\n");
        say("required file; (dev,ino) mismatch: (%llu,%llu) != (%llu,%llu)\n", static_cast<unsigned long long>(dev_),
            static_cast<unsigned long long>(ino_), static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino));
        return false;
    }

    // Sets every task of the held process. A task that ended before its
    // turn is skipped; one that ended or changed by the time it was set is
    // put back, and so is every task when the process's start time no
    // longer matches. False when anything was put back.
    bool raise(int procfd, unsigned long long startTime)
    {
        Fd tasks(openat(procfd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (tasks.fd < 0) return true;  // ended meanwhile
        int listing = dup(tasks.fd);
        DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0) close(listing);
            return true;
        }
        std::vector<pid_t> tids = NumericEntries(dir);
        closedir(dir);

        bool intact = true;
        std::vector<pid_t> set;
        const int rr = RoundRobinPriority(priority_);
        for (pid_t tid : tids) {
            Fd task(openat(tasks.fd, std::to_string(tid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            unsigned long long before = 0, after = 0;
            if (task.fd < 0 || !StartTime(task.fd, before)) continue;
            if (int e = scheduler_.setRoundRobin(tid, rr)) {
                if (e == ESRCH) continue;
                errno = e;
                fperror(s_, "schedctl");
            }
            if (!StartTime(task.fd, after) || after != before) {
                scheduler_.setNormal(tid);
                intact = false;
                continue;
            }
            set.push_back(tid);
        }
        unsigned long long now = 0;
        if (!StartTime(procfd, now) || now != startTime) {
            for (pid_t tid : set) scheduler_.setNormal(tid);
            intact = false;
        }
        return intact;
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
