// imagelib_dump FILE [--rgb] [--image N] [--view] [--transposed] [--info]:
// the image the library reads from FILE, for tests that compare it with
// other readers. Prints "W H C MODEL" and a newline, then the samples,
// upright and interleaved, read page by page. --rgb asks the image for RGB
// first; --image N makes image N current; --view reads getColorImg's RGB
// view; --transposed reads ilRotZoomImg's wrapper of what would be read;
// --info prints only "IMAGES ORIENTATION FORMAT". Exit status 2 when the
// file does not open, 3 when a page (or the image asked for) does not read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <cstdlib>
#include <vector>

#include "ImageLib.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: imagelib_dump FILE [--rgb]\n");
        return 1;
    }
    std::unique_ptr<ilFileImg> file(ilOpenImgFile(argv[1], "r"));
    if (!file) return 2;
    bool view = false, transposed = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rgb" && file->setColorModel(ilRGB) != ilStatusOK) return 3;
        if (a == "--image" && i + 1 < argc && file->setCurrentImg(std::atoi(argv[++i])) != ilStatusOK) return 3;
        if (a == "--view") view = true;
        if (a == "--transposed") transposed = true;
        if (a == "--info") {
            std::printf("%d %d %s\n", file->getNumImgs(), file->getOrientation(), file->getFileFormatName());
            return 0;
        }
    }
    ilImage *f = file.get();
    if (view && !(f = getColorImg(file.get(), ilRGB, 0))) return 3;
    std::unique_ptr<ilImage> wrapper;
    if (transposed) {
        wrapper.reset(ilRotZoomImg(f, 0.0, 1.0, 1.0, 1, 6));
        if (!(f = wrapper.get())) return 3;
    }
    const int W = f->getXsize(), H = f->getYsize(), C = f->getCsize();
    const ilSize page = f->getPageSize();
    std::vector<unsigned char> all(size_t(W) * size_t(H) * size_t(C));
    const ilConfig config(ilUChar, ilInterleaved, C);
    for (int y = 0; y < H; y += page.y) {
        for (int x = 0; x < W; x += page.x) {
            const int nx = std::min(page.x, W - x), ny = std::min(page.y, H - y);
            if (f->readRect(x, y, 0, nx, ny, 1, all.data(), x, y, W, config) != ilStatusOK) return 3;
        }
    }
    std::printf("%d %d %d %d\n", W, H, C, f->getColorModel());
    std::fwrite(all.data(), 1, all.size(), stdout);
    return 0;
}
