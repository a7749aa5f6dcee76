/*
 * Provides POSIX file helpers, each of which reports failure as a false result and fills in an
 * error text. ReadFile reads a whole regular file in 64 KiB chunks, retrying a read that a signal
 * interrupts. WriteFileReplacing builds the new contents in a freshly created temporary file in
 * the same folder, then renames it over the target; every failure path removes the temporary file.
 * CanonicalPath falls back to the given path when it cannot resolve it.
 */
#include "rezc_lib/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace rezc {

bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &error)
{
    // Cleared first, so the result never appends to earlier contents of the caller's vector.
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Directories and other special files are refused. If fstat itself fails, the check is skipped
    // and the read goes ahead.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return false;
    }
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool IsRegularFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CanonicalPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool WriteFileReplacing(const std::string &path, const std::vector<uint8_t> &bytes, std::string &error)
{
    std::string temp;
    int fd = -1;
    // Tries up to 100 names made from the process id and the attempt number. O_EXCL refuses an
    // existing file and moves on to the next name; any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = "cannot create " + temp + ": " + std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        error = "cannot create a temporary file beside " + path;
        return false;
    }
    size_t done = 0;
    // A write may store fewer bytes than asked, so the loop resumes from done until every byte is
    // written.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write " + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += size_t(n);
    }
    // Close is checked because a write error can first be reported when the file is closed.
    if (::close(fd) != 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The temporary file sits beside the target, so the rename stays within one folder and swaps
    // the contents in a single step.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace rezc
