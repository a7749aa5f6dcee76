#include "harness/JpegDocument.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "harness/ImageIOCodecs.h"
#include "jpeg/JPEGCodec.h"
#include "jpeg/JPEGErrors.h"
#include "ridedu/resources/AppleDouble.h"

namespace lghost {

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

constexpr int kIoBuffer = 1 << 15;

// A codec stream over a file descriptor, reading or writing through a
// buffer of its own; a failing system call is kept for the message.
class FdStream {
public:
    explicit FdStream(int fd) : fd_(fd), buffer_(kIoBuffer)
    {
        stm_.owner = this;
        stm_.fillProc = Fill;
        stm_.flushProc = Flush;
    }
    Stm *stm() { return &stm_; }
    int errorNumber() const { return errno_; }
    void startWriting()
    {
        stm_.base = stm_.next = buffer_.data();
        stm_.size = stm_.count = int16_t(kIoBuffer - 1);
    }
    bool finishWriting() { return writeOut() && errno_ == 0; }

private:
    bool writeOut()
    {
        const uint8_t *p = stm_.base;
        size_t n = size_t(stm_.next - stm_.base);
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                errno_ = w < 0 ? errno : EIO;
                stm_.error = 1;
                return false;
            }
            p += w;
            n -= size_t(w);
        }
        stm_.next = stm_.base;
        stm_.count = stm_.size;
        return true;
    }
    static int16_t Flush(int16_t byte, Stm *s)
    {
        auto *f = static_cast<FdStream *>(s->owner);
        if (!f->writeOut()) return -1;
        if (byte == -1) {
            s->eof = 1;
            return -1;
        }
        --s->count;
        *s->next++ = uint8_t(byte);
        return int16_t(byte & 255);
    }
    static int16_t Fill(Stm *s)
    {
        auto *f = static_cast<FdStream *>(s->owner);
        for (;;) {
            ssize_t r = ::read(f->fd_, f->buffer_.data(), f->buffer_.size() - 1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                f->errno_ = errno;
                s->error = 1;
            }
            if (r <= 0) {
                s->eof = 1;
                s->count = 0;
                return -1;
            }
            s->base = f->buffer_.data();
            s->size = int16_t(r);
            s->next = s->base + 1;
            s->count = int16_t(r - 1);
            return s->base[0];
        }
    }

    Stm stm_{};
    int fd_;
    std::vector<uint8_t> buffer_;
    int errno_ = 0;
};

