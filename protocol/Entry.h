// The module entry convention: every entry takes a 16-bit selector, the
// parameter block, a pointer to the host-kept data cell and a pointer to the
// 16-bit result, which it always writes.
//
//   PLUGIN_ENTRY(main, TwirlEntry, FilterRecord)
//   {
//       ... selector dispatch ...
//   }
//
// In the shared object the entry carries its exact exported name (main,
// main_entry, PLAIN_CLOUDS_ENTRY ...) through an assembler label, since a
// C++ function cannot otherwise be called main with this signature. In the
// static build used by unit tests the entry keeps its C++ name (TwirlEntry)
// so that tests can call it and nothing clashes with the test program's
// own main. No exception leaves an entry: it becomes a result code.
#pragma once

#include <cstdint>
#include <new>

#include "protocol/Results.h"

typedef void (*PluginEntryProc)(int16_t selector, void *record, intptr_t *data, int16_t *result);

namespace lgentry {
template <typename F> inline void Guard(int16_t *result, F &&body) noexcept
{
    try {
        body();
    } catch (const std::bad_alloc &) {
        if (result) *result = resultNoMemory;
    } catch (...) {
        if (result) *result = resultModuleException;
    }
}
} // namespace lgentry

#if defined(LG_MODULE_SHARED)
#define LG_ENTRY_LABEL(SYMBOL, NAME) __asm__(#SYMBOL)
#else
#define LG_ENTRY_LABEL(SYMBOL, NAME)
#endif

#define PLUGIN_ENTRY(SYMBOL, NAME, RECORD)                                                                    \
    static void NAME##_Body(int16_t selector, RECORD *record, intptr_t *data, int16_t *result);                \
    extern "C" __attribute__((visibility("default"), used)) void NAME(int16_t selector, void *record,          \
                                                                       intptr_t *data, int16_t *result)        \
        LG_ENTRY_LABEL(SYMBOL, NAME);                                                                          \
    extern "C" void NAME(int16_t selector, void *record, intptr_t *data, int16_t *result)                     \
    {                                                                                                         \
        lgentry::Guard(result, [&] { NAME##_Body(selector, static_cast<RECORD *>(record), data, result); });   \
    }                                                                                                         \
    static void NAME##_Body(int16_t selector, RECORD *record, intptr_t *data, int16_t *result)
