#include "harness/ImageIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "harness/ImageIOCodecs.h"
#include "utils/Parallel.h"

namespace lghost {

namespace parallel = ridedu::parallel;

using namespace imageio;

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

std::string SystemMessage(int err) { return std::strerror(err); }

// The whole file in memory: one read for a regular file (the size is known),
// growing reads for pipes and devices. Files are read, never mapped: another
// process may cut the file short while it is decoded, and a mapped page past
// the new end would stop the process with a bus error; a copy only ends
// early, which the decoders report as a truncated file. The copy goes into
// storage made like a large plane (huge pages where offered), so its cost
// stays close to the kernel's copy.
class FileBytes {
public:
    const uint8_t *data() const { return regular_.empty() ? grown_.data() : regular_.data(); }
    size_t size() const { return size_; }

    // The file open as `fd` (left open), named `path` in messages.
    bool load(int fd, const std::string &path, std::string &error) { return loadFrom(fd, path, error); }

private:
    bool loadFrom(int fd, const std::string &path, std::string &error)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = "cannot read " + Quoted(path) + ": " + SystemMessage(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "cannot read " + Quoted(path) + ": " + SystemMessage(EISDIR);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            const size_t want = size_t(st.st_size);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            regular_ = Plane::Scratch(want ? want : 1);
            // A large file is read in consecutive pieces at once, one a
            // thread: the kernel's copy and the first touch of the fresh
            // pages are most of a read's cost. The bytes read are the
            // pieces up to the first that came up short (the file shrank).
            const auto parts = parallel::SplitRange(want, parallel::kPieceBytes);
            std::vector<size_t> got(parts.size(), 0);
            std::vector<int> failed(parts.size(), 0);
            parallel::RunParts(parts.size(), [&](size_t i) {
                const size_t begin = parts[i].first, length = parts[i].second - begin;
                size_t &done = got[i];
                while (done < length) {
                    ssize_t n = ::pread(fd, regular_.data() + begin + done, length - done, off_t(begin + done));
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) {
                        failed[i] = errno;
                        return;
                    }
                    if (n == 0) return;  // the file shrank while being read
                    done += size_t(n);
                }
            });
            size_ = 0;
            for (size_t i = 0; i < parts.size(); ++i) {
                if (failed[i]) {
                    error = "cannot read " + Quoted(path) + ": " + SystemMessage(failed[i]);
                    return false;
                }
                size_ += got[i];
                if (got[i] < parts[i].second - parts[i].first) break;
            }
            return true;
        }
        grown_.clear();
        for (;;) {
            size_t at = grown_.size();
            grown_.resize(at + (1u << 20));
            ssize_t n = ::read(fd, grown_.data() + at, grown_.size() - at);
            if (n < 0 && errno == EINTR) {
                grown_.resize(at);
                continue;
            }
            if (n < 0) {
                error = "cannot read " + Quoted(path) + ": " + SystemMessage(errno);
                return false;
            }
            grown_.resize(at + size_t(n));
            if (n == 0) break;
        }
        size_ = grown_.size();
        return true;
    }

    Plane regular_;
    std::vector<uint8_t> grown_;
    size_t size_ = 0;
};

bool Decode(const uint8_t *data, size_t size, Document &doc, std::string &error)
{
    Document fresh;
    bool ok = false;
    try {
        if (size == 0)
            error = "not a PNG or PNM file (the file is empty)";
        else if (LooksLikePng(data, size))
            ok = DecodePng(data, size, fresh, error);
        else if (LooksLikePnm(data, size))
            ok = DecodePnm(data, size, fresh, error);
        else
            error = "not a PNG or PNM file";
    } catch (const std::bad_alloc &) {
        error = "not enough memory to read the image";
        ok = false;
    } catch (const std::length_error &) {
        error = "not enough memory to read the image";
        ok = false;
    }
    if (ok) {
        std::string bad = fresh.validate();
        if (!bad.empty()) {
            error = bad;  // a decoder fault; never hand out an inconsistent document
            return false;
        }
        doc = std::move(fresh);
    }
    return ok;
}

const char *FormatName(ImageFormat f)
{
    switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Pbm: return "PBM";
    case ImageFormat::Pgm: return "PGM";
    case ImageFormat::Ppm: return "PPM";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Pam: return "PAM";
    case ImageFormat::FromName: break;
    }
    return "?";
}

bool Encode(const Document &doc, ImageFormat format, ByteSink &sink, std::string &error)
{
    std::string bad = doc.validate();
    if (!bad.empty()) {
        error = "cannot write the image: " + bad;
        return false;
    }
    try {
        // PNG is made from planes; the netpbm encoder takes packed samples
        // where the file holds them so and unpacks them itself elsewhere.
        if (format == ImageFormat::Png) {
            Document scratch;
            return EncodePng(Unpacked(doc, scratch), sink, error);
        }
        return EncodePnm(doc, format, sink, error);
    } catch (const std::bad_alloc &) {
        error = std::string("not enough memory to write the image as ") + FormatName(format);
    } catch (const std::length_error &) {
        error = std::string("not enough memory to write the image as ") + FormatName(format);
    }
    return false;
}

}  // namespace

