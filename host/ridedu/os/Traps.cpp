/*
 * Looks up host functions for Toolbox trap numbers in a small fixed table that holds only the four
 * fixed-point routines. Any trap type other than ToolTrap, and any number not in the table, yields
 * null.
 */
#include "ridedu/os/Traps.h"

#include "ridedu/os/FixMath.h"

namespace {

struct TrapEntry {
    uint16_t number;
    ProcPtr proc;
};

const TrapEntry kToolTraps[] = {
    {0xA868, reinterpret_cast<ProcPtr>(&FixMul)},
    {0xA84D, reinterpret_cast<ProcPtr>(&FixDiv)},
    {0xA869, reinterpret_cast<ProcPtr>(&FixRatio)},
    {0xA86C, reinterpret_cast<ProcPtr>(&FixRound)},
};

} // namespace

extern "C" {

ProcPtr NGetTrapAddress(uint16_t trapNum, int8_t tType)
{
    if (tType != ToolTrap) return nullptr;
    for (const TrapEntry &t : kToolTraps)
        if (t.number == trapNum) return t.proc;
    return nullptr;
}

ProcPtr GetToolTrapAddress(uint16_t trapNum) { return NGetTrapAddress(trapNum, ToolTrap); }

}  // extern "C"
