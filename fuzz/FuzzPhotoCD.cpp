// The image library's PhotoCD reader on arbitrary bytes. First byte even:
// the rest is a pack, opened from a file, every image it offers decoded
// and read as YCC, through its RGB view and, when turned, through the
// transposing wrapper. Odd: the coded residuals alone, on planes of
// 2 x ((byte 1 & 31) + 1) by 2 x ((byte 2 & 15) + 1), three tables when
// byte 1's top bit is set, from byte 3 on.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzInputFile.h"
#include "ImageLib.h"
#include "PhotoCDFile.h"

namespace {

void ReadWhole(ilImage &image)
{
    const int W = image.getXsize(), H = image.getYsize(), C = image.getCsize();
    if (W < 1 || H < 1 || C < 1 || C > 4) return;
    std::vector<uint8_t> rows(size_t(W) * 16 * size_t(C));
    const ilConfig config(ilUChar, ilInterleaved, C, nullptr, 0, ilStoredOrigin);
    for (int y = 0; y < H; y += 16) {
        const int n = H - y < 16 ? H - y : 16;
        if (image.readRect(0, y, 0, W, n, 1, rows.data(), 0, 0, W, config) != ilStatusOK) return;
    }
}

void Pack(const uint8_t *data, size_t size)
{
    const std::string path = fuzzfile::Write("input.pcd", data, size);
    if (path.empty()) return;
    std::unique_ptr<ilFileImg> file(ilOpenImgFile(path.c_str(), "r"));
    if (!file) return;
    const int count = file->getNumImgs();
    if (count < 1 || count > 7) __builtin_trap();
    for (int i = 0; i < count; ++i) {
        if (file->setCurrentImg(i) != ilStatusOK) {
            if (getColorImg(file.get(), ilRGB, 0)) __builtin_trap();  // no view of an image that did not decode
            continue;
        }
        if (file->getXsize() != imagelib::PhotoCDWidth(i)) __builtin_trap();
        ReadWhole(*file);
        ilImage *view = getColorImg(file.get(), ilRGB, 0);
        if (!view) __builtin_trap();
        ReadWhole(*view);
        std::unique_ptr<ilImage> turned(ilRotZoomImg(view, 0.0, 1.0, 1.0, 1, 6));
        if (turned) ReadWhole(*turned);
    }
}

void Residuals(const uint8_t *data, size_t size)
{
    if (size < 3) return;
    const int w = 2 * ((data[1] & 31) + 1), h = 2 * ((data[2] & 15) + 1), tables = data[1] & 0x80 ? 3 : 1;
    std::vector<uint8_t> stream(data + 3, data + size);
    const size_t n = stream.size();
    stream.resize(n + 16, 0);
    std::vector<uint8_t> luma(size_t(w * h), 128), c1(size_t(w * h / 4), 128), c2(c1.size(), 128);
    imagelib::PhotoCDResiduals(stream.data(), n, tables, luma.data(), c1.data(), c2.data(), w, h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    if (data[0] & 1)
        Residuals(data, size);
    else
        Pack(data + 1, size - 1);
    return 0;
}
