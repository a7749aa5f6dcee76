// SGI image files: a 512-byte big-endian header, then the samples of each
// channel row by row, bottom row first, either verbatim (channel after
// channel, rows back to back) or run-length encoded (tables of each row's
// offset and byte count after the header). Reading takes 1 or 2 bytes a
// sample, 1 to 3 dimensions and any number of channels (the first four);
// writing is verbatim, 1 byte a sample.
#include "SgiFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace imagelib {

namespace {

constexpr uint16_t kMagic = 474;
constexpr int kHeaderBytes = 512;
// Rows of one channel read from the file at a time.
constexpr size_t kBandBytes = size_t(4) << 20;

uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

uint8_t Scale16(uint32_t v) { return uint8_t((v * 255 + 32767) / 65535); }

// Reads or writes exactly n bytes at `offset`; false on an error or a
// short file.
bool MoveAt(bool write, int fd, uint8_t *p, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t done = write ? ::pwrite(fd, p, n, off_t(offset)) : ::pread(fd, p, n, off_t(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
        offset += uint64_t(done);
    }
    return true;
}

// pwrite only reads the buffer.
bool WriteAt(int fd, const void *buffer, size_t n, uint64_t offset)
{
    return MoveAt(true, fd, const_cast<uint8_t *>(static_cast<const uint8_t *>(buffer)), n, offset);
}

template <typename T> bool Resize(std::vector<T> &v, size_t n)
{
    try {
        if (v.size() < n) v.resize(n);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// One thread beside the caller's that runs one job at a time: a large
// run-length file decodes half of each band's rows on it.
class SideThread {
public:
    SideThread() : thread_([this] { loop(); }) {}
    ~SideThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void start(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = std::move(job);
            busy_ = true;
        }
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || (busy_ && job_); });
            if (stop_) return;
            std::function<void()> job = std::move(job_);
            job_ = nullptr;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false, stop_ = false;
    std::thread thread_;  // last: started once the rest is made
};

// Whether large reads may use a thread besides the caller's: not when
// $PLUGHOST_THREADS is 1, nor on one processor.
bool SideThreadAllowed()
{
    if (const char *env = std::getenv("PLUGHOST_THREADS")) {
        char *end = nullptr;
        if (std::strtol(env, &end, 10) == 1 && end != env && *end == '\0') return false;
    }
    return std::thread::hardware_concurrency() > 1;
}

class SgiFile final : public ilFileImg {
public:
    ~SgiFile() override
    {
        side_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    const char *getFileFormatName() const override { return "SGI"; }

    static ilFileImg *Open(int fd, const char *path);
    static ilFileImg *Create(int fd, const char *path, const ilSize &size);

protected:
    ilStatus transfer(bool write, int x, int y, int nx, int ny, bool upright, uint8_t *buf,
                      ptrdiff_t rowBytes) override;

private:
    explicit SgiFile(int fd) : fd_(fd) {}
    void describe(int channels);
    // Makes stored rows lo .. lo + count - 1 of file channel fc available
    // as 8-bit samples, a full row each, in `rows`.
    ilStatus fetchRows(int fc, int lo, int count, std::vector<uint8_t> &rows) { return fetchRows(fc, lo, count, rows, raw_); }
    ilStatus fetchRows(int fc, int lo, int count, std::vector<uint8_t> &rows, std::vector<uint8_t> &raw);
    // Reads the rectangle of an image whose file channels are the
    // buffer's (3 or 4 of them) a band at a time: each channel's rows
    // decoded, then the band's rows interleaved in one pass.
    ilStatus readInterleaved(int x, int nx, int ny, int lo, int bandRows, bool upright, uint8_t *buf,
                             ptrdiff_t rowBytes);
    uint64_t verbatimOffset(int fc, int row) const
    {
        return kHeaderBytes + (uint64_t(fc) * uint64_t(ys_) + uint64_t(row)) * uint64_t(xs_) * uint64_t(bpc_);
    }

    int fd_ = -1;
    bool rle_ = false;
    int bpc_ = 1;
    int xs_ = 0, ys_ = 0, zs_ = 0;
    uint64_t fileBytes_ = 0;
    std::vector<uint32_t> start_, length_;  // run-length tables of the channels read
    std::vector<uint8_t> raw_, rows_;
    std::vector<uint8_t> channelRows_[4];  // a band of each channel, for readInterleaved
    // Run-length bands of a large file: the first half of the rows decoded
    // on a side thread, into buffers of its own.
    std::unique_ptr<SideThread> side_;
    bool sideTried_ = false;
    std::vector<uint8_t> sideRaw_, sideRows_[4];
};

void SgiFile::describe(int channels)
{
    size_ = ilSize(xs_, ys_, 1, channels);
    nativeChannels_ = channels;
    nativeModel_ = model_ = channels == 1 ? ilGrey : channels == 3 ? ilRGB : channels == 4 ? ilRGBA : ilNoModel;
    page_ = ilSize(xs_, SgiPageRows(xs_, ys_, channels), 1, channels);
    orientation_ = 1;
}

ilFileImg *SgiFile::Open(int fd, const char *)
{
    SgiFile *f = new (std::nothrow) SgiFile(fd);
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    struct stat st {};
    uint8_t h[kHeaderBytes];
    if (::fstat(fd, &st) != 0 || st.st_size < kHeaderBytes || !ReadAt(fd, h, kHeaderBytes, 0)) {
        delete f;
        return nullptr;
    }
    f->fileBytes_ = uint64_t(st.st_size);
    const int storage = h[2], bpc = h[3], dimension = Get16(h + 4);
    int xs = Get16(h + 6), ys = Get16(h + 8), zs = Get16(h + 10);
    if (dimension == 1) ys = zs = 1;
    if (dimension == 2) zs = 1;
    const bool sound = Get16(h) == kMagic && storage <= 1 && (bpc == 1 || bpc == 2) && dimension >= 1 &&
                       dimension <= 3 && Get32(h + 104) == 0 && xs >= 1 && ys >= 1 && zs >= 1;
    if (!sound) {
        delete f;
        return nullptr;
    }
    f->rle_ = storage == 1;
    f->bpc_ = bpc;
    f->xs_ = xs;
    f->ys_ = ys;
    f->zs_ = zs;
    const int read = std::min(zs, 4);  // channels read from the file
    if (!f->rle_) {
        if (f->verbatimOffset(read, 0) > f->fileBytes_) {
            delete f;
            return nullptr;
        }
    } else {
        // Offsets of all rows of every channel, then their byte counts.
        const uint64_t entries = uint64_t(ys) * uint64_t(zs), used = uint64_t(ys) * uint64_t(read);
        if (kHeaderBytes + 8 * entries > f->fileBytes_ || !Resize(f->start_, used) || !Resize(f->length_, used) ||
            !Resize(f->raw_, used * 4)) {
            delete f;
            return nullptr;
        }
        bool ok = ReadAt(fd, f->raw_.data(), used * 4, kHeaderBytes);
        for (uint64_t i = 0; ok && i < used; ++i) f->start_[i] = Get32(f->raw_.data() + 4 * i);
        ok = ok && ReadAt(fd, f->raw_.data(), used * 4, kHeaderBytes + 4 * entries);
        for (uint64_t i = 0; ok && i < used; ++i) {
            f->length_[i] = Get32(f->raw_.data() + 4 * i);
            ok = uint64_t(f->start_[i]) + f->length_[i] <= f->fileBytes_;
        }
        if (!ok) {
            delete f;
            return nullptr;
        }
    }
    f->describe(zs == 2 ? 4 : read);
    return f;
}

ilFileImg *SgiFile::Create(int fd, const char *, const ilSize &size)
{
    SgiFile *f = new (std::nothrow) SgiFile(fd);
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    f->xs_ = size.x;
    f->ys_ = size.y;
    f->zs_ = size.c;
    f->describe(size.c);
    if (size.x < 1 || size.x > 65535 || size.y < 1 || size.y > 65535 || size.z != 1 || size.c < 1 || size.c > 4) {
        f->status_ = ilStatusUnsupported;
        return f;
    }
    uint8_t h[kHeaderBytes] = {};
    Put16(h, kMagic);
    h[2] = 0;  // verbatim
    h[3] = 1;  // one byte a sample
    Put16(h + 4, size.c == 1 ? 2 : 3);
    Put16(h + 6, uint32_t(size.x));
    Put16(h + 8, uint32_t(size.y));
    Put16(h + 10, uint32_t(size.c));
    Put32(h + 12, 0);
    Put32(h + 16, 255);
    // Image name (80 bytes from 24) left empty; colour map 0 (normal).
    const uint64_t total = f->verbatimOffset(size.c, 0);
    if (!WriteAt(fd, h, kHeaderBytes, 0) || ::ftruncate(fd, off_t(total)) != 0) f->status_ = ilStatusIOError;
    f->fileBytes_ = total;
    return f;
}

ilStatus SgiFile::fetchRows(int fc, int lo, int count, std::vector<uint8_t> &rows, std::vector<uint8_t> &raw)
{
    const size_t rowSamples = size_t(xs_);
    if (!Resize(rows, rowSamples * size_t(count))) return ilStatusNoMemory;
    if (!rle_) {
        const size_t bytes = rowSamples * size_t(count) * size_t(bpc_);
        uint8_t *target = rows.data();
        if (bpc_ == 2) {
            if (!Resize(raw, bytes)) return ilStatusNoMemory;
            target = raw.data();
        }
        if (!ReadAt(fd_, target, bytes, verbatimOffset(fc, lo))) return ilStatusIOError;
        if (bpc_ == 2) {
            for (size_t i = 0; i < rowSamples * size_t(count); ++i) rows[i] = Scale16(Get16(raw.data() + 2 * i));
        }
        return ilStatusOK;
    }
    const size_t first = size_t(fc) * size_t(ys_) + size_t(lo);
    uint64_t from = UINT64_MAX, to = 0, sum = 0;
    for (int r = 0; r < count; ++r) {
        from = std::min<uint64_t>(from, start_[first + size_t(r)]);
        to = std::max<uint64_t>(to, uint64_t(start_[first + size_t(r)]) + length_[first + size_t(r)]);
        sum += length_[first + size_t(r)];
    }
    // The rows' bytes in one read when they lie close together, else row by row.
    const bool together = to - from <= std::max<uint64_t>(kBandBytes, 2 * sum);
    if (together) {
        if (!Resize(raw, size_t(to - from))) return ilStatusNoMemory;
        if (!ReadAt(fd_, raw.data(), size_t(to - from), from)) return ilStatusIOError;
    }
    for (int r = 0; r < count; ++r) {
        const uint32_t at = start_[first + size_t(r)], n = length_[first + size_t(r)];
        const uint8_t *in;
        if (together) {
            in = raw.data() + (at - from);
        } else {
            if (!Resize(raw, n)) return ilStatusNoMemory;
            if (!ReadAt(fd_, raw.data(), n, at)) return ilStatusIOError;
            in = raw.data();
        }
        if (!DecodeSgiRow(in, n, bpc_, rows.data() + size_t(r) * rowSamples, xs_)) return ilStatusDamaged;
    }
    return ilStatusOK;
}

ilStatus SgiFile::transfer(bool write, int x, int y, int nx, int ny, bool upright, uint8_t *buf, ptrdiff_t rowBytes)
{
    if (fd_ < 0) return ilStatusIOError;
    const int C = nativeChannels_;
    // Stored rows lo..hi hold the rectangle; rectangle row r is stored row
    // hi - r when upright (the file keeps its bottom row first), lo + r otherwise.
    const int lo = upright ? ys_ - (y + ny) : y;
    const int bandRows = int(std::max<size_t>(1, std::min<size_t>(size_t(ny), kBandBytes / size_t(xs_))));
    auto rectRow = [&](int stored) { return upright ? (lo + ny - 1) - stored : stored - lo; };

    if (write) {
        if (rle_ || bpc_ != 1) return ilStatusUnsupported;
        const bool fullRows = nx == xs_;
        for (int fc = 0; fc < C; ++fc) {
            for (int b = 0; b < ny; b += bandRows) {
                const int count = std::min(bandRows, ny - b);
                if (!Resize(rows_, size_t(nx) * size_t(count))) return ilStatusNoMemory;
                for (int k = 0; k < count; ++k) {
                    const uint8_t *in = buf + ptrdiff_t(rectRow(lo + b + k)) * rowBytes + fc;
                    uint8_t *out = rows_.data() + size_t(k) * size_t(nx);
                    for (int j = 0; j < nx; ++j) out[j] = in[size_t(j) * size_t(C)];
                }
                if (fullRows) {
                    if (!WriteAt(fd_, rows_.data(), size_t(nx) * size_t(count), verbatimOffset(fc, lo + b)))
                        return ilStatusIOError;
                } else {
                    for (int k = 0; k < count; ++k) {
                        if (!WriteAt(fd_, rows_.data() + size_t(k) * size_t(nx), size_t(nx),
                                     verbatimOffset(fc, lo + b + k) + uint64_t(x)))
                            return ilStatusIOError;
                    }
                }
            }
        }
        return ilStatusOK;
    }

    if ((C == 3 || C == 4) && zs_ != 2) return readInterleaved(x, nx, ny, lo, bandRows, upright, buf, rowBytes);

    // File channel fc goes to buffer channels first..last: a grey file with
    // alpha (two channels) shows its grey as red, green and blue.
    const int fileChannels = zs_ == 2 ? 2 : C;
    for (int fc = 0; fc < fileChannels; ++fc) {
        const int first = zs_ == 2 ? (fc == 0 ? 0 : 3) : fc;
        const int last = zs_ == 2 ? (fc == 0 ? 2 : 3) : fc;
        for (int b = 0; b < ny; b += bandRows) {
            const int count = std::min(bandRows, ny - b);
            if (ilStatus s = fetchRows(fc, lo + b, count, rows_)) return s;
            for (int k = 0; k < count; ++k) {
                const uint8_t *in = rows_.data() + size_t(k) * size_t(xs_) + size_t(x);
                uint8_t *out = buf + ptrdiff_t(rectRow(lo + b + k)) * rowBytes;
                for (int oc = first; oc <= last; ++oc) {
                    if (C == 1) {
                        std::memcpy(out, in, size_t(nx));
                    } else {
                        for (int j = 0; j < nx; ++j) out[size_t(j) * size_t(C) + size_t(oc)] = in[j];
                    }
                }
            }
        }
    }
    return ilStatusOK;
}

// out[C j + c] = rows[c][j] for j < n: one pass, in vectors where the
// processor has them (the functions below, cloned for AVX2).
template <int C>
inline __attribute__((always_inline)) void InterleaveRows(const uint8_t *const *rows, uint8_t *out, size_t n)
{
    const uint8_t *__restrict r0 = rows[0];
    const uint8_t *__restrict r1 = rows[1];
    const uint8_t *__restrict r2 = rows[2];
    const uint8_t *__restrict r3 = rows[C - 1];
    uint8_t *__restrict o = out;
    for (size_t j = 0; j < n; ++j) {
        o[C * j] = r0[j];
        o[C * j + 1] = r1[j];
        o[C * j + 2] = r2[j];
        if constexpr (C == 4) o[C * j + 3] = r3[j];
    }
}

__attribute__((target_clones("avx2", "default"))) void Interleave3(const uint8_t *const *rows, uint8_t *out, size_t n)
{
    InterleaveRows<3>(rows, out, n);
}

__attribute__((target_clones("avx2", "default"))) void Interleave4(const uint8_t *const *rows, uint8_t *out, size_t n)
{
    InterleaveRows<4>(rows, out, n);
}

ilStatus SgiFile::readInterleaved(int x, int nx, int ny, int lo, int bandRows, bool upright, uint8_t *buf,
                                  ptrdiff_t rowBytes)
{
    const int C = nativeChannels_;
    // Rows [from, to) of the band at b, each channel's decoded into
    // rows[fc] (raw holding the stored bytes): the first failing channel's
    // status, and that channel.
    auto decode = [&](int b, int from, int to, std::vector<uint8_t> *rows, std::vector<uint8_t> &raw,
                      int &failed) -> ilStatus {
        for (int fc = 0; fc < C; ++fc)
            if (ilStatus s = fetchRows(fc, lo + b + from, to - from, rows[fc], raw)) {
                failed = fc;
                return s;
            }
        return ilStatusOK;
    };
    auto interleave = [&](int b, int from, int to, std::vector<uint8_t> *rows) {
        for (int k = from; k < to; ++k) {
            const size_t at = size_t(k - from) * size_t(xs_) + size_t(x);
            const uint8_t *in[4];
            for (int fc = 0; fc < C; ++fc) in[fc] = rows[fc].data() + at;
            const int stored = lo + b + k;
            uint8_t *out = buf + ptrdiff_t(upright ? (lo + ny - 1) - stored : stored - lo) * rowBytes;
            if (C == 3)
                Interleave3(in, out, size_t(nx));
            else
                Interleave4(in, out, size_t(nx));
        }
    };
    // Decoding is most of a run-length read: a file of a million samples
    // or more splits each band's rows with a side thread. The pixels, and
    // the status of a damaged file, are those of reading alone.
    if (rle_ && !sideTried_ && uint64_t(xs_) * uint64_t(ys_) * uint64_t(C) >= (uint64_t(1) << 20)) {
        sideTried_ = true;
        if (SideThreadAllowed()) {
            try {
                side_ = std::make_unique<SideThread>();
            } catch (const std::exception &) {  // no thread to be had: read alone
                side_.reset();
            }
        }
    }
    for (int b = 0; b < ny; b += bandRows) {
        const int count = std::min(bandRows, ny - b);
        int failed = C, sideFailed = C;
        if (side_ && count >= 2) {
            const int half = count / 2;
            ilStatus sideStatus = ilStatusOK;
            side_->start([&] { sideStatus = decode(b, 0, half, sideRows_, sideRaw_, sideFailed); });
            const ilStatus s = decode(b, half, count, channelRows_, raw_, failed);
            side_->wait();
            // Alone, channel by channel, the first half before the second.
            if (sideStatus && sideFailed <= failed) return sideStatus;
            if (s) return s;
            interleave(b, 0, half, sideRows_);
            interleave(b, half, count, channelRows_);
        } else {
            if (ilStatus s = decode(b, 0, count, channelRows_, raw_, failed)) return s;
            interleave(b, 0, count, channelRows_);
        }
    }
    return ilStatusOK;
}

bool Recognise(const uint8_t *head, size_t n) { return n >= 2 && Get16(head) == kMagic; }

}  // namespace

int SgiPageRows(int width, int height, int channels)
{
    const int64_t perRow = int64_t(std::max(width, 1)) * std::max(channels, 1);
    return int(std::max<int64_t>(1, std::min<int64_t>(height, 262144 / perRow)));
}

bool DecodeSgiRow(const uint8_t *in, size_t n, int bytesPerSample, uint8_t *out, int width)
{
    const size_t unit = bytesPerSample == 2 ? 2 : 1;
    const size_t units = n / unit;
    auto at = [&](size_t i) -> uint32_t { return unit == 2 ? Get16(in + 2 * i) : in[i]; };
    auto sample = [&](size_t i) -> uint8_t { return unit == 2 ? Scale16(Get16(in + 2 * i)) : in[i]; };
    size_t i = 0;
    int o = 0;
    while (o < width) {
        if (i >= units) return false;
        const uint32_t code = at(i++);
        const int count = int(code & 0x7F);
        if (count == 0 || count > width - o) return false;
        if (code & 0x80) {
            if (units - i < size_t(count)) return false;
            if (unit == 1 && i + 128 <= units && o + 128 <= width) {
                // Away from both ends: whole 16-byte blocks, past the run
                // (rewritten by the runs that follow), never a call.
                for (int k = 0; k < count; k += 16) std::memcpy(out + o + k, in + i + size_t(k), 16);
            } else if (unit == 1) {
                std::memcpy(out + o, in + i, size_t(count));
            } else {
                for (int k = 0; k < count; ++k) out[o + k] = sample(i + size_t(k));
            }
            i += size_t(count);
        } else {
            if (i >= units) return false;
            const uint8_t v = sample(i++);
            if (o + 128 <= width) {
                for (int k = 0; k < count; k += 16) std::memset(out + o + k, v, 16);
            } else {
                std::memset(out + o, v, size_t(count));
            }
        }
        o += count;
    }
    return true;
}

bool ReadAt(int fd, void *buffer, size_t n, uint64_t offset)
{
    return MoveAt(false, fd, static_cast<uint8_t *>(buffer), n, offset);
}

ilFormatEntry SgiFormat() { return ilFormatEntry{"SGI", Recognise, SgiFile::Open, SgiFile::Create}; }

}  // namespace imagelib
