/*
 * Reads and writes host documents as JPEG through the codec's stream classes, and converts 8-bit
 * netpbm files to and from JPEG row by row without building a document. Reading opens a stream,
 * and DecodeFrom pulls each interleaved row and spreads it into the document's planes, then copies
 * the stream's resolution and resource block. Writing checks the colour shape with ShapeOf.
 * EncodeWith then sets the options, hands over the resource block before StartJPEG, feeds rows
 * built by DocumentRow and ends with StopJPEG; CloseTarget closes file targets so that a failing
 * close is reported. Codec and stream failures arrive as HostFailure exceptions, and FailureText
 * and OpenFailure turn them into messages. The transcoders write into a TempOutput that is renamed
 * onto the target only after every step succeeded.
 */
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
#include "jpeg/JPEGStreams.h"
#include "ridedu/memory/LargeHandles.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/streams/Failure.h"
#include "ridedu/streams/Streams.h"
#include "ridedu/resources/AppleDouble.h"

namespace lghost {

namespace {

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// The codec's text, with what a refused start-of-frame marker means.
std::string OpenFailure()
{
    std::string text = JPEGLastErrorMessage();
    const std::string key = "marker code = ";
    auto at = text.find(key);
    if (at != std::string::npos) {
        // The number after the key is parsed as decimal, so a message ending "marker code = 194"
        // yields 194, which is 0xC2 and gets the progressive note. A message without the key, or
        // with a code not listed, comes back unchanged.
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

// Why a host failure ended the coding: the codec's own text when the codec
// failed (or the host's code when it gave none), else the host's message.
std::string FailureText(const HostFailure &f)
{
    const char *codec = JPEGLastErrorMessage();
    // Only codec, I/O and end-of-file failures may carry codec text. An empty codec message falls
    // through to the host's result text, and a code with no text becomes "error N".
    if ((f.error == resultCodecFailure || f.error == ioErr || f.error == eofErr) && codec[0]) return codec;
    const char *text = ResultCodeMessage(f.error);
    return text ? text : "error " + std::to_string(f.error);
}

// Anything other than a codec failure, an early end of data or lack of memory counts as a file
// error. Callers then drop their "unreadable" or "damaged" prefix so that the host's message
// stands alone.
bool IsFileError(OSErr e) { return e != resultCodecFailure && e != eofErr && e != resultNoMemory; }

// Reads the image the stream's StartJPEG has opened into a document, with
// the resolution and resource block its markers gave.
bool DecodeFrom(TJPEGReadStream &in, Document &doc, std::string &error)
{
    JPEGReadInfo info;
    try {
        in.StartJPEG(info, false);
    } catch (const HostFailure &f) {
        // A codec refusal while opening gets OpenFailure's explanation of the refused frame kind.
        // Any other failure that is not a file error is prefixed as unreadable.
        error = (IsFileError(f.error) ? "" : "unreadable JPEG: ") +
                (f.error == resultCodecFailure ? OpenFailure() : FailureText(f));
        return false;
    }
    const int32_t w = info.columns, h = info.rows;
    // One component maps to greyscale and four to CMYK; every other kind is read as RGB.
    const int16_t mode =
        info.kind == kJPEGKindOne ? kModeGrayScale : info.kind == kJPEGKindFour ? kModeCMYKColor : kModeRGBColor;
    Document d;
    try {
        // An allocation failure for a large image is reported with its dimensions instead of
        // escaping the function.
        d = Document::Make(mode, w, h);
    } catch (const std::bad_alloc &) {
        error = "not enough memory for a " + std::to_string(w) + " x " + std::to_string(h) + " image";
        return false;
    }
    const int nc = d.colorPlanes();
    // One interleaved row holds width times planes bytes, e.g. 640 x 3 = 1920 bytes for RGB.
    std::vector<uint8_t> row(size_t(w) * size_t(nc));
    try {
        for (int32_t y = 0; y < h; ++y) {
            // No row index is passed, so each call yields the next line of the image.
            in.GetJPEGRaster(reinterpret_cast<char *>(row.data()));
            // A single-plane row already has plane layout and is copied whole.
            if (nc == 1) {
                std::memcpy(d.planes[0].data() + size_t(y) * size_t(w), row.data(), size_t(w));
                continue;
            }
            uint8_t *p[4];
            // These are the plane pointers for line y; the loops below split the interleaved
            // samples one component per plane.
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
        // StopJPEG stays inside the try, so a failure while finishing is reported as damaged data
        // like a failure in any row.
        in.StopJPEG();
    } catch (const HostFailure &f) {
        error = (IsFileError(f.error) ? "" : "damaged JPEG data: ") + FailureText(f);
        return false;
    }
    // Only a positive resolution from the stream replaces the one Make set.
    if (in.Resolution() > 0) d.horizontalRes = d.verticalRes = in.Resolution();
    // The handle's bytes are copied into a single-entry resource list, so the document owns its
    // copy independently of the stream.
    if (Handle block = in.Resources()) {
        const Size n = GetHandleSize(block);
        d.resources[kJpegResourceBlockType] = {std::vector<uint8_t>(reinterpret_cast<uint8_t *>(*block),
                                                                    reinterpret_cast<uint8_t *>(*block) + n)};
    }
    doc = std::move(d);
    return true;
}

// The colours written for a document and how its rows are made.
struct EncodeShape {
    imageio::ColourKind kind;
    // This is the number of samples per pixel in the rows given to the encoder: 1, 3 or 4.
    int colours;
    bool cmyk;
};

bool ShapeOf(const Document &doc, const char *what, EncodeShape &shape, std::string &error)
{
    using imageio::ColourKind;
    shape.kind = imageio::ColourKindOf(doc.mode);
    // An unsupported colour kind is refused with a message naming the document's mode and the
    // target format.
    if (shape.kind == ColourKind::Unsupported) {
        error = "cannot write a " + std::string(ModeName(doc.mode)) + " document as " + what;
        return false;
    }
    shape.cmyk = doc.mode == kModeCMYKColor;
    // CMYK gives four colours, grey and bitmap give one, and every other supported kind gives
    // three.
    shape.colours = shape.cmyk ? 4 : (shape.kind == ColourKind::Grey || shape.kind == ColourKind::Bitmap) ? 1 : 3;
    return true;
}

// Builds row y in encoder layout into `row`, which must hold width times colours bytes.
void DocumentRow(const Document &doc, const EncodeShape &shape, int32_t y, uint8_t *row)
{
    const size_t w = size_t(doc.width), at = size_t(y) * w;
    if (shape.colours == 1) {
        const uint8_t *p0 = doc.planes[0].data() + at;
        // Bitmap samples are thresholded at 128 to pure 0 or 255, so 127 becomes 0 and 128 becomes
        // 255.
        if (shape.kind == imageio::ColourKind::Bitmap)
            for (size_t x = 0; x < w; ++x) row[x] = p0[x] >= 128 ? 255 : 0;
        else
            std::memcpy(row, p0, w);
    } else if (shape.cmyk) {
        const uint8_t *c0 = doc.planes[0].data() + at, *c1 = doc.planes[1].data() + at,
                      *c2 = doc.planes[2].data() + at, *c3 = doc.planes[3].data() + at;
        for (size_t x = 0; x < w; ++x) {
            row[4 * x] = c0[x];
            row[4 * x + 1] = c1[x];
            row[4 * x + 2] = c2[x];
            row[4 * x + 3] = c3[x];
        }
    } else {
        // Every other kind is rendered to interleaved RGB by the shared image-IO helper.
        imageio::RenderRgbRow(doc, y, row);
    }
}

// Closes the file under a write stream, so that a failing close is told.
bool CloseTarget(TWriteStream &out, std::string &error)
{
    // Only file-backed targets are closed; any other target reports success with nothing done.
    auto *file = dynamic_cast<TFileStream *>(out.Target());
    if (!file) return true;
    try {
        file->Close();
    } catch (const HostFailure &f) {
        error = FailureText(f);
        return false;
    }
    return true;
}

// Encodes through a stream made on `target`; the stream's StopJPEG has
// handed every byte to the target when this returns true.
bool EncodeWith(const Document &doc, const EncodeShape &shape, TJPEGWriteStream &out, bool ascii85, int quality,
                std::string &error)
{
    // The bound is checked before the int16_t casts below, so those casts only see sides in range.
    if (doc.width < 1 || doc.height < 1 || doc.width > kJPEGMaxSide || doc.height > kJPEGMaxSide) {
        error = "a JPEG image is 1 to " + std::to_string(kJPEGMaxSide) + " pixels a side, not " +
                std::to_string(doc.width) + " x " + std::to_string(doc.height);
        return false;
    }
    JPEGWriteOptions o;
    o.quality = quality;
    // Both densities come from the horizontal resolution; the vertical resolution is not written.
    o.xDensity = o.yDensity = JpegDensity(doc.horizontalRes);
    o.columns = int16_t(doc.width);
    o.rows = int16_t(doc.height);
    o.colours = int16_t(shape.colours);
    // colourMode 1 marks the four-component CMYK case; every other shape uses 0.
    o.colourMode = shape.cmyk ? 1 : 0;
    Handle block = nullptr;
    auto found = doc.resources.find(kJpegResourceBlockType);
    try {
        // Only the first entry of the resource is written, and only when it holds bytes.
        if (found != doc.resources.end() && !found->second.empty() && !found->second[0].empty()) {
            const auto &bytes = found->second[0];
            // A block over half of INT32_MAX is reported as out of memory through Failure, and the
            // catch below handles it.
            if (bytes.size() > size_t(INT32_MAX) / 2) Failure(resultNoMemory, 0);
            block = NewLargeHandle(Size(bytes.size()));
            std::memcpy(*block, bytes.data(), bytes.size());
            out.SetResources(block);
        }
        // The resource block is set before StartJPEG. It is freed right after, and the stream's
        // pointer is cleared so it holds no handle to freed memory.
        out.StartJPEG(o, ascii85);
        FreeLargeHandle(block);  // the encoder keeps its own copy
        block = nullptr;
        out.SetResources(nullptr);
        // One row buffer is reused for every line.
        std::vector<uint8_t> row(size_t(doc.width) * size_t(shape.colours));
        for (int32_t y = 0; y < doc.height; ++y) {
            DocumentRow(doc, shape, y, row.data());
            out.PutJPEGRaster(reinterpret_cast<const char *>(row.data()), long(row.size()));
        }
        out.StopJPEG();
    } catch (const HostFailure &f) {
        // When StartJPEG was never reached the block is still held here, so it is detached from
        // the stream and freed.
        out.SetResources(nullptr);
        FreeLargeHandle(block);
        error = FailureText(f);
        return false;
    }
    return true;
}

}  // namespace

bool IsJpegName(const std::string &path)
{
    // Only the text after the last dot counts, so "photo.JPEG" matches and a bare "jpg" with no
    // dot does not.
    auto dot = path.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (auto &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "jpg" || ext == "jpeg";
}

// This checks for the start-of-image bytes FF D8 followed by the FF that begins the next marker;
// fewer than three bytes never match.
bool LooksLikeJpeg(const uint8_t *data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

int16_t JpegDensity(Fixed resolution)
{
    // Fixed is 16.16, so dividing by 65536 gives dots per inch. For example, 72.5 dpi rounds to
    // 73, and zero or negative values clamp to 1.
    long dpi = std::lround(resolution / 65536.0);
    return int16_t(std::clamp(dpi, 1L, 32767L));
}

bool ReadJpegFile(const std::string &path, Document &doc, std::string &error)
{
    TFile file(path);
    std::unique_ptr<TJPEGReadStream> in;
    try {
        // The factory may throw or return null, and each case gets its own message.
        in.reset(MakeJPEGReadFileStream(&file));
    } catch (const HostFailure &f) {
        error = "cannot open " + Quoted(path) + ": " + FailureText(f);
        return false;
    }
    if (!in) {
        error = "cannot open " + Quoted(path) + ": not enough memory";
        return false;
    }
    if (!DecodeFrom(*in, doc, error)) {
        // "cannot read" is added only when the stream holds a real file error; the quoted path
        // leads every message.
        error = (IsFileError(in->HostError()) && in->HostError() != noErr ? "cannot read " : "") + Quoted(path) + ": " + error;
        return false;
    }
    return true;
}

bool ReadJpegFromMemory(const uint8_t *data, size_t size, Document &doc, std::string &error)
{
    TMemoryStream source(data, size);
    TJPEGReadStream in(&source, false);
    // Errors come back from DecodeFrom without a path prefix.
    return DecodeFrom(in, doc, error);
}

bool EncodeJpegDocument(const Document &doc, TStream &target, bool ascii85, int quality, std::string &error)
{
    EncodeShape shape;
    // The target name shapes only the refusal text.
    if (!ShapeOf(doc, ascii85 ? "PostScript JPEG data" : "JPEG", shape, error)) return false;
    TJPEGWriteStream *made = nullptr;
    try {
        // The same stream serves raw and ASCII85 output; the ascii85 choice reaches StartJPEG
        // inside EncodeWith.
        made = MakeJPEGWritePostScriptStream(&target);
    } catch (const HostFailure &f) {
        error = FailureText(f);
        return false;
    }
    // The unique_ptr owns the stream from here, including on the failure path.
    std::unique_ptr<TJPEGWriteStream> out(made);
    return EncodeWith(doc, shape, *out, ascii85, quality, error);
}

bool WriteJpegFile(const Document &doc, const std::string &path, int quality, std::string &error)
{
    EncodeShape shape;
    if (!ShapeOf(doc, "JPEG", shape, error)) return false;
    TFile file(path);
    std::unique_ptr<TJPEGWriteStream> out;
    try {
        out.reset(MakeJPEGWriteFileStream(&file));
    } catch (const HostFailure &f) {
        error = "cannot write " + Quoted(path) + ": " + FailureText(f);
        return false;
    }
    if (!out) {
        error = "cannot write " + Quoted(path) + ": not enough memory";
        return false;
    }
    // Close runs only after a successful encode, and its failure also fails the write, so errors
    // that surface only at close are reported.
    bool ok = EncodeWith(doc, shape, *out, false, quality, error) && CloseTarget(*out, error);
    if (!ok) error = "cannot write " + Quoted(path) + ": " + error;
    return ok;
}

}  // namespace lghost

// ------------------------------------------------------------ transcoding

namespace lghost {

namespace {

namespace fs = std::filesystem;

// Returns the lower-cased text after the last dot, or an empty string when there is no dot.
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
    // A filesystem error while checking counts as no companion.
    return fs::exists(ridedu::appledouble::CompanionPath(path), ec);
}

// The temporary file beside `target` that is renamed onto it on success.
struct TempOutput {
    // The temporary name puts the process id before the target's file name in the same directory,
    // e.g. out/a.jpg becomes out/.plughost-123-a.jpg. The rename therefore stays within one
    // directory.
    explicit TempOutput(const std::string &target)
        : target(target),
          tmp((fs::path(target).parent_path() / (".plughost-" + std::to_string(getpid()) + "-" +
                                                  fs::path(target).filename().string()))
                  .string())
    {
    }
    ~TempOutput()
    {
        // Any exit without a commit removes the partial file.
        if (!committed) {
            std::error_code ec;
            fs::remove(tmp, ec);
        }
    }
    bool commit(std::string &error)
    {
        std::error_code ec;
        // The rename replaces an existing target. After success, the target's stale companion is
        // removed and any error from that removal is ignored.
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
    explicit Reader(int fd) : fd_(fd), buf_(1 << 16) {}
    int get()
    {
        // -1 marks the end of the file or a read error.
        if (at_ == end_ && !refill()) return -1;
        return buf_[at_++];
    }
    // Copies n bytes; false at the end of the file or on an error. Once
    // the buffer is used up, large reads go straight into `out`.
    bool read(uint8_t *out, size_t n)
    {
        while (n > 0) {
            if (at_ == end_) {
                // Once the buffer is empty, requests of kDirect (16 KiB) or more read straight
                // into the caller's memory, skipping a copy.
                if (n >= kDirect) {
                    ssize_t r = ::read(fd_, out, n);
                    // A read interrupted by a signal is retried.
                    if (r < 0 && errno == EINTR) continue;
                    // errno is kept so a caller can tell a read error from a plain end of file,
                    // which reads zero bytes.
                    if (r < 0) errno_ = errno;
                    if (r <= 0) return false;
                    out += r;
                    n -= size_t(r);
                    continue;
                }
                if (!refill()) return false;
            }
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
    static constexpr size_t kDirect = 1 << 14;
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
        // A '#' starts a comment that runs to the end of the line; the newline then counts as
        // white space.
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
        // Values over a million return -1 before more digits are added; no side that large passes
        // the later size check anyway.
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
    // Only .jpg or .jpeg outputs from inputs without a companion are handled here; everything else
    // is left to the document path.
    if (!IsJpegName(out) || HasCompanion(in)) return Transcode::notApplicable;
    int fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Transcode::notApplicable;  // the document path says why
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Reader reader(fd);
    int m0 = reader.get(), m1 = reader.get();
    // Only binary P5 (grey) and P6 (RGB) files are taken.
    if (m0 != 'P' || (m1 != '5' && m1 != '6')) return Transcode::notApplicable;
    long w = HeaderNumber(reader), h = HeaderNumber(reader), maxval = HeaderNumber(reader);
    // Anything unusual goes the document way, which explains it.
    if (w < 1 || h < 1 || w > kJPEGMaxSide || h > kJPEGMaxSide || maxval != 255) return Transcode::notApplicable;

    // Quality is checked only once the input is known to be taken here, so files passed on are not
    // refused over it.
    if (quality < 0 || quality > 6) {
        error = "JPEG quality " + std::to_string(quality) + " is out of range (0 to 6)";
        return Transcode::failed;
    }
    const int nc = m1 == '5' ? 1 : 3;
    JPEGWriteOptions o;
    o.quality = quality;
    o.columns = int16_t(w);
    o.rows = int16_t(h);
    o.colours = int16_t(nc);
    o.xDensity = o.yDensity = 72;  // netpbm files carry no resolution

    TempOutput tmp(out);
    TFile file(tmp.tmp);
    std::unique_ptr<TJPEGWriteStream> sink;
    const size_t rowBytes = size_t(w) * size_t(nc);
    // A 16-row buffer lets each PutJPEGRaster call take up to 16 lines, and the last batch takes
    // the remainder. For example, 100 rows go as six batches of 16 and one of 4.
    std::vector<uint8_t> rows(rowBytes * 16);
    bool truncated = false;
    try {
        sink.reset(MakeJPEGWriteFileStream(&file));
        FailNIL(sink.get());
        sink->StartJPEG(o, false);
        for (long y = 0; y < h;) {
            long n = std::min<long>(16, h - y);
            if (!reader.read(rows.data(), rowBytes * size_t(n))) {
                // A short read ends the loop without StopJPEG or close; the TempOutput destructor
                // later removes the partial file.
                truncated = true;
                break;
            }
            sink->PutJPEGRaster(reinterpret_cast<const char *>(rows.data()), long(rowBytes) * n);
            y += n;
        }
        if (!truncated) sink->StopJPEG();
        if (!truncated && !CloseTarget(*sink, error)) {
            error = "cannot write " + Quoted(out) + ": " + error;
            return Transcode::failed;
        }
    } catch (const HostFailure &f) {
        error = "cannot write " + Quoted(out) + ": " + FailureText(f);
        return Transcode::failed;
    }
    // The stream is destroyed before commit, so the encoder is finished with the temporary file
    // before it is renamed.
    sink.reset();
    if (truncated) {
        // A saved errno means a read error; without one, the input simply ended early.
        error = reader.errorNumber() ? "cannot read " + Quoted(in) + ": " + std::strerror(reader.errorNumber())
                                     : Quoted(in) + ": file is truncated";
        return Transcode::failed;
    }
    return tmp.commit(error) ? Transcode::done : Transcode::failed;
}

Transcode TranscodeJpegToPnm(const std::string &in, const std::string &out, std::string &error)
{
    std::string ext = Extension(out);
    // .pnm accepts either kind, .pgm only grey and .ppm only RGB; the kind itself is checked once
    // the header is read.
    if ((ext != "ppm" && ext != "pgm" && ext != "pnm") || HasCompanion(in)) return Transcode::notApplicable;
    TFile file(in);
    std::unique_ptr<TJPEGReadStream> source;
    JPEGReadInfo info;
    try {
        source.reset(MakeJPEGReadFileStream(&file));
        FailNIL(source.get());
        source->StartJPEG(info, false);
    } catch (const HostFailure &) {
        return Transcode::notApplicable;  // the document path says why
    }
    const int32_t w = info.columns, h = info.rows;
    // Four-component and other kinds are left to the document path.
    const bool grey = info.kind == kJPEGKindOne, rgb = info.kind == kJPEGKindThree;
    if (!((grey && (ext == "pgm" || ext == "pnm")) || (rgb && (ext == "ppm" || ext == "pnm"))))
        return Transcode::notApplicable;
    const int nc = grey ? 1 : 3;

    TempOutput tmp(out);
    std::FILE *f = std::fopen(tmp.tmp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + Quoted(out) + ": " + std::strerror(errno);
        return Transcode::failed;
    }
    // The netpbm header gives the magic, the width and height, and maxval 255, each on its own
    // line.
    std::fprintf(f, "P%c\n%d %d\n255\n", grey ? '5' : '6', int(w), int(h));
    const size_t rowBytes = size_t(w) * size_t(nc);
    bool writeFailed = false;
    std::string readError;
    try {
        // The decoder's rows are written from where it put them.
        for (int32_t y = 0; y < h && !writeFailed;) {
            long n = 0;
            // TakeJPEGRows returns the decoder's buffer and how many rows it holds. The count is
            // capped so that nothing past row h is written.
            const char *rows = source->TakeJPEGRows(n);
            n = std::min<long>(n, h - y);
            if (std::fwrite(rows, rowBytes, size_t(n), f) != size_t(n)) writeFailed = true;
            y += int32_t(n);
        }
        // StopJPEG is skipped after a write failure, and the temporary file is then discarded.
        if (!writeFailed) source->StopJPEG();
    } catch (const HostFailure &fail) {
        readError = IsFileError(fail.error) ? "cannot read " + Quoted(in) + ": " + FailureText(fail)
                                            : Quoted(in) + ": damaged JPEG data: " + FailureText(fail);
    }
    // errno is captured before fclose can overwrite it; a failing fclose is reported only when no
    // write error came first.
    int writeErr = writeFailed ? errno : 0;
    if (std::fclose(f) != 0 && !writeFailed) writeFailed = true, writeErr = errno;
    if (writeFailed || !readError.empty()) {
        // When both a write error and a read error happened, the write error is reported.
        error = writeFailed ? "cannot write " + Quoted(out) + ": " + std::strerror(writeErr) : readError;
        return Transcode::failed;
    }
    return tmp.commit(error) ? Transcode::done : Transcode::failed;
}

}  // namespace lghost
