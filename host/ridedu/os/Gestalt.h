// Gestalt: what the system offers, by selector.
#pragma once

#include "protocol/Types.h"

constexpr OSType gestaltAliasMgrAttr = 0x616C6973;         // 'alis'
constexpr OSType gestaltSystemVersion = 0x73797376;        // 'sysv'
constexpr OSType gestaltQuickdrawVersion = 0x71642020;     // 'qd  '
constexpr OSType gestaltFSAttr = 0x66732020;               // 'fs  '
constexpr OSType gestaltFindFolderAttr = 0x666F6C64;       // 'fold'

enum : int32_t {
    gestaltAliasMgrPresent = 0,  // bit of 'alis'
    gestaltHasFSSpecCalls = 1,   // bit of 'fs  '
    gestaltFindFolderPresent = 0,  // bit of 'fold'
    gestalt32BitQD13 = 0x0230,   // colour QuickDraw, 32-bit, version 1.3
};

extern "C" {

// The value of a selector; gestaltUndefSelectorErr for one nobody defined.
OSErr Gestalt(OSType selector, int32_t *response);

}  // extern "C"

namespace ridedu::gestalt {

// Defines or changes a selector's value, for the parts of the layer that
// answer one of their own.
void SetValue(OSType selector, int32_t value);

}  // namespace ridedu::gestalt
