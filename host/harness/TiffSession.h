// One libtiff handle on a file, its messages caught instead of printed:
// the first error libtiff reports is kept for the user; warnings are
// dropped, except while pixels are decoded, where a codec's warning
// (data cut short, a damaged line) counts as an error.
#pragma once

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace lghost {

class TiffSession {
public:
    TiffSession() = default;
    TiffSession(const TiffSession &) = delete;
    TiffSession &operator=(const TiffSession &) = delete;
    ~TiffSession()
    {
        if (tiff_) TIFFClose(tiff_);  // closes the descriptor too
    }

    // Opens `path` with the libtiff `mode` ("rm" to read, "w" or "w8" to
    // write); false with a message that names the file.
    bool open(const std::string &path, const char *mode, std::string &error)
    {
        const bool writing = mode[0] == 'w';
        const int fd = ::open(path.c_str(), writing ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = "cannot open '" + path + "'" + (writing ? " for writing" : "") + ": " + std::strerror(errno);
            return false;
        }
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
        tiff_ = TIFFFdOpenExt(fd, path.c_str(), mode, options);
        TIFFOpenOptionsFree(options);
        if (!tiff_) {
            ::close(fd);
            error = "'" + path + "': " + take("not a TIFF file");
            return false;
        }
        return true;
    }
    TIFF *tiff() const { return tiff_; }
    // Closes the file, flushing what is written; false when that failed.
    bool close()
    {
        if (!tiff_) return true;
        TIFF *t = tiff_;
        tiff_ = nullptr;
        const bool ok = TIFFFlush(t) == 1;
        TIFFClose(t);
        return ok && message_.empty();
    }
    // From now on (`on`) a warning is kept as the error it reports.
    void warningsAreErrors(bool on) { strict_ = on; }
    bool failed() const { return !message_.empty(); }
    // libtiff's first error since the last take, else `fallback`.
    std::string take(const std::string &fallback)
    {
        std::string m = message_.empty() ? fallback : message_;
        message_.clear();
        return m;
    }

private:
    static int OnError(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
    {
        auto *self = static_cast<TiffSession *>(user);
        if (self->message_.empty()) {
            char text[512];
            std::vsnprintf(text, sizeof text, fmt, ap);
            self->message_ = text;
            (void)module;
        }
        return 1;
    }
    static int OnWarning(TIFF *t, void *user, const char *module, const char *fmt, va_list ap)
    {
        if (static_cast<TiffSession *>(user)->strict_) return OnError(t, user, module, fmt, ap);
        return 1;
    }

    TIFF *tiff_ = nullptr;
    std::string message_;
    bool strict_ = false;
};

}  // namespace lghost