// A codec stream over bytes in memory.
class MemoryStream {
public:
    MemoryStream(const uint8_t *data, size_t size) : data_(data), size_(size)
    {
        stm_.owner = this;
        stm_.fillProc = Fill;
        stm_.flushProc = [](int16_t, Stm *s) -> int16_t {
            s->error = 1;
            return -1;
        };
    }
    Stm *stm() { return &stm_; }

private:
    static int16_t Fill(Stm *s)
    {
        auto *m = static_cast<MemoryStream *>(s->owner);
        if (m->at_ >= m->size_) {
            s->eof = 1;
            s->count = 0;
            return -1;
        }
        size_t n = std::min(m->size_ - m->at_, size_t(kStmMaxWindow));
        s->base = const_cast<uint8_t *>(m->data_ + m->at_);
        s->size = int16_t(n);
        s->next = s->base + 1;
        s->count = int16_t(n - 1);
        m->at_ += n;
        return s->base[0];
    }
    Stm stm_{};
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The JFIF density, when it has units, as the document's resolution.
struct Resolution {
    Fixed value = 0;
    static void Marker(void *refCon, const uint8_t *data, uint16_t marker, uint16_t length)
    {
        auto *r = static_cast<Resolution *>(refCon);
        if (marker != 0xFFE0 || length < 14 || std::memcmp(data, "JFIF", 5) != 0 || r->value) return;
        int units = data[7];
        int x = data[8] << 8 | data[9];
        if (units == 0 || x == 0) return;
        double dpi = units == 2 ? std::round(x * 2.54) : x;
        r->value = Fixed(std::lround(dpi * 65536.0));
    }
};

// The codec's text, with what a refused start-of-frame marker means.
std::string OpenFailure()
{
    std::string text = JPEGLastErrorMessage();
    const std::string key = "marker code = ";
    auto at = text.find(key);
    if (at != std::string::npos) {
        long code = std::strtol(text.c_str() + at + key.size(), nullptr, 10);
        const char *why = nullptr;
        if (code == 0xC2 || code == 0xC6) why = "progressive JPEG is not supported";
        else if (code == 0xCA || code == 0xCE) why = "progressive arithmetic-coded JPEG is not supported";
        else if (code == 0xC9 || code == 0xCD || code == 0xCC) why = "arithmetic-coded JPEG is not supported";
        else if (code == 0xC3 || code == 0xC7 || code == 0xCB || code == 0xCF) why = "lossless JPEG is not supported";
        else if (code == 0xC5 || code == 0xDE || code == 0xDF) why = "hierarchical JPEG is not supported";
        if (why) text += std::string(" (") + why + ")";
    }
    return text;
}

bool DecodeFrom(Stm *source, Document &doc, std::string &error)
{
    Resolution res;
    int32_t w = 0, h = 0;
    int16_t kind = 0;
    JPEGClearError();
    Stm *s = JPEGDOpen(source, &w, &h, &kind, Resolution::Marker, &res);
    if (!s) {
        error = "unreadable JPEG: " + OpenFailure();
        return false;
    }
    const int16_t mode = kind == kJPEGKindOne ? kModeGrayScale : kind == kJPEGKindFour ? kModeCMYKColor : kModeRGBColor;
    Document d;
    try {
        d = Document::Make(mode, w, h);
    } catch (const std::bad_alloc &) {
        JPEGDClose(s);
        error = "not enough memory for a " + std::to_string(w) + " x " + std::to_string(h) + " image";
        return false;
    }
    const int nc = d.colorPlanes();
    std::vector<uint8_t> row(size_t(w) * size_t(nc));
    bool ok = true;
    for (int32_t y = 0; y < h && ok; ++y) {
        if (StmFRead(row.data(), row.size(), 1, s) != 1) {
            ok = false;
            break;
        }
        if (nc == 1) {
            std::memcpy(d.planes[0].data() + size_t(y) * size_t(w), row.data(), size_t(w));
            continue;
        }
        uint8_t *p[4];
        for (int c = 0; c < nc; ++c) p[c] = d.planes[size_t(c)].data() + size_t(y) * size_t(w);
        const uint8_t *q = row.data();
        if (nc == 3) {
            for (int32_t x = 0; x < w; ++x, q += 3) {
                p[0][x] = q[0];
                p[1][x] = q[1];
                p[2][x] = q[2];
            }
        } else {
            for (int32_t x = 0; x < w; ++x, q += 4) {
                p[0][x] = q[0];
                p[1][x] = q[1];
                p[2][x] = q[2];
                p[3][x] = q[3];
            }
        }
    }
    if (!ok) error = std::string("damaged JPEG data: ") + JPEGStreamMessage(s);
    JPEGDClose(s);
    if (!ok) return false;
    if (res.value > 0) d.horizontalRes = d.verticalRes = res.value;
    doc = std::move(d);
    return true;
}

}  // namespace

