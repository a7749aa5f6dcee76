#include "PrinterList.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace prnsetup {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where `path` leads through symbolic links: the file a write through the
// path would reach (which need not exist yet). Relative link targets are
// taken from the link's own folder.
bool FollowLinks(std::string path, std::string &out)
{
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            out = path;  // not there yet: it is created
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0) return false;
        if (static_cast<size_t>(n) == sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(target, static_cast<size_t>(n));
        if (next.empty() || next[0] != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
}

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool WriteAll(const FileOps &ops, int fd, std::string_view content)
{
    const char *p = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ops.write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Best effort: the rename itself reaches the disk.
void SyncFolder(const std::string &folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

}  // namespace

bool AddItem(std::vector<Entry> &list, std::string_view line)
{
    // The text ends at a NUL byte, as it does for the list's strings.
    line = line.substr(0, line.find('\0'));
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && !IsBlank(line[i])) ++i;
    const size_t nameEnd = i;
    while (i < n && IsBlank(line[i])) ++i;
    while (i < n && !IsBlank(line[i])) ++i;  // the second field, unused
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) return false;
    list.push_back(Entry{std::string(line.substr(0, nameEnd)), std::string(line.substr(i))});
    return true;
}

int Compare(const Entry &a, const Entry &b)
{
    // std::string compares as unsigned bytes, as strcmp does.
    return a.description.compare(b.description);
}

void SortList(std::vector<Entry> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return Compare(a, b) < 0; });
}

bool ReadMap(FILE *map, std::vector<Entry> &list)
{
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while (list.size() < kMaxEntries && (length = getline(&line, &capacity, map)) >= 0) {
        std::string_view text(line, static_cast<size_t>(length));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        AddItem(list, text);
    }
    const bool failed = ferror(map) != 0;
    const int error = errno;
    free(line);
    errno = error;
    return !failed;
}

const Entry *FindDescription(const std::vector<Entry> &list, std::string_view description)
{
    for (const Entry &entry : list)
        if (entry.description == description) return &entry;
    return nullptr;
}

bool ValidPrinterName(std::string_view name) { return !name.empty() && name.find('/') == std::string_view::npos; }

std::string PpdPath(const std::string &dir, const std::string &printer) { return dir + "/" + printer + ".ppd"; }

std::string IncludeLine(std::string_view file)
{
    std::string line = "*Include: \"";
    line += file;
    line += "\"\n";
    return line;
}

const FileOps &SystemFileOps()
{
    static const FileOps ops{::write, ::fsync, ::close};
    return ops;
}

bool ReplaceFile(const std::string &path, std::string_view content, const FileOps &ops)
{
    std::string target;
    if (!FollowLinks(path, target)) return false;

    struct stat old;
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    // A short name of its own: a printer's name near the longest a file
    // name may be still gets its temporary file.
    std::string temp = folder + "/.prnsetup-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;

    auto fail = [&]() {
        const int error = errno;
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        errno = error;
        return false;
    };

    if (exists) {
        // Owner and group as before where allowed (before the mode: a
        // change of owner clears the set-user-id bits).
        if (old.st_uid != geteuid() || old.st_gid != getegid()) (void)fchown(fd, old.st_uid, old.st_gid);
        if (fchmod(fd, old.st_mode & 07777) != 0) return fail();
    } else if (fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
        return fail();
    }
    if (!WriteAll(ops, fd, content)) return fail();
    if (ops.fsync(fd) != 0) return fail();
    const int closing = fd;
    fd = -1;  // closed, even when close reports an error
    if (ops.close(closing) != 0) return fail();
    if (rename(temp.c_str(), target.c_str()) != 0) return fail();
    SyncFolder(folder);
    return true;
}

}  // namespace prnsetup
