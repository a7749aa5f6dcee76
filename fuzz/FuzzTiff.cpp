// TIFF files as the host reads them through libtiff, on arbitrary bytes:
// the first and the second page, and what was read written back and read
// again (the writer must take any document the reader gives).
#include <string>

#include "FuzzHostReaders.h"
#include "FuzzInputFile.h"
#include "harness/TiffFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string in = fuzzfile::Write("input.tif", data, size);
    if (in.empty()) return 0;
    for (int page = 1; page <= 2; ++page) {
        lghost::Document doc;
        std::string error;
        lghost::TiffReadOptions options;
        options.page = page;
        options.keepPacked = page == 2;
        const bool ok = lghost::ReadTiffFile(in, doc, error, options);
        CheckHostRead(ok, doc, error);
        if (!ok || page != 1) continue;
        const std::string out = (fuzzfile::Folder() / "output.tif").string();
        if (!lghost::WriteTiffFile(doc, out, lghost::kTiffDefaultCompression, error)) {
            if (error.empty()) __builtin_trap();
            continue;
        }
        lghost::Document back;
        if (!lghost::ReadTiffFile(out, back, error, {})) __builtin_trap();
        if (back.width != doc.width || back.height != doc.height) __builtin_trap();
    }
    return 0;
}
