// The service tables the host hands to modules: large buffers and handles.
// Buffers count against the Memory Manager's budget, so one budget limits
// everything a module can take.
#pragma once

#include "protocol/HostProcs.h"

namespace lghost {

BufferProcs *HostBufferSuite();
HandleProcs *HostHandleSuite();

// Buffers still allocated (a module that leaks one is noticed by tests).
int LiveHostBuffers();

}  // namespace lghost
