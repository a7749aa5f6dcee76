// The ILBM reader on arbitrary bytes, through its entry and the host's driver.
#include "FuzzFormatReaders.h"

extern "C" void IffImageEntry(int16_t selector, void *record, intptr_t *data, int16_t *result);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFormatReader("IFF", IffImageEntry, data, size);
    return 0;
}