namespace imageio {

bool VectorSink::put(const void *data, size_t size)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out_.insert(out_.end(), p, p + size);
    return true;
}

void VectorSink::expect(uint64_t size)
{
    if (size <= out_.max_size() - out_.size()) out_.reserve(out_.size() + size_t(size));
}

bool FileSink::put(const void *data, size_t size)
{
    if (errno_) return false;
    if (size && std::fwrite(data, 1, size, f_) != size) {
        errno_ = errno ? errno : EIO;
        return false;
    }
    return true;
}

// The file's blocks are set aside before the bytes arrive (its size is left
// to the writes): a file system that allocates blocks late then has none to
// find when the file replaces another by rename, and a full disk shows at
// once. Where the file system cannot, nothing is set aside.
void FileSink::expect(uint64_t size)
{
    if (errno_ || size == 0) return;
    const off_t at = ::ftello(f_);
    if (at < 0 || size > uint64_t(INT64_MAX - at)) return;
    const int fd = ::fileno(f_);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, off_t(size));
}

bool FileSink::flush()
{
    if (errno_) return false;
    if (std::fflush(f_) != 0) {
        errno_ = errno ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace imageio

ImageFormat FormatFromName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ImageFormat::FromName;
    std::string ext = path.substr(dot + 1);
    for (char &c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "png") return ImageFormat::Png;
    if (ext == "pbm") return ImageFormat::Pbm;
    if (ext == "pgm") return ImageFormat::Pgm;
    if (ext == "ppm") return ImageFormat::Ppm;
    if (ext == "pnm") return ImageFormat::Pnm;
    if (ext == "pam") return ImageFormat::Pam;
    return ImageFormat::FromName;
}

namespace {

// Files from this size on are read in bands when they are raw netpbm; the
// head read first holds the header (a longer header: read whole).
constexpr uint64_t kBandedFileBytes = uint64_t(1) << 20;
constexpr size_t kHeadBytes = size_t(64) << 10;

// A large raw netpbm file is decoded from its head and its raster read a
// band at a time straight into the planes (no copy of the whole file, whose
// fresh pages and extra pass cost more than the reading itself). True when
// done; false when the file is to be read whole.
bool ReadRasterInBands(int fd, Document &doc, bool keepPacked)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < kBandedFileBytes) return false;
    std::vector<uint8_t> head(kHeadBytes);
    size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::pread(fd, head.data() + got, head.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    if (!LooksLikePnm(head.data(), got)) return false;
    Document fresh;
    std::string ignored;
    try {
        if (!DecodePnmRasterFromFile(head.data(), got, fd, uint64_t(st.st_size), fresh, ignored, keepPacked)) return false;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    if (!fresh.validate().empty()) return false;
    doc = std::move(fresh);
    return true;
}

}  // namespace

bool ReadImage(const std::string &path, Document &doc, std::string &error, bool keepPacked)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + Quoted(path) + ": " + SystemMessage(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (ReadRasterInBands(fd, doc, keepPacked)) return true;
    FileBytes bytes;
    try {
        if (!bytes.load(fd, path, error)) return false;
    } catch (const std::bad_alloc &) {
        error = "not enough memory to read " + Quoted(path);
        return false;
    }
    if (Decode(bytes.data(), bytes.size(), doc, error)) return true;
    error = Quoted(path) + ": " + error;
    return false;
}

bool ReadImageFromMemory(const uint8_t *data, size_t size, Document &doc, std::string &error)
{
    return Decode(data, size, doc, error);
}

bool WriteImage(const Document &doc, const std::string &path, std::string &error, ImageFormat format)
{
    if (format == ImageFormat::FromName) {
        format = FormatFromName(path);
        if (format == ImageFormat::FromName) {
            error = "cannot tell the file format from the name " + Quoted(path) +
                    ": use .png, .pbm, .pgm, .ppm, .pnm or .pam";
            return false;
        }
    }
    // Refuse before creating the file when the document cannot be written.
    std::string bad = doc.validate();
    if (!bad.empty()) {
        error = "cannot write " + Quoted(path) + ": " + bad;
        return false;
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot open " + Quoted(path) + " for writing: " + SystemMessage(errno);
        return false;
    }
    FileSink sink(f);
    std::string encodeError;
    bool ok = Encode(doc, format, sink, encodeError) && sink.flush();
    int closeErr = std::fclose(f) != 0 ? errno : 0;
    if (sink.errorNumber()) {
        error = "cannot write " + Quoted(path) + ": " + SystemMessage(sink.errorNumber());
        return false;
    }
    if (!ok) {
        error = Quoted(path) + ": " + encodeError;
        return false;
    }
    if (closeErr) {
        error = "cannot write " + Quoted(path) + ": " + SystemMessage(closeErr);
        return false;
    }
    return true;
}

bool WriteImageToMemory(const Document &doc, ImageFormat format, std::vector<uint8_t> &out, std::string &error)
{
    if (format == ImageFormat::FromName) {
        error = "no file format given";
        return false;
    }
    std::vector<uint8_t> bytes;
    VectorSink sink(bytes);
    if (!Encode(doc, format, sink, error)) return false;
    out = std::move(bytes);
    return true;
}

}  // namespace lghost
