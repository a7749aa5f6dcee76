// A window of a large raster file through region edit's format layer, as a
// whole program: open, Get the window, write it as a PAM (get); or open,
// fill the window with a pattern and Put it (put). Prints, on standard
// error, the bytes the layer read and wrote (rchar and wchar of this
// process from just before the open to just after the transfer).
//
//   region_window get FILE X Y WIDTH HEIGHT OUT.pam
//   region_window put FILE X Y WIDTH HEIGHT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RasterFormats.h"
#include "ridedu/files/Files.h"

namespace {

struct IOCount {
    long long read = 0, written = 0;
};

IOCount ReadIO()
{
    char buf[1024] = {};
    int fd = open("/proc/self/io", O_RDONLY);
    ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
    if (fd >= 0) close(fd);
    IOCount io;
    if (n > 0) std::sscanf(buf, "rchar: %lld\nwchar: %lld", &io.read, &io.written);
    return io;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: region_window get FILE X Y WIDTH HEIGHT OUT.pam\n"
                 "       region_window put FILE X Y WIDTH HEIGHT\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace regionedit;
    if (argc < 7) return Usage();
    const std::string mode = argv[1];
    const bool put = mode == "put";
    if ((!put && (mode != "get" || argc != 8)) || (put && argc != 7)) return Usage();
    const int32_t x = std::atoi(argv[3]), y = std::atoi(argv[4]), width = std::atoi(argv[5]), height = std::atoi(argv[6]);

    FSSpec fs{};
    if (OSErr err = ridedu::files::SpecFromPath(argv[2], fs)) {
        std::fprintf(stderr, "region_window: %s: cannot name the file (%d)\n", argv[2], err);
        return 1;
    }
    const RasterFileSpec fileSpec = RasterFileSpecOf(fs);

    const IOCount before = ReadIO();
    RasterFormatState state{};
    if (OSErr err = RasterFormatOpen(&state, fileSpec)) {
        std::fprintf(stderr, "region_window: %s: cannot open (%d)\n", argv[2], err);
        return 1;
    }
    const int32_t channels = state.channels;
    TileArea area{y, x, y + height, x + width, 0, channels};
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(channels));
    PixelTile tile{pixels.data(), area, width * channels, channels, 1};
    if (put)
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 131 + 7);
    OSErr err = put ? RasterFormatPutTile(&state, tile, area) : RasterFormatGetTile(&state, tile, area);
    const IOCount after = ReadIO();
    RasterFormatClose(&state);
    if (err) {
        std::fprintf(stderr, "region_window: %s of the window failed (%d)\n", mode.c_str(), err);
        return 1;
    }
    std::fprintf(stderr, "rchar %lld wchar %lld window %zu\n", after.read - before.read, after.written - before.written,
                 pixels.size());
    if (!put) {
        std::FILE *out = std::fopen(argv[7], "wb");
        if (!out) {
            std::perror(argv[7]);
            return 1;
        }
        std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", width, height, channels,
                     channels == 1 ? "GRAYSCALE" : channels == 3 ? "RGB" : "CMYK_EXTRA");
        bool ok = std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
        ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            std::perror(argv[7]);
            return 1;
        }
    }
    return 0;
}
