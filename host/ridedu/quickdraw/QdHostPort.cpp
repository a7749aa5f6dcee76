// The host's own port, standing for the editor's document window: the
// port a module draws into when it has opened none of its own (polygons it
// records, for one, go to the current port).
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace ridedu::qd {

GrafPtr HostPort()
{
    static GrafPort port;
    if (!IsOpenPort(&port)) {
        // Opening a port makes it current; the caller decides that.
        GrafPtr previous = ::qd.thePort;
        OpenPort(&port);
        ::qd.thePort = previous;
    }
    return &port;
}

}  // namespace ridedu::qd
