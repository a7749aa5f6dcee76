// What the acquire and export probes share: the dialog that picks a
// scenario, and the sample values both sides agree on.
#pragma once

#include <cstdint>

#include "protocol/HostProcs.h"

enum : int16_t {
    kProbeDialogID = 16001,
    kProbeItemOK = 1,
    kProbeItemCancel = 2,
    kProbeItemOutline = 3,
    kProbeItemScenario = 4,
    kProbeStrings = 16002,
};

// Shows the scenario dialog; the scenario chosen (0 to 99), or -1 when the
// person cancelled or the dialog could not be made.
int ProbeAskScenario(OSType hostSignature, EventProc eventProc);

// The sample of channel c at (x, y) in the images the acquire probe makes.
inline uint8_t ProbeSample(int x, int y, int c) { return uint8_t((x * 7 + y * 13 + c * 50) & 255); }
