// The screen, composed on demand from the windows' backing stores: the
// desktop grey with a white menu-bar band, then every visible window from
// back to front with its frame and title bar. A display backend shows the
// composed pixels; snapshots write them (or one window's content) as PNG.
// Not for modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ridedu/windows/Windows.h"

namespace ridedu::screen {

struct Pixels {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows of R, G, B
};

// The whole screen (qd.screenBits.bounds) as it looks now.
Pixels Compose();
// One window's content as drawn now.
bool WindowContent(WindowPtr window, Pixels &out);

// Writes 8-bit RGB pixels as a PNG file; false with a message on failure.
bool WritePNG(const std::string &path, const Pixels &pixels, std::string &error);
// Reads a PNG (any colour type) as 8-bit RGB; for tests and tools.
bool ReadPNG(const std::string &path, Pixels &pixels, std::string &error);

}  // namespace ridedu::screen
