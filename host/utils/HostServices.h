// Module-side routines that reach the host's service tables: checks that a
// service exists (telling the user when it does not), large buffers,
// handles the host gives out, and the resources of the document.
#pragma once

#include "protocol/HostProcs.h"

extern "C" {

Boolean WarnHostAdvanceStateAvailable(AdvanceStateProc advanceProc);
Boolean WarnHostBufferProcsAvailable(const BufferProcs *procs);
Boolean WarnHostHandleProcsAvailable(const HandleProcs *procs);
Boolean WarnHostResourceProcsAvailable(const ResourceProcs *procs);

OSErr HostAllocateBuffer(const BufferProcs *procs, int32_t size, BufferID *buffer);
OSErr HostAllocateStripBuffer(const BufferProcs *procs, int32_t rowBytes, int16_t minRows, int16_t maxRows,
                              int16_t rowStep, int16_t *rowsGot, BufferID *buffer);
Ptr HostLockBuffer(const BufferProcs *procs, BufferID buffer, Boolean moveHigh);
void HostUnlockBuffer(const BufferProcs *procs, BufferID buffer);
void HostFreeBuffer(const BufferProcs *procs, BufferID buffer);
int32_t HostBufferSpace(const BufferProcs *procs);

int32_t HostGetHandleSize(const HandleProcs *procs, Handle h);
void HostDisposeHandle(const HandleProcs *procs, Handle h);

int16_t HostCountResources(const ResourceProcs *procs, ResType type);
Handle HostGetIndResource(const ResourceProcs *procs, ResType type, int16_t index);
void HostDeleteIndResource(const ResourceProcs *procs, ResType type, int16_t index);
OSErr HostAddResource(const ResourceProcs *procs, ResType type, Handle data);

}  // extern "C"
