// Which vector instructions the processor has and the system lets programs
// use: the one place that asks. The C library answers from the table it
// filled at start-up (no cpuid question, which traps to the hypervisor on
// a virtual machine), so the answer costs a load and a test.
#pragma once

#if defined(__x86_64__)
#if defined(__clang__)
// The C library's header returns C's _Bool from its inline functions, a
// name clang in strict C++ mode does not know; bool is the same type.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace ridedu::cpu {

enum class Feature { SSSE3, SSE4_1, FMA, AVX2 };

// True when the processor has `feature` and the system has enabled it
// (the wide registers are saved on a task switch).
inline bool Active(Feature feature)
{
#if defined(__x86_64__)
    switch (feature) {
        case Feature::SSSE3: return CPU_FEATURE_ACTIVE(SSSE3);
        case Feature::SSE4_1: return CPU_FEATURE_ACTIVE(SSE4_1);
        case Feature::FMA: return CPU_FEATURE_ACTIVE(FMA);
        case Feature::AVX2: return CPU_FEATURE_ACTIVE(AVX2);
    }
#endif
    (void)feature;
    return false;
}

}  // namespace ridedu::cpu
