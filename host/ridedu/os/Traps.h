// The address of a Toolbox routine by its trap number, for modules that
// call a routine through a pointer. The fixed-point routines are known.
#pragma once

#include "protocol/Types.h"

enum : int8_t { OSTrap = 0, ToolTrap = 1 };

extern "C" {

// Null for a trap this layer does not offer.
ProcPtr NGetTrapAddress(uint16_t trapNum, int8_t tType);
ProcPtr GetToolTrapAddress(uint16_t trapNum);

}  // extern "C"
