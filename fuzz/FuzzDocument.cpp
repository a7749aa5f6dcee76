// The lossless document on arbitrary bytes: a PAM file and its AppleDouble
// companion (document information, palette, channel names, revert
// information and document resources), read as `plughost` loads any
// document. The input holds the PAM file's length (4 bytes, big-endian),
// the PAM file, then the companion; no companion is written when nothing
// follows the PAM file.
#include <string>

#include "FuzzHostReaders.h"
#include "FuzzInputFile.h"
#include "harness/DocumentFile.h"
#include "ridedu/resources/AppleDouble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4) return 0;
    size_t imageBytes = size_t(data[0]) << 24 | size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;
    if (imageBytes > size) imageBytes = size;
    const std::string in = fuzzfile::Write("document.pam", data, imageBytes);
    if (in.empty()) return 0;
    const std::string companion = ridedu::appledouble::CompanionPath(in);
    if (size > imageBytes) {
        if (fuzzfile::Write(companion.substr(companion.rfind('/') + 1), data + imageBytes, size - imageBytes).empty())
            return 0;
    } else {
        fuzzfile::Remove(companion.substr(companion.rfind('/') + 1));
    }
    lghost::Document doc;
    std::string error;
    CheckHostRead(lghost::LoadDocument(in, doc, error), doc, error);
    return 0;
}
