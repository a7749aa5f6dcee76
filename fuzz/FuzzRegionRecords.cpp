// Region edit's records read from files a user hands it: the first byte
// picks the source tag (a document resource) or the preferences file; the
// rest is the record's bytes. A tag that reads must name a rectangle inside
// its columns and rows with a name of at most 63 characters; preferences
// that read must give such names and grids of 1 to 50.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RegionEdit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        std::vector<regionedit::SelectionDefaults> records;
        if (regionedit::ParseDefaults(bytes, records))
            for (const regionedit::SelectionDefaults &d : records)
                if (d.fileSpec.name[0] > 63 || d.grid.columns < 1 || d.grid.columns > 50 || d.grid.rows < 1 ||
                    d.grid.rows > 50)
                    std::abort();
        return 0;
    }
    regionedit::SourceTag tag;
    if (regionedit::TagFromBytes(bytes.data(), bytes.size(), tag) == noErr) {
        const Rect &r = tag.rect;
        if (tag.fileSpec.name[0] > 63 || r.top < 0 || r.left < 0 || r.bottom <= r.top || r.right <= r.left ||
            r.bottom > tag.rows || r.right > tag.columns)
            std::abort();
    }
    return 0;
}