bool IsJpegName(const std::string &path)
{
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (auto &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "jpg" || ext == "jpeg";
}

bool LooksLikeJpeg(const uint8_t *data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

bool ReadJpegFile(const std::string &path, Document &doc, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    FdStream in(fd);
    bool ok = DecodeFrom(in.stm(), doc, error);
    ::close(fd);
    if (!ok) {
        if (in.errorNumber()) error = "cannot read " + Quoted(path) + ": " + std::strerror(in.errorNumber());
        else error = Quoted(path) + ": " + error;
    }
    return ok;
}

bool ReadJpegFromMemory(const uint8_t *data, size_t size, Document &doc, std::string &error)
{
    MemoryStream in(data, size);
    return DecodeFrom(in.stm(), doc, error);
}

bool WriteJpegFile(const Document &doc, const std::string &path, int quality, std::string &error)
{
    using imageio::ColourKind;
    ColourKind kind = imageio::ColourKindOf(doc.mode);
    if (kind == ColourKind::Unsupported) {
        error = "cannot write a " + std::string(ModeName(doc.mode)) + " document as JPEG";
        return false;
    }
    JPEGEncParams p;
    if (!JPEGSetQuality(p, quality)) {
        error = "JPEG quality " + std::to_string(quality) + " is out of range (0 to 6)";
        return false;
    }
    const bool cmyk = doc.mode == kModeCMYKColor;
    const int nc = cmyk ? 4 : (kind == ColourKind::Grey || kind == ColourKind::Bitmap) ? 1 : 3;
    p.columns = doc.width;
    p.rows = doc.height;
    p.colours = int16_t(nc);
    long dpi = std::lround(doc.horizontalRes / 65536.0);
    p.units = 1;
    p.xDensity = p.yDensity = int16_t(std::clamp(dpi, 1L, 32767L));

    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    FdStream out(fd);
    out.startWriting();
    JPEGClearError();
    Stm *s = JPEGOpen(out.stm(), &p);
    if (!s) {
        ::close(fd);
        error = "cannot write " + Quoted(path) + " as JPEG: " + JPEGLastErrorMessage();
        return false;
    }
    const size_t w = size_t(doc.width);
    std::vector<uint8_t> row(w * size_t(nc));
    bool ok = true;
    for (int32_t y = 0; y < doc.height && ok; ++y) {
        const size_t at = size_t(y) * w;
        if (nc == 1) {
            const uint8_t *p0 = doc.planes[0].data() + at;
            if (kind == ColourKind::Bitmap)
                for (size_t x = 0; x < w; ++x) row[x] = p0[x] >= 128 ? 255 : 0;
            else
                std::memcpy(row.data(), p0, w);
        } else if (cmyk) {
            const uint8_t *c0 = doc.planes[0].data() + at, *c1 = doc.planes[1].data() + at,
                          *c2 = doc.planes[2].data() + at, *c3 = doc.planes[3].data() + at;
            for (size_t x = 0; x < w; ++x) {
                row[4 * x] = c0[x];
                row[4 * x + 1] = c1[x];
                row[4 * x + 2] = c2[x];
                row[4 * x + 3] = c3[x];
            }
        } else {
            imageio::RenderRgbRow(doc, y, row.data());
        }
        ok = StmFWrite(row.data(), row.size(), 1, s) == 1;
    }
    std::string why = ok ? "" : JPEGStreamMessage(s);
    if (JPEGClose(s) != 0 && ok) {
        ok = false;
        why = JPEGLastErrorMessage();
    }
    if (ok && !out.finishWriting()) ok = false;
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        if (out.errorNumber()) why = std::strerror(out.errorNumber());
        error = "cannot write " + Quoted(path) + ": " + why;
    }
    return ok;
}

}  // namespace lghost

// ------------------------------------------------------------ transcoding

