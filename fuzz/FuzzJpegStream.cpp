// The stream layer's readers on arbitrary bytes: TJPEGReadStream over a
// memory stream (ASCII85 text when the input does not begin with 0xFF, as
// every JPEG file does), with its marker segments, and memory decoding of
// the same bytes. Failures must come out as host failures; whatever comes
// out must fit the declared size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg/JPEGStreams.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/streams/Failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool ascii85 = size > 0 && data[0] != 0xFF;
    {
        TMemoryStream source(data, size);
        TJPEGReadStream in(&source, false);
        try {
            JPEGReadInfo info;
            in.StartJPEG(info, ascii85);
            if (info.columns < 1 || info.rows < 1 || info.planes * info.columns > 4 * 32767) __builtin_trap();
            std::vector<char> row(size_t(info.columns) * size_t(info.planes));
            for (int y = 0; y < info.rows; ++y) in.GetJPEGRaster(row.data());
            in.StopJPEG();
        } catch (const HostFailure &) {
        }
        if (Handle block = in.Resources())
            if (GetHandleSize(block) > Size(size)) __builtin_trap();  // the block comes from the input's bytes
    }
    if (gJPEGReadStream) __builtin_trap();

    short w = 0, h = 0, planes = 0;
    if (JPEGThumb *t = StartJPEGDecompress(data, long(size), &w, &h, &planes)) {
        if (w < 1 || h < 1 || (planes != 1 && planes != 3 && planes != 4)) __builtin_trap();
        std::vector<uint8_t> rows(size_t(w) * size_t(planes) * 4);
        for (int y = 0; y < h; y += 4)
            if (!GetJPEGData(t, rows.data(), h - y < 4 ? h - y : 4, long(w) * planes)) break;
        CloseJPEG(t);
    }
    return 0;
}
