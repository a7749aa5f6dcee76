// The host's PNG and netpbm readers on arbitrary bytes.
#include <cstdint>
#include <string>

#include "harness/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lghost::Document doc;
    std::string error;
    if (lghost::ReadImageFromMemory(data, size, doc, error)) {
        // Whatever was read must be a consistent document that writes back.
        if (!doc.validate().empty()) __builtin_trap();
        std::vector<uint8_t> out;
        lghost::WriteImageToMemory(doc, lghost::ImageFormat::Pam, out, error);
    }
    return 0;
}
