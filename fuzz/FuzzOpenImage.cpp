// Images as `plughost open` reads them, on arbitrary bytes: the content
// decides between the host's PNG, netpbm and JPEG readers (no format
// modules are searched), then the streaming conversion of 8-bit netpbm
// to JPEG that `plughost open IN OUT.jpg` tries first.
#include <string>

#include "FuzzHostReaders.h"
#include "FuzzInputFile.h"
#include "harness/FormatFiles.h"
#include "harness/JpegDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string in = fuzzfile::Write("input", data, size);
    if (in.empty()) return 0;
    lghost::Document doc;
    lghost::FormatOpenResult opened = lghost::OpenImageFile(in, {}, doc, {});
    CheckHostRead(opened.ok, doc, opened.error);

    const std::string out = (fuzzfile::Folder() / "output.jpg").string();
    std::string error;
    lghost::Transcode t = lghost::TranscodePnmToJpeg(in, out, 6, error);
    if (t == lghost::Transcode::failed && error.empty()) __builtin_trap();
    fuzzfile::Remove("output.jpg");
    return 0;
}
