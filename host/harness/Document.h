// The host's in-memory document: planes of 8-bit samples, the colour mode,
// an optional layer (transparency and layer mask), extra channels, a
// selection mask, the palette, colours and document resources.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/FilterRecord.h"
#include "protocol/Types.h"

namespace lghost {

// Number of colour planes a mode has (bitmap, grey, indexed, duotone and
// multichannel count one; RGB, HSL, HSB and Lab three; CMYK four).
int ColorPlanesForMode(int mode);
const char *ModeName(int mode);
// The short word for a mode in module descriptions and options ("bitmap",
// "grey", "indexed", "rgb", "cmyk", "hsl", "hsb", "multichannel",
// "duotone", "lab"), and back; false for a word that names no mode.
const char *ModeWord(int mode);
bool ParseModeWord(const std::string &word, int16_t &mode);

// Revert information a file-format module asked the host to keep with the
// document: the module, the file it read or wrote (a canonical path), and
// the module's block. It is handed back to that module when it reads the
// same file again. An empty module name means there is none.
struct RevertRecord {
    std::string module;
    std::string file;
    std::vector<uint8_t> data;
    bool empty() const { return module.empty(); }
};

struct Document {
    int16_t mode = kModeRGBColor;
    int32_t width = 0;
    int32_t height = 0;

    // Planes in document order: colour planes; then, when the target is a
    // layer, its transparency plane and its layer mask; then the extra
    // (alpha) channels. Each plane holds width x height bytes, row-major.
    // A bitmap-mode plane holds 0 for black and 255 for white.
    std::vector<std::vector<uint8_t>> planes;
    bool hasTransparency = false;  // the target is a layer with transparency
    bool hasLayerMask = false;
    std::vector<std::string> channelNames;  // one per plane; may be empty

    // Selection: width x height bytes, 0 unselected .. 255 selected; empty
    // when there is no selection.
    std::vector<uint8_t> selection;

    // Indexed mode: the colour table.
    std::array<uint8_t, 256> red{}, green{}, blue{};
    int paletteSize = 0;

    Fixed horizontalRes = 72 << 16;
    Fixed verticalRes = 72 << 16;
    RGBColor foreground{0, 0, 0};
    RGBColor background{0xFFFF, 0xFFFF, 0xFFFF};

    // Document resources (type -> entries in order), kept with the document.
    std::map<OSType, std::vector<std::vector<uint8_t>>> resources;

    // The last file-format module's revert information (kept in a lossless
    // PAM's companion as the host's own resource).
    RevertRecord revert;

    int colorPlanes() const { return ColorPlanesForMode(mode); }
    int layerPlaneCount() const { return colorPlanes() + (hasTransparency ? 1 : 0) + (hasLayerMask ? 1 : 0); }
    int extraChannels() const { return int(planes.size()) - layerPlaneCount(); }
    size_t planeBytes() const { return size_t(width) * size_t(height); }
    bool isLayered() const { return hasTransparency || hasLayerMask; }

    // Sets `count` planes of width x height bytes, each filled with `fill`
    // (each plane made on its own: no prototype copied into the others).
    void setPlanes(size_t count, uint8_t fill = 0);
    // A document of the given mode and size with `extra` extra channels,
    // every plane filled with `fill`.
    static Document Make(int16_t mode, int32_t width, int32_t height, int extra = 0, uint8_t fill = 0);
    // The channel's display name: the stored one, or a default ("Red", "Alpha 1" ...).
    std::string channelName(int plane) const;
    // Checks the invariants above; returns an empty string when they hold.
    std::string validate() const;
};

}  // namespace lghost
