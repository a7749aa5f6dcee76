// Asking the system for huge pages behind a large block that is about to be
// written from end to end (a picture's pixels, a file's bytes): its first
// touch then costs a fault per 2 MB instead of one per 4 KB page. Only the
// whole 2 MB stretches inside the block are advised, so the advice never
// reaches memory outside it; a system without huge pages ignores it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace ridedu::memory {

constexpr size_t kHugePageBytes = size_t(2) << 20;

inline void AdviseHugePages(void *block, size_t bytes)
{
    if (!block || bytes < 2 * kHugePageBytes) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePageBytes - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace ridedu::memory
