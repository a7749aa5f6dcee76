// The SGI reader on arbitrary bytes: sgiimage's entry and the image library
// behind it, through the host's format driver.
#include "FuzzFormatReaders.h"

extern "C" void SgiImageEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFormatReader("sgi", SgiImageEntry, data, size);
    return 0;
}