namespace lghost {

namespace {

namespace fs = std::filesystem;

std::string Extension(const std::string &path)
{
    auto dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (auto &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool HasCompanion(const std::string &path)
{
    std::error_code ec;
    return fs::exists(ridedu::appledouble::CompanionPath(path), ec);
}

// The temporary file beside `target` that is renamed onto it on success.
struct TempOutput {
    explicit TempOutput(const std::string &target)
        : target(target),
          tmp((fs::path(target).parent_path() / (".plughost-" + std::to_string(getpid()) + "-" +
                                                  fs::path(target).filename().string()))
                  .string())
    {
    }
    ~TempOutput()
    {
        if (!committed) {
            std::error_code ec;
            fs::remove(tmp, ec);
        }
    }
    bool commit(std::string &error)
    {
        std::error_code ec;
        fs::rename(tmp, target, ec);
        if (ec) {
            error = "cannot write " + Quoted(target) + ": " + ec.message();
            return false;
        }
        committed = true;
        fs::remove(ridedu::appledouble::CompanionPath(target), ec);
        return true;
    }
    std::string target, tmp;
    bool committed = false;
};

// Buffered reading of a file descriptor, for the netpbm header and rows.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd), buf_(1 << 20) {}
    int get()
    {
        if (at_ == end_ && !refill()) return -1;
        return buf_[at_++];
    }
    // Copies n bytes; false at the end of the file or on an error.
    bool read(uint8_t *out, size_t n)
    {
        while (n > 0) {
            if (at_ == end_ && !refill()) return false;
            size_t k = std::min(n, end_ - at_);
            std::memcpy(out, buf_.data() + at_, k);
            at_ += k;
            out += k;
            n -= k;
        }
        return true;
    }
    int errorNumber() const { return errno_; }

private:
    bool refill()
    {
        for (;;) {
            ssize_t r = ::read(fd_, buf_.data(), buf_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) errno_ = errno;
            if (r <= 0) return false;
            at_ = 0;
            end_ = size_t(r);
            return true;
        }
    }
    int fd_;
    std::vector<uint8_t> buf_;
    size_t at_ = 0, end_ = 0;
    int errno_ = 0;
};

// A netpbm header number (comments and white space before it).
long HeaderNumber(Reader &in)
{
    int c = in.get();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != -1) c = in.get();
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = in.get();
        } else {
            break;
        }
    }
    long v = 0;
    int digits = 0;
    while (c >= '0' && c <= '9') {
        if (v > 1000000) return -1;
        v = v * 10 + (c - '0');
        ++digits;
        c = in.get();
    }
    // Exactly one white-space character ends the last number.
    return digits && (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? v : -1;
}

}  // namespace

