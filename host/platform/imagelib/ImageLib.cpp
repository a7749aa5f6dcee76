// The images' common part: configurations, rectangles checked against the
// image and the buffer, colour models delivered as RGB, memory images, and
// the table of file formats behind ilOpenImgFile and ilCreateImgFile.
#include "ImageLib.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "SgiFile.h"

extern "C" {
// Both ignore their arguments and always return 0.
int ilHwAccelerate(int) { return 0; }
int ilMpSetMaxProcs(int, int) { return 0; }
}

ilConfig::ilConfig(int type_, int order_, int channels_, const int *channelList_, int channelOffset_,
                   int coordSpace_, int colorModel_)
    : type(type_), order(order_), channels(channels_), channelList(channelList_), channelOffset(channelOffset_),
      coordSpace(coordSpace_), colorModel(colorModel_), status(ilStatusOK)
{
    // Only one layout is accepted: unsigned 8-bit interleaved samples, 1 to 4 channels, no channel
    // list, offset 0, coordinate space 0 or 1, and model 0. Anything else sets status, which check
    // returns before any other test.
    const bool ok = type == ilUChar && order == ilInterleaved && channels >= 1 && channels <= 4 && !channelList &&
                    channelOffset == 0 && (coordSpace == ilStoredOrigin || coordSpace == ilUpperLeftOrigin) &&
                    colorModel == 0;
    if (!ok) status = ilStatusBadArgument;
}

// ilYCC and ilNoModel are not listed here and give 0, like unknown models.
int ilChannelsOfModel(int model)
{
    switch (model) {
    case ilGrey:
    case ilGreyAlt: return 1;
    case ilRGB:
    case ilBGR: return 3;
    case ilRGBA:
    case ilABGR: return 4;
    default: return 0;
    }
}

ilImage::~ilImage() = default;

// Once converted, the delivered model's count is used (3 for ilRGB), not the stored one.
int ilImage::getCsize() const { return model_ == nativeModel_ ? nativeChannels_ : ilChannelsOfModel(model_); }

ilSize ilImage::getSize() const { return ilSize(size_.x, size_.y, 1, getCsize()); }

// Returning to the native model always succeeds. RGB is given only when the native model has a
// known channel count, so ilYCC or ilNoModel images fail here, keep model_, and record
// ilStatusUnsupported.
ilStatus ilImage::setColorModel(int model)
{
    if (model == nativeModel_) {
        model_ = model;
        return ilStatusOK;
    }
    if (model == ilRGB && ilChannelsOfModel(nativeModel_) != 0) {
        model_ = model;
        return ilStatusOK;
    }
    status_ = ilStatusUnsupported;
    return status_;
}

ilStatus ilImage::check(int x, int y, int z, int nx, int ny, int nz, const void *buffer, int bufX, int bufY,
                        int bufRowLength, const ilConfig &config) const
{
    if (config.status != ilStatusOK) return config.status;
    // ilStatusUnsupported left by a refused setColorModel does not block transfers; any other
    // image status, such as ilStatusNoMemory, fails every one.
    if (status_ != ilStatusOK && status_ != ilStatusUnsupported) return status_;
    // After conversion to RGB the buffer must have 3 channels, even for a grey image.
    if (config.channels != getCsize()) return ilStatusBadArgument;
    if (!buffer || z != 0 || nz != 1 || nx < 1 || ny < 1 || x < 0 || y < 0) return ilStatusBadArgument;
    int w = size_.x, h = size_.y;
    // In stored space the bounds are the stored extent. A memory image of orientation 6 sized 100
    // x 50 is bounded by 50 x 100.
    if (config.coordSpace == ilStoredOrigin) storedExtent(w, h);
    // The sums are taken in 64 bits so that x + nx cannot overflow int and wrap into range.
    if (int64_t(x) + nx > w || int64_t(y) + ny > h) return ilStatusBadArgument;
    // Only the row length is checked against bufX + nx; the buffer must also have at least bufY +
    // ny rows.
    if (bufX < 0 || bufY < 0 || int64_t(bufRowLength) < int64_t(bufX) + nx) return ilStatusBadArgument;
    return ilStatusOK;
}

namespace {

// One row of `n` pixels of the native model as RGB.
void ToRGB(int model, const uint8_t *in, uint8_t *out, int n)
{
    // Three output bytes a pixel; the input stride is 1 for grey, 3 for RGB and BGR, and 4 for
    // RGBA and ABGR.
    for (int i = 0; i < n; ++i, out += 3) {
        switch (model) {
        case ilGrey:
        case ilGreyAlt: out[0] = out[1] = out[2] = in[i]; break;
        case ilRGB: std::memcpy(out, in + 3 * i, 3); break;
        case ilRGBA: std::memcpy(out, in + 4 * i, 3); break;
        case ilBGR:
            out[0] = in[3 * i + 2];
            out[1] = in[3 * i + 1];
            out[2] = in[3 * i];
            break;
        // The alpha in byte 0 is dropped; red is byte 3.
        case ilABGR:
            out[0] = in[4 * i + 3];
            out[1] = in[4 * i + 2];
            out[2] = in[4 * i + 1];
            break;
        default: break;
        }
    }
}

}  // namespace

