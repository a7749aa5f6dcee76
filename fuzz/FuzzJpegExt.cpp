// The host's own decoder of 12-bit and lossless JPEG files on arbitrary
// bytes, from memory: a whole document or a failure that says why.
#include <cstdint>
#include <string>

#include "FuzzHostReaders.h"
#include "harness/JpegExtDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lghost::Document doc;
    std::string error;
    lghost::JpegExtInfo info;
    const bool ok = lghost::ReadJpegExt(data, size, doc, error, &info);
    CheckHostRead(ok, doc, error);
    if (ok && (doc.width <= 0 || doc.height <= 0 || doc.planes.size() != size_t(info.components))) __builtin_trap();
    return 0;
}
