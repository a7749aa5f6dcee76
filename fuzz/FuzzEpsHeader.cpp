// epsraster's own reading of an EPS file: the binary header and the
// comment scan, on arbitrary bytes; and the layer's reader of the pages gs
// writes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "DPSPages.h"
#include "EpsHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0) {
        std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
        if (f) {
            epsr::Section section;
            epsr::Box box;
            epsr::ResourceList resources;
            std::string message;
            if (epsr::FindPostScript(f, size, section))
                epsr::ParseFileHeader(f, section, "fuzz.eps", box, resources, message);
            std::fclose(f);
        }
    }
    dpspage::Image image;
    std::string why;
    dpspage::ParseNetpbm(data, size, image, why);
    return 0;
}
