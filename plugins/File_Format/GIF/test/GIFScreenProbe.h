// The logical screen a GIF file opens with, from the module's own header
// scan: lets hostile-input runs pass over files that would open as
// documents of hundreds of megabytes (the host's work, not the reader's).
#pragma once

#include <string>

#include "GIFFormat.h"
#include "ridedu/files/Files.h"

namespace giftest {

inline bool ScreenOf(const std::string &path, int32_t &width, int32_t &height)
{
    int16_t ref = 0;
    if (ridedu::files::OpenDataFork(path, fsRdPerm, &ref) != noErr) return false;
    FormatBlock rec{};
    rec.fileRef = ref;
    gif::GIFGlobals g{};
    g.stuff = &rec;
    g.file = FastOpen(ref, kFastRead);
    gif::GIFInfo info{};
    if (g.file) {
        gif::ReadHeader(g, info);
        FastClose(g.file);
    }
    FSClose(ref);
    if (!g.file || g.result != noErr) return false;
    width = info.screenWidth;
    height = info.screenHeight;
    return true;
}

// Documents larger than this are left out of hostile-input runs.
constexpr int64_t kProbeMaxPixels = 1 << 18;

inline bool TooLargeToProbe(const std::string &path)
{
    int32_t w = 0, h = 0;
    return ScreenOf(path, w, h) && int64_t(w) * h > kProbeMaxPixels;
}

}  // namespace giftest