ilStatus ilImage::readRect(int x, int y, int z, int nx, int ny, int nz, void *buffer, int bufX, int bufY,
                           int bufRowLength, const ilConfig &config)
{
    if (ilStatus s = check(x, y, z, nx, ny, nz, buffer, bufX, bufY, bufRowLength, config)) return s;
    const int C = getCsize();
    // The pitch uses the delivered channel count, which differs from the native one once the image
    // is converted.
    const ptrdiff_t rowBytes = ptrdiff_t(bufRowLength) * C;
    uint8_t *dst = static_cast<uint8_t *>(buffer) + ptrdiff_t(bufY) * rowBytes + ptrdiff_t(bufX) * C;
    const bool upright = config.coordSpace == ilUpperLeftOrigin;
    // Unconverted images move straight between the image and the caller's buffer.
    if (model_ == nativeModel_) return transfer(false, x, y, nx, ny, upright, dst, rowBytes);
    // Converted: the image's own samples a band at a time, then RGB.
    const size_t nativeRow = size_t(nx) * size_t(nativeChannels_);
    // A band is capped so scratch stays within 1 MiB, with at least one row. With nx = 1000 and 4
    // native channels a row is 4000 bytes, giving 262 rows, or ny if that is smaller. A row over 1
    // MiB gives a band of 1.
    const int band = int(std::max<size_t>(1, std::min<size_t>(size_t(ny), (size_t(1) << 20) / nativeRow)));
    std::vector<uint8_t> scratch;
    try {
        // Allocation failure becomes ilStatusNoMemory instead of an exception.
        scratch.resize(nativeRow * size_t(band));
    } catch (const std::bad_alloc &) {
        return ilStatusNoMemory;
    }
    for (int r = 0; r < ny; r += band) {
        const int rows = std::min(band, ny - r);
        // Rows y + r onward of the rectangle, in the caller's coordinate space, go into scratch at
        // a pitch of one native row.
        if (ilStatus s = transfer(false, x, y + r, nx, rows, upright, scratch.data(), ptrdiff_t(nativeRow))) return s;
        for (int k = 0; k < rows; ++k) ToRGB(nativeModel_, scratch.data() + size_t(k) * nativeRow, dst + (r + k) * rowBytes, nx);
    }
    return ilStatusOK;
}

ilStatus ilImage::writeRect(int x, int y, int z, int nx, int ny, int nz, const void *buffer, int bufX, int bufY,
                            int bufRowLength, const ilConfig &config)
{
    if (ilStatus s = check(x, y, z, nx, ny, nz, buffer, bufX, bufY, bufRowLength, config)) return s;
    // Converted images only read; writing needs the native model.
    if (model_ != nativeModel_) return ilStatusUnsupported;
    const int C = nativeChannels_;
    const ptrdiff_t rowBytes = ptrdiff_t(bufRowLength) * C;
    // The buffer is only read: transfer's pointer is not const for reading's sake.
    uint8_t *src = const_cast<uint8_t *>(static_cast<const uint8_t *>(buffer)) + ptrdiff_t(bufY) * rowBytes +
                   ptrdiff_t(bufX) * C;
    return transfer(true, x, y, nx, ny, config.coordSpace == ilUpperLeftOrigin, src, rowBytes);
}

// The base class holds one image, so only valid indexes are accepted, and nothing else changes.
ilStatus ilFileImg::setCurrentImg(int index) { return index >= 0 && index < getNumImgs() ? ilStatusOK : ilStatusBadArgument; }

// ---------------------------------------------------------------------------
// Memory images.

ilMemImg::ilMemImg(const ilSize &size, int colorModel, int orientation, int pageX, int pageY)
{
    size_ = ilSize(size.x, size.y, 1, size.c);
    nativeChannels_ = size.c;
    nativeModel_ = model_ = colorModel;
    orientation_ = orientation;
    // A page side of 0 or less is the whole side, and a larger one is clipped. For size 300 x 200,
    // pageX 500 and pageY 0 give 300 x 200.
    page_ = ilSize(pageX > 0 ? std::min(pageX, size.x) : size.x, pageY > 0 ? std::min(pageY, size.y) : size.y, 1,
                   size.c);
    const int modelChannels = ilChannelsOfModel(colorModel);
    // The size must match the model's channel count unless the model is unknown. ilNoModel with 2
    // channels passes; ilRGB with 4 fails.
    if (size.x < 1 || size.y < 1 || size.z != 1 || size.c < 1 || orientation < 1 || orientation > 8 ||
        (modelChannels && modelChannels != size.c)) {
        status_ = ilStatusBadArgument;
        return;
    }
    bytes_ = size_t(size.x) * size_t(size.y) * size_t(size.c);
    // calloc zeroes the samples. On failure data_ stays null and transfer returns
    // ilStatusNoMemory.
    data_ = static_cast<uint8_t *>(std::calloc(bytes_, 1));
    if (!data_) {
        bytes_ = 0;
        status_ = ilStatusNoMemory;
    }
}

