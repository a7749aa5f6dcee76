// JPEG files as the host reads them, on arbitrary bytes: through the file
// stream of the document loader (`plughost open`, filters' input), and
// through the row-by-row conversion to netpbm.
#include <string>

#include "FuzzHostReaders.h"
#include "FuzzInputFile.h"
#include "harness/DocumentFile.h"
#include "harness/JpegDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string in = fuzzfile::Write("input.jpg", data, size);
    if (in.empty()) return 0;
    lghost::Document doc;
    std::string error;
    CheckHostRead(lghost::ReadJpegFile(in, doc, error), doc, error);

    const std::string out = (fuzzfile::Folder() / "output.pnm").string();
    error.clear();
    lghost::Transcode t = lghost::TranscodeJpegToPnm(in, out, error);
    if (t == lghost::Transcode::failed && error.empty()) __builtin_trap();
    fuzzfile::Remove("output.pnm");
    return 0;
}
