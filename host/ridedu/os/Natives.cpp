// The natives that need no X: the set-up call and the string copy.
#include <cstring>

#include "ridedu/events/EventSource.h"
#include "ridedu/os/Natives.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/resources/Resources.h"

extern "C" {

void ql_ridedu_pre_init(void)
{
    static bool done = false;
    if (done) return;
    done = true;
    InitGraf(&::qd.thePort);
    ridedu::rsrc::SystemFileAvailable();
    ridedu::events::SourcePointer();
}

char *ql_ridedu_passtr(const unsigned char *src, char *dst)
{
    if (!dst) return nullptr;
    const size_t n = src ? src[0] : 0;
    if (n) std::memcpy(dst, src + 1, n);
    dst[n] = '\0';
    return dst;
}

}  // extern "C"
