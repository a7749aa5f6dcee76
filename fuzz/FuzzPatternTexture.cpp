// patternfill's texture reader on arbitrary bytes, through a file as the
// filter reads it: a native document, raw or PackBits. A read must end in
// an alert or resultNoMemory with nothing allocated, or in a texture whose
// sides are 1 to 30000 and whose every byte was written; the file is
// closed after either.
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "GT_Texture.h"
#include "ridedu/files/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name = "texture.8blg";
    if (fuzzfile::Write(name, data, size).empty()) return 0;
    FSSpec fileSpec{};
    if (ridedu::files::SpecFromPath((fuzzfile::Folder() / name).string(), fileSpec) != noErr) return 0;
    GT_tile tile{};
    int16_t result = 0;
    {
        GT_istream in(fileSpec);
        result = GT_ReadTile(in, kGTDocumentType, tile);
    }
    if (ridedu::files::OpenFileCount() != 0) __builtin_trap();
    if (result != 0) {
        if (tile.pixels) __builtin_trap();
        return 0;
    }
    if (!tile.pixels || tile.width < 1 || tile.width > kGTMaxSide || tile.height < 1 || tile.height > kGTMaxSide ||
        tile.rowBytes != tile.width)
        __builtin_trap();
    // Every byte of the texture lies in its block: touch them all.
    unsigned sum = 0;
    for (size_t i = 0; i < size_t(tile.width) * tile.height; ++i) sum += tile.pixels[i];
    tile.Free();
    return int(sum & 0);
}
