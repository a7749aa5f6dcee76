// imagelib_dump FILE [--rgb]: the image the library reads from FILE, for
// tests that compare it with other readers. Prints "W H C MODEL" and a
// newline, then the samples, upright and interleaved, read page by page.
// --rgb asks the image for RGB first. Exit status 2 when the file does not
// open, 3 when a page does not read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ImageLib.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: imagelib_dump FILE [--rgb]\n");
        return 1;
    }
    std::unique_ptr<ilFileImg> f(ilOpenImgFile(argv[1], "r"));
    if (!f) return 2;
    if (argc > 2 && std::strcmp(argv[2], "--rgb") == 0 && f->setColorModel(ilRGB) != ilStatusOK) return 3;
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
