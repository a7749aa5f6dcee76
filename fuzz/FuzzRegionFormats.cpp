// Region edit's format layer on arbitrary bytes: the first byte picks the
// kind of file (TIFF, Scitex CT, native planar); for the native layout the
// next two bytes give the length of the resource fork that follows, and the
// rest is the data fork. Opening must give a code or a consistent
// description, and a whole-image Get and Put of what opened must succeed
// inside the file without growing it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RasterFormats.h"
#include "ridedu/files/Files.h"
#include "ridedu/resources/AppleDouble.h"

namespace {

const std::string &Folder()
{
    static const std::string folder = [] {
        std::string made = "/tmp/lg-fuzz-region-" + std::to_string(getpid());
        std::filesystem::create_directories(made + "/data");
        setenv("RIDEDU_DATA_HOME", (made + "/data").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all("/tmp/lg-fuzz-region-" + std::to_string(getpid()), ec);
        });
        return made;
    }();
    return folder;
}

bool WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace regionedit;
    if (size < 1) return 0;
    static const char *kNames[] = {"f.tif", "f.sct", "f.lg2"};
    const int kind = data[0] % 3;
    const std::string path = Folder() + "/" + kNames[kind];
    std::error_code ec;
    std::filesystem::remove(Folder() + "/._" + kNames[kind], ec);
    ++data, --size;
    if (kind == 2) {
        if (size < 2) return 0;
        size_t forkBytes = std::min<size_t>(size_t(data[0] << 8 | data[1]), size - 2);
        ridedu::appledouble::AppleDoubleFile companion;
        companion.finderInfo = ridedu::appledouble::FinderInfo{};
        companion.finderInfo->type = kTag8BIM;
        companion.resourceFork = std::vector<uint8_t>(data + 2, data + 2 + forkBytes);
        if (!ridedu::appledouble::WriteCompanion(path, companion)) return 0;
        data += 2 + forkBytes;
        size -= 2 + forkBytes;
    }
    if (!WriteFile(path, data, size)) return 0;

    FSSpec fs{};
    if (ridedu::files::SpecFromPath(path, fs) != noErr) return 0;
    const RasterFileSpec fileSpec = RasterFileSpecOf(fs);
    RasterFormatState state{};
    OSErr err = RasterFormatOpen(&state, fileSpec);
    if (err) {
        if (state.priv || ridedu::files::OpenFileCount() != 0) __builtin_trap();
        return 0;
    }
    if (state.rows < 1 || state.rows > 30000 || state.columns < 1 || state.columns > 30000 || state.channels < 1)
        __builtin_trap();
    // A description that opened holds its pixels inside the file, so a
    // whole image is never larger than the input.
    const size_t bytes = size_t(state.rows) * size_t(state.columns) * size_t(state.channels);
    if (bytes <= size) {
        std::vector<uint8_t> pixels(bytes);
        TileArea area{0, 0, state.rows, state.columns, 0, state.channels};
        PixelTile tile{pixels.data(), area, state.columns * state.channels, state.channels, 1};
        OSErr got = RasterFormatGetTile(&state, tile, area);
        if (got == noErr) {
            if (RasterFormatPutTile(&state, tile, area) != noErr) __builtin_trap();
            if (std::filesystem::file_size(path) != size) __builtin_trap();
        } else if (got != kRasterFailed) {
            __builtin_trap();
        }
    } else if (state.tag != kTagTIFF || state.bits == 8) {
        // Only a TIFF that cannot move (compressed, fewer bits) may describe more than it holds.
        TileArea corner{0, 0, 1, 1, 0, 1};
        uint8_t one = 0;
        PixelTile tile{&one, corner, 1, 1, 1};
        if (RasterFormatGetTile(&state, tile, corner) == noErr) __builtin_trap();
    }
    RasterFormatClose(&state);
    RasterFormatClose(&state);
    return 0;
}
