// The small types the GIF89a export shares among its parts: palettes,
// colours, the exact-colour state and the choices its option dialogs make.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/Results.h"
#include "protocol/Types.h"
#include "ridedu/files/Files.h"

namespace gifx {

// A palette: red, green and blue bytes indexed by entry.
struct RGBLookUpTable {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
};
static_assert(sizeof(RGBLookUpTable) == 768);

// One colour: a spare byte, then red, green, blue.
struct RGBtuple {
    uint8_t spare;
    uint8_t red, green, blue;
};

// Distinct colours of an image while there are at most 256 of them,
// packed as 0x00RRGGBB in descending order; unused slots hold -1.
struct ExactInfo {
    int32_t count;  // -1 once the image has proved to have more than 256
    int32_t colours[256];
};

// The palette kinds the RGB dialog offers, numbered as its pop-up.
enum class PaletteKind : int16_t { exact = 1, adaptive = 2, builtIn = 3, file = 4 };

// Everything an option dialog decides. The exporters start from defaults
// (those a dialog shows when it opens), let the dialog (or whoever stands
// in for it) change them, and then carry them out.
struct GifExportChoices {
    // Both kinds.
    bool interlace = true;
    bool includeComment = false;
    RGBtuple transparencyColor{0, 192, 192, 192};

    // Indexed: transparency from an alpha channel (channel numbers from 1,
    // as the dialog's channel menu lists them; -1 none) with its invert
    // flag, or else from marked palette entries.
    int16_t alphaChannel = -1;
    bool alphaInvert = false;
    std::array<uint8_t, 256> transparentEntries{};

    // RGB: the palette. colorCount 2 ... 256 (2 ... 255 with
    // transparency); for an exact palette the image's own count is used.
    PaletteKind paletteKind = PaletteKind::adaptive;
    int32_t colorCount = 256;
    bool remapLoaded = false;
    // For PaletteKind::file: the colour-table file and its type (0: read
    // the type from the file).
    FSSpec paletteFile{};
    OSType paletteType = 0;

    // The output file. When a dialog or caller names it here, the module
    // does not ask with the put-file dialog.
    bool haveOutputFile = false;
    FSSpec outputFile{};
};

}  // namespace gifx
