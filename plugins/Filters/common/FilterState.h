// A filter's state block, kept through the host's data cell for the life
// of the module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ridedu/memory/Memory.h"

namespace filters {

// The state block through the data cell: allocated zeroed on the first call
// (so that finish after an early failure frees nothing it should not).
// False when memory runs out; the caller answers resultNoMemory.
inline bool FetchState(intptr_t *data, size_t size, void **state)
{
    if (*data == 0) {
        Ptr p = NewPtrClear(Size(size));
        if (!p) return false;
        *data = reinterpret_cast<intptr_t>(p);
    }
    *state = reinterpret_cast<void *>(*data);
    return true;
}

}  // namespace filters
