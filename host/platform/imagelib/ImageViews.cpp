// Views of images: a file's RGB view (getColorImg) and the reorienting
// wrapper of ilRotZoomImg, which hands out the transpose of the upright
// picture so that its reader only has to swap rows and columns.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ImageLib.h"

ilImage *getColorImg(ilFileImg *file, int colorModel, int flags)
{
    if (!file || colorModel != ilRGB || flags != 0) return nullptr;
    return file->colorView();
}

namespace {

class TransposedView final : public ilImage {
public:
    explicit TransposedView(ilImage &source) : source_(source)
    {
        size_ = source.getStoredSize();
        nativeChannels_ = size_.c;
        nativeModel_ = model_ = source.getColorModel();
        page_ = source.getPageSize();
        page_.c = size_.c;
        orientation_ = 1;
        const int o = source.getOrientation();
        reverseRows_ = o == 6 || o == 7;
        reverseColumns_ = o == 7 || o == 8;
    }

protected:
    // Each row from the source as stored, its columns and the rows' order
    // reversed as the orientation asks.
    ilStatus transfer(bool write, int x, int y, int nx, int ny, bool, uint8_t *buf, ptrdiff_t rowBytes) override
    {
        if (write) return ilStatusUnsupported;
        const int W = size_.x, H = size_.y, C = nativeChannels_;
        const ilConfig config(ilUChar, ilInterleaved, C, nullptr, 0, ilStoredOrigin, 0);
        const int sx = reverseColumns_ ? W - x - nx : x;
        for (int r = 0; r < ny; ++r) {
            uint8_t *row = buf + r * rowBytes;
            const int sy = reverseRows_ ? H - 1 - (y + r) : y + r;
            if (ilStatus s = source_.readRect(sx, sy, 0, nx, 1, 1, row, 0, 0, nx, config)) return s;
            if (!reverseColumns_) continue;
            for (int a = 0, b = nx - 1; a < b; ++a, --b) {
                uint8_t t[4];
                std::memcpy(t, row + a * C, size_t(C));
                std::memcpy(row + a * C, row + b * C, size_t(C));
                std::memcpy(row + b * C, t, size_t(C));
            }
        }
        return ilStatusOK;
    }

private:
    ilImage &source_;
    bool reverseRows_ = false, reverseColumns_ = false;
};

}  // namespace

ilImage *ilRotZoomImg(ilImage *image, double angle, double zoomX, double zoomY, int flip, int resampling)
{
    if (!image || angle != 0.0 || zoomX != 1.0 || zoomY != 1.0 || flip != 1 || resampling != 6) return nullptr;
    const int o = image->getOrientation();
    if (o < 5 || o > 8 || image->getCsize() < 1 || image->getCsize() > 4) return nullptr;
    return new (std::nothrow) TransposedView(*image);
}