ilMemImg::~ilMemImg() { std::free(data_); }

void ilMemImg::storedExtent(int &w, int &h) const
{
    // Orientations 5 to 8 store rows and columns swapped, so the stored width is the upright
    // height.
    w = orientation_ <= 4 ? size_.x : size_.y;
    h = orientation_ <= 4 ? size_.y : size_.x;
}

ilStatus ilMemImg::transfer(bool write, int x, int y, int nx, int ny, bool upright, uint8_t *buf, ptrdiff_t rowBytes)
{
    if (!data_) return status_;
    const int W = size_.x, H = size_.y, C = nativeChannels_;
    int sw = 0, sh = 0;
    storedExtent(sw, sh);
    for (int r = 0; r < ny; ++r) {
        uint8_t *row = buf + r * rowBytes;
        for (int c = 0; c < nx; ++c) {
            const int ux = x + c, uy = y + r;
            int sx = ux, sy = uy;
            // Upright coordinates are mapped to stored ones. With orientation 6 and an upright
            // size of 100 x 50 (stored 50 wide), pixel (0, 0) maps to sx = 0, sy = 99.
            if (upright) {
                switch (orientation_) {
                case 2: sx = W - 1 - ux; break;
                case 3: sx = W - 1 - ux; sy = H - 1 - uy; break;
                case 4: sy = H - 1 - uy; break;
                case 5: sx = uy; sy = ux; break;
                case 6: sx = uy; sy = W - 1 - ux; break;
                case 7: sx = H - 1 - uy; sy = W - 1 - ux; break;
                case 8: sx = H - 1 - uy; sy = ux; break;
                default: break;
                }
            }
            // The offset uses the stored width sw, not size_.x.
            uint8_t *stored = data_ + (size_t(sy) * size_t(sw) + size_t(sx)) * size_t(C);
            if (write)
                std::memcpy(stored, row + size_t(c) * size_t(C), size_t(C));
            else
                std::memcpy(row + size_t(c) * size_t(C), stored, size_t(C));
        }
    }
    (void)sh;
    return ilStatusOK;
}

// ---------------------------------------------------------------------------
// The table of formats.

namespace {

std::vector<ilFormatEntry> &Formats()
{
    // The table is a function-local static built on first use, so a static initialiser in another
    // file can register a format before or after this one runs. SGI comes first.
    static std::vector<ilFormatEntry> table{imagelib::SgiFormat()};
    return table;
}

}  // namespace

// An entry with an existing name replaces that one in place, keeping its order; new names are
// appended. Only the name pointer is stored, so its string must outlive the table.
void ilRegisterFormat(const ilFormatEntry &entry)
{
    for (ilFormatEntry &e : Formats()) {
        if (std::strcmp(e.name, entry.name) == 0) {
            e = entry;
            return;
        }
    }
    Formats().push_back(entry);
}

ilFileImg *ilOpenImgFile(const char *path, const char *mode)
{
    if (!path || !mode || std::strcmp(mode, "r") != 0) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Enough for every reader's mark (PhotoCD's lies at byte 2048).
    uint8_t head[4096];
    ssize_t n;
    // pread is retried after signals; a short file passes its actual length to the recognisers.
    do n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        for (const ilFormatEntry &e : Formats()) {
            // The first entry that recognises the head and has an open function wins. The
            // descriptor passes to open, and its result, even null, is returned without closing
            // here.
            if (e.open && e.recognise(head, size_t(n))) return e.open(fd, path);
        }
    }
    ::close(fd);
    return nullptr;
}

namespace {

// The object a failed create hands back: only its status means anything.
class FailedFile final : public ilFileImg {
public:
    explicit FailedFile(ilStatus s) { status_ = s; }
    const char *getFileFormatName() const override { return ""; }

protected:
    ilStatus transfer(bool, int, int, int, int, bool, uint8_t *, ptrdiff_t) override { return status_; }
};

}  // namespace

ilFileImg *ilCreateImgFile(const char *path, const ilSize &size, int type, int order, const char *format,
                           const ilSize &)
{
    // Every failure returns an object whose status tells why, instead of null.
    if (!path || !format || type != ilUChar || order != ilInterleaved) return new FailedFile(ilStatusBadArgument);
    for (const ilFormatEntry &e : Formats()) {
        // Entries without a create function are skipped, so naming a read-only format ends in
        // ilStatusUnsupported.
        if (std::strcmp(e.name, format) != 0 || !e.create) continue;
        // The file is opened and truncated only after a writer is found; the 0666 mode is reduced
        // by the umask.
        const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return new FailedFile(ilStatusIOError);
        return e.create(fd, path, size);
    }
    return new FailedFile(ilStatusUnsupported);
}
