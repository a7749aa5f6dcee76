// MotifProbe's shell, on the host's display: what the person chose in it.
// Plain types only, so that the entry (protocol headers) and the shell
// (X and Motif headers) stay in separate files.
#pragma once

#include <cstdint>

namespace motifprobe {

struct Choices {
    int amount = 10;      // the "amount" text field, 0..255
    int channel = 0;      // "channel" list: 0 none, 1 Red, 2 Green, 3 Blue
    int mode = 0;         // "mode" option menu: 0 Plain, 1 Striped, 2 Solid fill
    bool bright = false;  // the "bright" toggle
    int more = 0;         // clicks on the "more" gadget (label "  More")
};

enum class Outcome { ok, cancelled, noDisplay };

// Maps the shell, runs its loop until OK, Cancel or a close from the
// window manager (ignored while the "stubborn" toggle is set), and unmaps it.
Outcome RunShell(Choices &choices);

// The colour the filter fills its target with: R amount, G 60 per
// channel, B 50 per mode + 5 when bright + 1 per click on "more".
inline void ColourOf(const Choices &c, uint8_t rgb[3])
{
    auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    rgb[0] = clamp(c.amount);
    rgb[1] = clamp(60 * c.channel);
    rgb[2] = clamp(50 * c.mode + (c.bright ? 5 : 0) + c.more);
}

}  // namespace motifprobe
