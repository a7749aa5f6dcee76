// The GIF reader on arbitrary bytes, through its entry and the host's
// driver. Inputs whose logical screen comes out above a quarter of a
// million pixels are passed over: they only make the host fill a large
// document (the reader's handling of sizes has its own tests).
#include "FuzzFormatReaders.h"

#include "../plugins/File_Format/GIF/test/GIFScreenProbe.h"

extern "C" void GIFEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = FuzzFormatFile("gifformat", data, size);
    if (path.empty() || giftest::TooLargeToProbe(path)) return 0;
    FuzzFormatRead("gifformat", GIFEntry, path);
    return 0;
}
