/*
 * Checks each host service table before using it, and forwards module calls to the host's
 * procedures. A table passes when it has version 1 or later, enough entries, and non-null required
 * procedures. The Warn routines tell the user which service is missing. Every other wrapper
 * returns 0, null or paramErr, or does nothing, when its table fails the check.
 */
#include "utils/HostServices.h"

#include "protocol/Results.h"
#include "ridedu/windows/UserMessages.h"

namespace {

// Returns 1 when the service exists. Otherwise it shows the message naming the service and returns
// 0.
Boolean Warn(bool available, const char *service)
{
    if (available) return 1;
    ridedu::ui::TellUser(std::string("This plug-in module needs a service the host does not provide (") + service +
                         ").");
    return 0;
}

// Only the four required procedures are checked here. The optional space and strip procedures,
// entries five and six, are checked where they are used.
bool BufferOk(const BufferProcs *p)
{
    return p && p->bufferProcsVersion >= 1 && p->numBufferProcs >= 4 && p->allocateProc && p->lockProc &&
           p->unlockProc && p->freeProc;
}
bool HandleOk(const HandleProcs *p)
{
    return p && p->handleProcsVersion >= 1 && p->numHandleProcs >= 3 && p->newProc && p->disposeProc &&
           p->getSizeProc;
}
bool ResourceOk(const ResourceProcs *p)
{
    return p && p->resourceProcsVersion >= 1 && p->numResourceProcs >= 4 && p->countProc && p->getProc &&
           p->deleteProc && p->addProc;
}

} // namespace

extern "C" {

Boolean WarnHostAdvanceStateAvailable(AdvanceStateProc advanceProc)
{
    return Warn(advanceProc != nullptr, "delivery of pixels on request");
}
Boolean WarnHostBufferProcsAvailable(const BufferProcs *procs) { return Warn(BufferOk(procs), "large buffers"); }
Boolean WarnHostHandleProcsAvailable(const HandleProcs *procs) { return Warn(HandleOk(procs), "handles"); }
Boolean WarnHostResourceProcsAvailable(const ResourceProcs *procs)
{
    return Warn(ResourceOk(procs), "document resources");
}

OSErr HostAllocateBuffer(const BufferProcs *procs, int32_t size, BufferID *buffer)
{
    if (!BufferOk(procs) || !buffer) return paramErr;
    return procs->allocateProc(size, buffer);
}

OSErr HostAllocateStripBuffer(const BufferProcs *procs, int32_t rowBytes, int16_t minRows, int16_t maxRows,
                              int16_t rowStep, int16_t *rowsGot, BufferID *buffer)
{
    if (!BufferOk(procs) || !buffer || !rowsGot || rowBytes <= 0 || maxRows <= 0) return paramErr;
    // The host's own strip allocator is used when its table has a sixth entry set.
    if (procs->numBufferProcs >= 6 && procs->allocateStripProc)
        return procs->allocateStripProc(rowBytes, minRows, maxRows, rowStep, rowsGot, buffer);
    // Without the strip service: try the most rows, then halve.
    for (int32_t rows = maxRows; rows >= (minRows < 1 ? 1 : minRows); rows /= 2) {
        if (procs->allocateProc(rows * rowBytes, buffer) == noErr) {
            *rowsGot = int16_t(rows);
            return noErr;
        }
        if (rows == 1) break;
    }
    *rowsGot = 0;
    return resultNoMemory;
}

Ptr HostLockBuffer(const BufferProcs *procs, BufferID buffer, Boolean moveHigh)
{
    return BufferOk(procs) && buffer ? procs->lockProc(buffer, moveHigh) : nullptr;
}
void HostUnlockBuffer(const BufferProcs *procs, BufferID buffer)
{
    if (BufferOk(procs) && buffer) procs->unlockProc(buffer);
}
void HostFreeBuffer(const BufferProcs *procs, BufferID buffer)
{
    if (BufferOk(procs) && buffer) procs->freeProc(buffer);
}
int32_t HostBufferSpace(const BufferProcs *procs)
{
    // Gives 0 when the table has no space procedure.
    return BufferOk(procs) && procs->numBufferProcs >= 5 && procs->spaceProc ? procs->spaceProc() : 0;
}

int32_t HostGetHandleSize(const HandleProcs *procs, Handle h) { return HandleOk(procs) && h ? procs->getSizeProc(h) : 0; }
void HostDisposeHandle(const HandleProcs *procs, Handle h)
{
    if (HandleOk(procs) && h) procs->disposeProc(h);
}

int16_t HostCountResources(const ResourceProcs *procs, ResType type)
{
    return ResourceOk(procs) ? procs->countProc(type) : 0;
}
Handle HostGetIndResource(const ResourceProcs *procs, ResType type, int16_t index)
{
    return ResourceOk(procs) ? procs->getProc(type, index) : nullptr;
}
void HostDeleteIndResource(const ResourceProcs *procs, ResType type, int16_t index)
{
    if (ResourceOk(procs)) procs->deleteProc(type, index);
}
OSErr HostAddResource(const ResourceProcs *procs, ResType type, Handle data)
{
    return ResourceOk(procs) ? procs->addProc(type, data) : OSErr(paramErr);
}

}  // extern "C"