Transcode TranscodePnmToJpeg(const std::string &in, const std::string &out, int quality, std::string &error)
{
    if (!IsJpegName(out) || HasCompanion(in)) return Transcode::notApplicable;
    int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Transcode::notApplicable;  // the document path says why
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Reader reader(fd);
    int m0 = reader.get(), m1 = reader.get();
    if (m0 != 'P' || (m1 != '5' && m1 != '6')) return Transcode::notApplicable;
    long w = HeaderNumber(reader), h = HeaderNumber(reader), maxval = HeaderNumber(reader);
    // Anything unusual goes the document way, which explains it.
    if (w < 1 || h < 1 || w > kJPEGMaxSide || h > kJPEGMaxSide || maxval != 255) return Transcode::notApplicable;

    JPEGEncParams p;
    if (!JPEGSetQuality(p, quality)) {
        error = "JPEG quality " + std::to_string(quality) + " is out of range (0 to 6)";
        return Transcode::failed;
    }
    const int nc = m1 == '5' ? 1 : 3;
    p.columns = int32_t(w);
    p.rows = int32_t(h);
    p.colours = int16_t(nc);
    p.units = 1;
    p.xDensity = p.yDensity = 72;  // netpbm files carry no resolution

    TempOutput tmp(out);
    int ofd = ::open(tmp.tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (ofd < 0) {
        error = "cannot write " + Quoted(out) + ": " + std::strerror(errno);
        return Transcode::failed;
    }
    FdStream sink(ofd);
    sink.startWriting();
    JPEGClearError();
    Stm *s = JPEGOpen(sink.stm(), &p);
    if (!s) {
        ::close(ofd);
        error = "cannot write " + Quoted(out) + " as JPEG: " + JPEGLastErrorMessage();
        return Transcode::failed;
    }
    std::vector<uint8_t> rows(size_t(w) * size_t(nc) * 16);
    const size_t rowBytes = size_t(w) * size_t(nc);
    bool ok = true, truncated = false;
    for (long y = 0; y < h && ok;) {
        long n = std::min<long>(16, h - y);
        if (!reader.read(rows.data(), rowBytes * size_t(n))) {
            truncated = true;
            break;
        }
        ok = StmFWrite(rows.data(), rowBytes, size_t(n), s) == size_t(n);
        y += n;
    }
    std::string why = ok ? "" : JPEGStreamMessage(s);
    int16_t rc = truncated ? (JPEGClose(s), -1) : JPEGClose(s);
    if (ok && !truncated && rc != 0) {
        ok = false;
        why = JPEGLastErrorMessage();
    }
    if (ok && !truncated && !sink.finishWriting()) ok = false;
    if (::close(ofd) != 0 && ok && !truncated) {
        ok = false;
        why = std::strerror(errno);
    }
    if (truncated) {
        error = reader.errorNumber() ? "cannot read " + Quoted(in) + ": " + std::strerror(reader.errorNumber())
                                     : Quoted(in) + ": file is truncated";
        return Transcode::failed;
    }
    if (!ok) {
        if (sink.errorNumber()) why = std::strerror(sink.errorNumber());
        error = "cannot write " + Quoted(out) + ": " + why;
        return Transcode::failed;
    }
    return tmp.commit(error) ? Transcode::done : Transcode::failed;
}

Transcode TranscodeJpegToPnm(const std::string &in, const std::string &out, std::string &error)
{
    std::string ext = Extension(out);
    if ((ext != "ppm" && ext != "pgm" && ext != "pnm") || HasCompanion(in)) return Transcode::notApplicable;
    int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Transcode::notApplicable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    FdStream source(fd);
    int32_t w = 0, h = 0;
    int16_t kind = 0;
    JPEGClearError();
    Stm *s = JPEGDOpen(source.stm(), &w, &h, &kind);
    if (!s) return Transcode::notApplicable;  // the document path says why
    struct DecoderCloser {
        Stm *s;
        ~DecoderCloser() { JPEGDClose(s); }
    } decoderCloser{s};
    const bool grey = kind == kJPEGKindOne, rgb = kind == kJPEGKindThree;
    if (!((grey && (ext == "pgm" || ext == "pnm")) || (rgb && (ext == "ppm" || ext == "pnm"))))
        return Transcode::notApplicable;
    const int nc = grey ? 1 : 3;

    TempOutput tmp(out);
    std::FILE *f = std::fopen(tmp.tmp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + Quoted(out) + ": " + std::strerror(errno);
        return Transcode::failed;
    }
    std::fprintf(f, "P%c\n%d %d\n255\n", grey ? '5' : '6', int(w), int(h));
    const size_t rowBytes = size_t(w) * size_t(nc);
    std::vector<uint8_t> rows(rowBytes * 16);
    bool ok = true, writeFailed = false;
    for (int32_t y = 0; y < h && ok;) {
        int32_t n = std::min<int32_t>(16, h - y);
        if (StmFRead(rows.data(), rowBytes, size_t(n), s) != size_t(n)) {
            ok = false;
            break;
        }
        if (std::fwrite(rows.data(), rowBytes, size_t(n), f) != size_t(n)) writeFailed = true, ok = false;
        y += n;
    }
    int writeErr = writeFailed ? errno : 0;
    if (std::fclose(f) != 0 && ok) writeFailed = true, ok = false, writeErr = errno;
    if (!ok) {
        if (writeFailed) error = "cannot write " + Quoted(out) + ": " + std::strerror(writeErr);
        else if (source.errorNumber()) error = "cannot read " + Quoted(in) + ": " + std::strerror(source.errorNumber());
        else error = Quoted(in) + ": damaged JPEG data: " + JPEGStreamMessage(s);
        return Transcode::failed;
    }
    return tmp.commit(error) ? Transcode::done : Transcode::failed;
}

}  // namespace lghost
